# Entry points for people and CI. Each target installs what it is missing first.
#   make test    native and mipsel (qemu-user) suites
#   make build   native build only
NATIVE := build/native
MIPSEL := build/mipsel
SYSROOT := build/mipsel-sysroot
JOBS ?= $(shell nproc)

.PHONY: all build build-mipsel test test-native test-mipsel deps-native deps-mipsel clean

all: build

deps-native:
	@scripts/install-deps.sh native

deps-mipsel:
	@scripts/install-deps.sh mipsel
	@scripts/mipsel-sysroot.sh $(abspath $(SYSROOT))

build: deps-native
	@cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(NATIVE) -j $(JOBS) -- --no-print-directory

build-mipsel: deps-mipsel
	@cmake -S . -B $(MIPSEL) -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mipsel-linux-gnu.cmake) \
	  -DKAR_MIPSEL_SYSROOT=$(abspath $(SYSROOT)) -DKAR_TOOLS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(MIPSEL) -j $(JOBS) -- --no-print-directory

test-native: build
	@cd $(NATIVE) && ctest --output-on-failure -j $(JOBS)

test-mipsel: build-mipsel
	@cd $(MIPSEL) && ctest --output-on-failure -j $(JOBS) -L unit

test: test-native test-mipsel

clean:
	rm -rf build
