# A thin front for CMake; the presets in CMakePresets.json do the real work.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run build test configure clean

## run: build the optimised program and run it at this terminal
run: build
	./build/release/rectangle

## build: leave the optimised program at build/release/rectangle
build: configure
	cmake --build --preset release --target rectangle -j $(JOBS)

## test: build everything and run every test; fails on any failure
test: configure
	cmake --build --preset release -j $(JOBS)
	ctest --preset release -j $(JOBS)

configure:
	cmake --preset release

clean:
	rm -rf build
