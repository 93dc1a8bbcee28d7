# One command each: `make demo` runs the decomposition on real data,
# `make test` runs the test suite. Both install what is missing first.
R ?= R
RSCRIPT ?= Rscript

.PHONY: deps install test demo check bench clean

deps:
	./tools/install-deps.sh

install: deps clean
	MAKEFLAGS=-j2 $(R) CMD INSTALL --no-multiarch .

test: install
	$(RSCRIPT) tools/run-tests.R

demo: install
	$(RSCRIPT) tools/demo.R

check: deps clean
	$(R) CMD build --no-manual .
	_R_CHECK_FORCE_SUGGESTS_=false $(R) CMD check --no-manual tidewise_*.tar.gz

# relaimpo, the peer it is compared with, goes into a private library under
# ~/.cache/tidewise/peers (TIDEWISE_PEER_LIB) on the first run.
bench: install
	./tools/install-deps.sh r-cran-callr
	$(RSCRIPT) bench/bench.R

clean:
	find src -name '*.o' -delete
	rm -f src/*.so
