# One command each: `make demo` runs the decomposition on real data,
# `make test` runs the test suite. Both install what is missing first.
R ?= R
RSCRIPT ?= Rscript

.PHONY: deps install test demo check bench sanitize valgrind clean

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

bench: install
	./tools/install-deps.sh r-cran-bench
	$(RSCRIPT) bench/bench.R

# Both build their own copy of the package into a private library under
# sanitize-output/ or valgrind-output/ and leave the installed one alone.
sanitize: deps
	./tools/sanitize.sh

valgrind: deps
	./tools/install-deps.sh valgrind
	./tools/valgrind.sh

clean:
	find src -name '*.o' -delete
	rm -f src/*.so
