# Entry points for people and CI. Each target installs what it is missing first; on a bare
# machine scripts/setup brings make itself (the README's commands start with it).
#   make demo    builds, then kar-bench polls kar-sim on a pseudo-terminal (seconds once built)
#   make test    every suite: native, mipsel (qemu-user), sanitizers, valgrind; make package;
#                the emulated controller;
#                then a short fuzz pass; a suite whose packages the machine's archive lacks
#                (Debian 11's: the mipsel ones) is named, skipped, and fails make test at the end
#   make test-browser  the commissioning report rendered and printed by chromium, and kar-bench
#                live's page followed in it (installs chromium)
#   make test-prometheus  kar-bench live's metrics checked by promtool and scraped by a Prometheus
#                of the test's own, the example rules tested (installs prometheus)
#   make test-native, make test-mipsel   one suite each; test-mipsel runs it in every mipsel
#                mode: g++ 12 (also the runtime baseline, the target checker, SDK-style builds,
#                among them SDKs with Debian 11's jsoncpp in each form, the mipsel tools against
#                the native ones), g++ 11 with the plug-in's sources as C++11, and the old
#                string ABI
#   make test-controller  the package on an emulated MIPS controller with its own kernel (QEMU):
#                the mipsel unit tests and kar-bench against kar-sims on two of its serial ports
#   make package kar-VERSION-mipsel.tar.gz in build/: kar.so stripped, its debug file, the tools,
#                the target checker, the examples, MANIFEST and a deployment README
#   make install the native build into /usr/local (PREFIX=..., DESTDIR=... as usual)
#   make build   native build only (the plug-in, the stand-in host, tools, tests, benchmarks)
#   make bench   the benchmark table: time, instructions and heap per round, growth, footprint,
#                and the emulated controller's figures
#   make test-sanitize  the whole suite built with AddressSanitizer and UBSan
#   make test-valgrind  the unit test programs and the tools under valgrind memcheck
#   make fuzz    each fuzz target (or FUZZ_TARGET alone) for FUZZ_SECONDS (default 60); fails on
#                any finding
#   make fuzz-merge  what fuzz runs found, minimised, into the seed corpora (fuzz/corpus/) to commit
#   make test-fresh  the README's two commands on a freshly bootstrapped Debian (needs root;
#                FRESH_SUITE: bookworm, the default, or bullseye; FRESH_ARGS: --native-only, its
#                demo command, then make test-native; --as-user)
NATIVE := build/native
MIPSEL := build/mipsel
MIPSEL_CXX11 := build/mipsel-gcc11-cxx11
MIPSEL_OLD_ABI := build/mipsel-old-abi
SYSROOT := build/mipsel-sysroot
SYSROOT_OLD_ABI := build/mipsel-sysroot-old-abi
TOOLCHAIN := $(abspath cmake/mipsel-linux-gnu.cmake)
SANITIZE := build/sanitize
FUZZ := build/fuzz
FUZZ_SECONDS ?= 60
TEST_FUZZ_SECONDS ?= 30
FUZZ_TARGET ?=
JOBS ?= $(shell nproc)

.PHONY: all build build-mipsel test test-native test-mipsel deps-native deps-mipsel clean bench
.PHONY: deps-report deps-browser test-browser deps-prometheus test-prometheus
.PHONY: package install
.PHONY: test-mipsel-default test-mipsel-cxx11 test-mipsel-old-abi deps-mipsel-old-abi
.PHONY: deps-valgrind
.PHONY: deps-fuzz build-sanitize test-sanitize test-valgrind build-fuzz fuzz fuzz-merge demo
.PHONY: test-fresh deps-controller test-controller

all: build

deps-native:
	@scripts/install-deps.sh native

# kar-bench report's renderer (jinja2), and chromium and poppler-utils for its browser test.
deps-report:
	@scripts/install-deps.sh report

deps-browser:
	@scripts/install-deps.sh browser

deps-prometheus:
	@scripts/install-deps.sh prometheus

deps-mipsel:
	@scripts/install-deps.sh mipsel
	@scripts/mipsel-sysroot.sh $(abspath $(SYSROOT))

build: deps-native
	@cmake -S . -B $(NATIVE) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAR_BENCHMARKS=ON >/dev/null
	@cmake --build $(NATIVE) -j $(JOBS) -- --no-print-directory

deps-mipsel-old-abi: deps-mipsel
	@scripts/mipsel-sysroot.sh $(abspath $(SYSROOT_OLD_ABI)) old-abi $(JOBS)

build-mipsel: deps-mipsel
	@cmake -S . -B $(MIPSEL) -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN) \
	  -DKAR_MIPSEL_SYSROOT=$(abspath $(SYSROOT)) -DKAR_TOOLS=ON \
	  -DKAR_NATIVE_BUILD=$(abspath $(NATIVE)) -DKAR_DOWNLOAD_DIR=$(abspath build/downloads) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(MIPSEL) -j $(JOBS) -- --no-print-directory

test-native: build deps-report
	@cd $(NATIVE) && ctest --output-on-failure -j $(JOBS) -LE 'browser|prometheus'
	@cat $(NATIVE)/tests/reliability/figures/*.txt 2>/dev/null || true

test-mipsel: test-mipsel-default test-mipsel-cxx11 test-mipsel-old-abi

# The tools' cross end-to-end test needs the native tools too.
test-mipsel-default: build-mipsel build
	@cd $(MIPSEL) && ctest --output-on-failure -j $(JOBS) -L 'unit|runtime|cross-e2e'

# Debian's older cross compiler (the default one where the archive has no g++ of that version),
# with the plug-in's own sources held to C++11.
MIPSEL_GCC_VERSION ?= 11
export MIPSEL_GCC_VERSION
test-mipsel-cxx11: deps-mipsel
	@suffix=-$(MIPSEL_GCC_VERSION); command -v mipsel-linux-gnu-g++$$suffix >/dev/null || \
	  { echo "test-mipsel-cxx11: no mipsel-linux-gnu-g++$$suffix, so the default cross compiler"; \
	    suffix=; }; \
	cmake -S . -B $(MIPSEL_CXX11) -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN) \
	  -DCMAKE_C_COMPILER=mipsel-linux-gnu-gcc$$suffix \
	  -DCMAKE_CXX_COMPILER=mipsel-linux-gnu-g++$$suffix \
	  -DKAR_PLUGIN_CXX_STANDARD=11 -DKAR_MIPSEL_SYSROOT=$(abspath $(SYSROOT)) -DKAR_TOOLS=OFF \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(MIPSEL_CXX11) -j $(JOBS) -- --no-print-directory
	@cd $(MIPSEL_CXX11) && ctest --output-on-failure -j $(JOBS) -L 'unit|runtime'

# The string ABI of GCC 4, against a jsoncpp built the same way.
test-mipsel-old-abi: deps-mipsel-old-abi
	@cmake -S . -B $(MIPSEL_OLD_ABI) -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN) -DKAR_CXX11_ABI=OFF \
	  -DKAR_MIPSEL_SYSROOT=$(abspath $(SYSROOT_OLD_ABI)) -DKAR_TOOLS=OFF \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(MIPSEL_OLD_ABI) -j $(JOBS) -- --no-print-directory
	@cd $(MIPSEL_OLD_ABI) && ctest --output-on-failure -j $(JOBS) -L 'unit|runtime'

test-browser: build deps-browser
	@cd $(NATIVE) && ctest --output-on-failure -L browser

test-prometheus: build deps-prometheus
	@cd $(NATIVE) && ctest --output-on-failure -L prometheus

# A stage whose packages the machine's archive lacks is named and skipped, and make test fails.
TEST_STAGES := test-native test-browser test-prometheus test-mipsel test-sanitize test-valgrind \
  package test-controller
test:
	@MAKE="$(MAKE)" scripts/test-all.sh $(TEST_STAGES) -- fuzz FUZZ_SECONDS=$(TEST_FUZZ_SECONDS)

PACKAGE_ARGS = $(MIPSEL) build /usr/mipsel-linux-gnu $(abspath $(SYSROOT))
package: build-mipsel
	@scripts/package.sh $(PACKAGE_ARGS)

deps-controller: deps-mipsel
	@scripts/install-deps.sh controller

# The package as make package makes it; the kernel and busybox are fetched into build/controller.
test-controller: build build-mipsel deps-controller
	@pkg=$$(scripts/package.sh $(PACKAGE_ARGS)) && /usr/bin/python3 tests/controller/run.py \
	  --native $(NATIVE) --mipsel $(MIPSEL) --package "$$pkg" --sysroot $(abspath $(SYSROOT)) \
	  --cache build/controller

PREFIX ?= /usr/local
install: build
	@cmake --install $(NATIVE) --prefix $(PREFIX)

demo: build deps-report
	@scripts/demo.sh $(NATIVE)

# The package is for the emulated controller's figures.
bench: deps-controller build-mipsel
	@scripts/install-deps.sh bench
	@pkg=$$(scripts/package.sh $(PACKAGE_ARGS)) && JOBS=$(JOBS) KAR_PACKAGE="$$pkg" benchmarks/run.sh

deps-fuzz:
	@scripts/install-deps.sh fuzz

build-sanitize: deps-native
	@cmake -S . -B $(SANITIZE) -DKAR_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(SANITIZE) -j $(JOBS) -- --no-print-directory

test-sanitize: build-sanitize deps-report
	@cd $(SANITIZE) && ctest --output-on-failure -j $(JOBS) -LE 'browser|prometheus'

deps-valgrind:
	@scripts/install-deps.sh valgrind

test-valgrind: build deps-valgrind
	@scripts/valgrind-unit.sh $(NATIVE)
	@scripts/valgrind-tools.sh $(NATIVE)

build-fuzz: deps-fuzz
	@cmake -S . -B $(FUZZ) -DKAR_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DBUILD_TESTING=OFF -DKAR_TOOLS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS) -- --no-print-directory

fuzz: build-fuzz
	@fuzz/run.sh $(FUZZ) $(FUZZ_SECONDS) $(FUZZ_TARGET)

fuzz-merge: build-fuzz
	@fuzz/merge.sh $(FUZZ) $(FUZZ_TARGET)

FRESH_SUITE ?= bookworm
test-fresh:
	@scripts/install-deps.sh fresh
	@scripts/test-fresh.sh --suite $(FRESH_SUITE) $(FRESH_ARGS)

clean:
	rm -rf build
