# A thin front for CMake; the presets in CMakePresets.json do the real work.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run build test windows windows-tools configure clean

## run: build the optimised program and run it at this terminal
run: build
	./build/release/rectangle

## build: leave the optimised program at build/release/rectangle
build: configure
	cmake --build --preset release --target rectangle -j $(JOBS)

## test: build everything and run every test, the Windows program under Wine included;
## fails on any failure
test: windows-tools configure
	cmake --build --preset release -j $(JOBS)
	ctest --preset release -j $(JOBS)

## windows: leave the 64-bit Windows program at build/windows/rectangle.exe
windows: windows-tools
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)

windows-tools:
	./scripts/ensure-windows-tools.sh

configure:
	cmake --preset release

clean:
	rm -rf build
