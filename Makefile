# A thin front for CMake; the presets in CMakePresets.json do the real work, with Ninja.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# No "Entering directory" lines on standard output, even under another make.
MAKEFLAGS += --no-print-directory
FUZZ_SECONDS ?= 60
STRIDE ?= 1
# The release settings reach the scripts as they stand: make never expands them, whether
# they come from the environment (where RELEASING.md puts them) or follow make's name.
release_settings := RECTANGLE_SIGN_CERT RECTANGLE_SIGN_KEY RECTANGLE_SIGN_PASS_FILE \
  RECTANGLE_PKCS11_MODULE RECTANGLE_GPG_KEY RECTANGLE_TIMESTAMP_URL RECTANGLE_TIMESTAMP_CA \
  RECTANGLE_TIMESTAMP_TIMEOUT GNUPGHOME \
  RECTANGLE_REPOSITORY_URL RECTANGLE_REPOSITORY_PREVIOUS RECTANGLE_RELEASE_URL \
  RECTANGLE_GPG_EARLIER_KEYS RECTANGLE_HOME_URL
$(foreach setting,$(release_settings),$(if $(filter-out undefined,$(origin $(setting))),\
  $(eval override $(setting) := $$(value $(setting)))$(eval export $(setting))))

.PHONY: help run build release-tree test check windows deb package repository fuzz bench exhaustive mutation tools configure clean

## help: list these targets
help:
	@sed -n 's/^## //p' $(MAKEFILE_LIST)

## run: build the optimised program and run it at this terminal (what the build says goes
##   to standard error: standard output is the program's alone); CXX=clang++ builds it
##   with clang (the tree keeps the compiler it was last given). Built for this machine's C
##   library: nothing is fetched
run: release-tree
	@cmake --build --preset release --target rectangle rectangle_packed_files -j $(JOBS) >&2
	@./build/release/rectangle

## build: leave the optimised program at build/release/rectangle, its manual pages
##   packed beside it for cmake --install build/release --prefix DIR
build: release-tree
	@cmake --build --preset release --target rectangle rectangle_packed_files -j $(JOBS)

# A tree configured once is reconfigured by Ninja itself whenever a CMake file changes, and
# afresh by configure.sh when CXX names another compiler.
release-tree:
	@./scripts/configure.sh release --if-needed >&2

## test: build everything and run every test with JOBS at once: the shipping tree (the
##   program on the glibc floor, its packages, the Windows program under Wine) with all its
##   tests, the release tree's quick loop, then the tests and fuzzers under the sanitizers,
##   each tree whatever the others gave; at the end every failed test and every skipped one
##   (a privilege the machine refuses) with its reason
test:
	@./scripts/ensure_tools.sh tests
	./scripts/configure.sh shipping
	./scripts/configure.sh release
	@./scripts/run_tests.sh $(JOBS)

## check: the quick loop, after a change: the release tree built again where it changed, then
##   the program's own tests, the sweeps, the documents and the style (ctest's check
##   preset: no packages, cross builds, Wine, sanitizers or whole-table reruns); offline.
##   What it lacks is named, in one install line, before anything is built
check:
	@./scripts/ensure_tools.sh check
	@./scripts/configure.sh release --if-needed >&2
	@cmake --build --preset release -j $(JOBS)
	@rm -rf build/release/tests/differences-shown
	@ctest --preset check -j $(JOBS)

## windows: leave the 64-bit Windows program at build/windows/rectangle.exe
windows: tools
	@./scripts/configure.sh windows
	@cmake --build --preset windows -j $(JOBS)

## deb: the Debian package for this machine, in build/packages, from the shipping tree
##   (build/shipping: the program on the glibc 2.17 floor, whose C library it fetches once)
deb:
	@./scripts/configure.sh shipping --if-needed >&2
	@cmake --build --preset shipping --target rectangle rectangle_packed_files -j $(JOBS)
	@./scripts/package.sh deb build/packages build/shipping

## package: every package (the .deb and the RPM for amd64 and arm64, the Windows zip and installer),
##   the source tarball, the winget and Scoop manifests (installers at RECTANGLE_RELEASE_URL),
##   the bill of materials and SHA256SUMS, in build/packages, signed when given the keys (see
##   RELEASING.md); one whose tools are missing is named and left out
package:
	@python3 -B scripts/release package build/packages

## repository: the apt and RPM repositories of the packages in build/packages, signed with
##   RECTANGLE_GPG_KEY, in build/repository, ready for a static web host (see RELEASING.md)
repository:
	@python3 -B scripts/release repository build/packages build/repository

## fuzz: run each fuzzer for FUZZ_SECONDS (default 60)
fuzz: tools
	./scripts/configure.sh sanitize
	cmake --build --preset sanitize --target number_fuzzer float_text_fuzzer -j $(JOBS)
	for name in number float_text; do \
	  mkdir -p build/sanitize/fuzz-corpus/$$name && \
	  build/sanitize/fuzz/$${name}_fuzzer -max_total_time=$(FUZZ_SECONDS) \
	    build/sanitize/fuzz-corpus/$$name fuzz/corpus/$$name || exit 1; \
	done

## exhaustive: every float through the formatter and the reader, with JOBS workers (default:
##   every CPU; tens of minutes); STRIDE=n takes every n-th bit pattern
exhaustive: release-tree
	@cmake --build --preset release --target rectangle_exhaustive -j $(JOBS)
	./build/release/tests/rectangle_exhaustive --stride $(STRIDE) --jobs $(JOBS)

## mutation: a deterministic mutation pass over src/ with the native tests (the Windows
##   console's with the Windows program's tests under Wine), in build/mutation (hours;
##   WORKERS=n mutants at once, default JOBS/4; ONLY=TEXT takes the mutants whose file or
##   line holds TEXT): lists the survivors that tests/mutation/equivalent.txt does not
##   explain
mutation:
	@python3 scripts/mutation.py --jobs $(JOBS) $(if $(WORKERS),--workers $(WORKERS)) $(if $(ONLY),--only '$(ONLY)')

## bench: the scanner and formatter benchmarks, then whole runs against their yardsticks
bench: build
	@grep -q '^benchmark_DIR:PATH=.*-NOTFOUND' build/release/CMakeCache.txt && \
	  { echo "make bench needs Google Benchmark (Debian: libbenchmark-dev)" >&2; exit 1; } || true
	cmake --build --preset release --target rectangle_benchmarks -j $(JOBS)
	./build/release/rectangle_benchmarks --benchmark_format=json | python3 bench/benchmark_ratios.py
	./bench/measure.sh

## tools: install (as root) or name the tools that make test needs
tools:
	@./scripts/ensure_tools.sh

## configure: configure build/release with the release preset (a tree that another
##   generator made, or CXX names another compiler for, is configured afresh)
configure:
	./scripts/configure.sh release

## clean: remove every build tree
clean:
	rm -rf build
