# Entry points for people and CI. Each target installs what it is missing first.
#   make demo    builds, then kar-bench polls kar-sim on a pseudo-terminal (seconds once built)
#   make test    every suite: native, mipsel (qemu-user), sanitizers, valgrind, a short fuzz pass
#   make test-native, make test-mipsel   one suite each
#   make build   native build only (the plug-in, the stand-in host, tools, tests, benchmarks)
#   make bench   the benchmark table: time, instructions and heap per round, growth, footprint
#   make test-sanitize  the whole suite built with AddressSanitizer and UBSan
#   make test-valgrind  the unit test programs under valgrind memcheck
#   make fuzz    each fuzz target for FUZZ_SECONDS (default 60); fails on any finding
NATIVE := build/native
MIPSEL := build/mipsel
SYSROOT := build/mipsel-sysroot
SANITIZE := build/sanitize
FUZZ := build/fuzz
FUZZ_SECONDS ?= 60
TEST_FUZZ_SECONDS ?= 30
JOBS ?= $(shell nproc)

.PHONY: all build build-mipsel test test-native test-mipsel deps-native deps-mipsel clean bench
.PHONY: deps-valgrind
.PHONY: deps-fuzz build-sanitize test-sanitize test-valgrind build-fuzz fuzz demo

all: build

deps-native:
	@scripts/install-deps.sh native

deps-mipsel:
	@scripts/install-deps.sh mipsel
	@scripts/mipsel-sysroot.sh $(abspath $(SYSROOT))

build: deps-native
	@cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAR_BENCHMARKS=ON >/dev/null
	@cmake --build $(NATIVE) -j $(JOBS) -- --no-print-directory

build-mipsel: deps-mipsel
	@cmake -S . -B $(MIPSEL) -DCMAKE_TOOLCHAIN_FILE=$(abspath cmake/mipsel-linux-gnu.cmake) \
	  -DKAR_MIPSEL_SYSROOT=$(abspath $(SYSROOT)) -DKAR_TOOLS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(MIPSEL) -j $(JOBS) -- --no-print-directory

test-native: build
	@cd $(NATIVE) && ctest --output-on-failure -j $(JOBS)
	@cat $(NATIVE)/tests/reliability/figures/*.txt 2>/dev/null || true

test-mipsel: build-mipsel
	@cd $(MIPSEL) && ctest --output-on-failure -j $(JOBS) -L unit

test: test-native test-mipsel test-sanitize test-valgrind
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(TEST_FUZZ_SECONDS)

demo: build
	@scripts/demo.sh $(NATIVE)

bench: deps-mipsel
	@scripts/install-deps.sh bench
	@JOBS=$(JOBS) benchmarks/run.sh

deps-fuzz:
	@scripts/install-deps.sh fuzz

build-sanitize: deps-native
	@cmake -S . -B $(SANITIZE) -DKAR_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(SANITIZE) -j $(JOBS) -- --no-print-directory

test-sanitize: build-sanitize
	@cd $(SANITIZE) && ctest --output-on-failure -j $(JOBS)

deps-valgrind:
	@scripts/install-deps.sh valgrind

test-valgrind: build deps-valgrind
	@scripts/valgrind-unit.sh $(NATIVE)

build-fuzz: deps-fuzz
	@cmake -S . -B $(FUZZ) -DKAR_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DBUILD_TESTING=OFF -DKAR_TOOLS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS) -- --no-print-directory

fuzz: build-fuzz
	@fuzz/run.sh $(FUZZ) $(FUZZ_SECONDS)

clean:
	rm -rf build
