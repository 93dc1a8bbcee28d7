# One command each: `make demo` runs the decomposition on real data,
# `make test` runs the test suite. Both install what is missing first; the
# tests download nothing, and those that compare with a peer (relaimpo,
# domir) are skipped, naming it, until `make peers` has installed it.
R ?= R
RSCRIPT ?= Rscript
# Compile with as many jobs as the machine has cores.
JOBS ?= $(shell nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
export JOBS

.PHONY: deps install test demo check peers bench coverage sanitize valgrind site site-check clean

deps:
	./tools/install-deps.sh

# R CMD INSTALL builds in src/ and reuses every object it finds there, looking
# only at each object's own source file; drop-stale-objects.R first removes
# the objects whose headers, Makevars or toolchain changed since they were
# built, so that an install recompiles exactly what is out of date.
install: deps
	$(RSCRIPT) tools/drop-stale-objects.R
	MAKEFLAGS=-j$(JOBS) $(R) CMD INSTALL --no-multiarch .

test: install
	$(RSCRIPT) tools/run-tests.R

demo: install
	$(RSCRIPT) tools/demo.R

# R CMD check of the built tarball without the tests, which `make test`
# runs: fails on an ERROR or a WARNING (tools/check.sh).
check: deps
	R="$(R)" ./tools/check.sh

# The peers the tests and the benchmark compare the package with (relaimpo,
# domir, dominanceanalysis, rollRegres) into a private library,
# ~/.cache/tidewise/peers or TIDEWISE_PEER_LIB, their dependencies from
# Debian where it has them; nothing else installs them. Does nothing when
# they are all there.
peers:
	$(RSCRIPT) tools/install-peers.R

bench: install peers
	./tools/install-deps.sh r-cran-callr valgrind
	$(RSCRIPT) bench/bench.R

# The coverage of the bootstrap's intervals over many simulated series, into
# bench/README.md (about 25 minutes on 2 cores).
coverage: install
	$(RSCRIPT) bench/coverage.R

# Both build their own copy of the package into a private library under
# sanitize-output/ or valgrind-output/ and leave the installed one alone.
sanitize: deps
	./tools/sanitize.sh

valgrind: deps
	./tools/install-deps.sh valgrind
	./tools/valgrind.sh

# The pkgdown site (_pkgdown.yml) in site/, built from a copy of the package
# installed into its own library, site-lib/, with pkgdown from Debian.
# site-check opens every page of it in headless Chromium and fails on a page
# that does not render or shows an R error; the list of pages and
# screenshots of the home page and the first article go to site-check/.
site:
	./tools/install-deps.sh r-cran-pkgdown chromium
	R="$(R)" RSCRIPT="$(RSCRIPT)" ./tools/site.sh

site-check:
	./tools/install-deps.sh r-cran-pkgdown chromium
	$(RSCRIPT) tools/site-check.R

# Everything the targets above and the scripts in tools/ leave in the
# checkout: objects, the translation units and the library built in src/, the build record of
# drop-stale-objects.R, the demo's plot, the sanitizer and valgrind builds
# and logs, the tarball and check folder of `make check`, and the site with
# its library and the output of site-check. The installed
# package and the peers' library of `make peers` (~/.cache/tidewise/peers)
# stay.
clean:
	find src -name '*.o' -delete
	rm -f src/*.so src/*.dll src/symbols.rds .build-env
	rm -rf src/unity
	rm -rf demo-output sanitize-output valgrind-output tidewise.Rcheck
	rm -f tidewise_*.tar.gz
	rm -rf site site-lib site-check
