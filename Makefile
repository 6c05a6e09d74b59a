# The two commands of the README: `make demo` and `make test`.
# JOBS is the parallel job count of every build and test run, here and in the
# scripts (which default to the same when run on their own).
JOBS ?= $(shell nproc)
export JOBS
CMAKE_FLAGS ?=
# Where `make install` puts the programs (below DESTDIR when that is set).
PREFIX ?= /usr/local

.PHONY: all deps build build-asan build-tsan demo test test-normal test-asan test-tsan test-fuzz fuzz fuzz-rate bench clean \
  distclean windows test-windows install package tidy

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

# The same suite with AddressSanitizer and UndefinedBehaviorSanitizer, halting
# on the first report.
build-asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMARIVENT_SANITIZE=ON \
	  -DMARIVENT_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)

# ThreadSanitizer over the tests whose code runs on several threads: the job,
# its worker pool and the parallel deflate.
build-tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARIVENT_TSAN=ON \
	  -DMARIVENT_BENCH=OFF -DMARIVENT_GUI=OFF $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS) --target marivent_tests marivent

demo: build
	@scripts/demo.sh

# Each run ends with the tests it skipped and why (scripts/skipped-tests.sh).
test-normal: build
	ctest --test-dir build --output-on-failure -j $(JOBS) --output-junit Testing/junit.xml; \
	  status=$$?; scripts/skipped-tests.sh build/Testing/junit.xml; exit $$status

test-asan: build-asan
	ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	ctest --test-dir build-asan --output-on-failure -j $(JOBS) --output-junit Testing/junit.xml; \
	  status=$$?; scripts/skipped-tests.sh build-asan/Testing/junit.xml; exit $$status

TSAN_TESTS = ParallelJob*:ArcReader*:WorkPool*:PngDeflate*:ExtractionThread*:ArcExpander*:ExtractCommand*

test-tsan: build-tsan
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  build-tsan/bin/marivent_tests --gtest_filter='$(TSAN_TESTS)'

# Every fuzz target once over its seeds and the inputs that once failed.
test-fuzz: deps
	@scripts/fuzz.sh regress

# Each fuzz target for FUZZ_SECONDS (default 60); fails on any finding.
fuzz: deps
	@scripts/fuzz.sh fuzz

# Executions per CPU-second of each target alone, for FUZZ_SECONDS.
fuzz-rate: deps
	@scripts/fuzz.sh rate

test: test-normal test-asan test-tsan test-fuzz

# The two programs for 32-bit Windows in build-win32/bin/ (MinGW-w64, static),
# and the whole suite built for Windows, run under Wine.
windows:
	@scripts/windows-build.sh build-win32

test-windows: windows
	@scripts/windows-test.sh build-win32

install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

# The Debian package in build/packages/, checked (files, modes, control fields).
package: build
	cmake --build build --target package
	@scripts/check-package.sh build/packages/marivent_*.deb

# clang-tidy over src/ with the root's .clang-tidy; fails on any finding.
tidy: build
	@scripts/tidy.sh build

bench: build
	@scripts/bench.sh

# Every folder the targets above make. Of build-win32, the libraries cross-built
# from Debian's sources and the Wine prefix stay: remaking them takes minutes
# and a download, and so does build-deps (cpp-httplib's header, taken from its
# source package). distclean removes them too.
clean:
	rm -rf build build-asan build-tsan build-fuzz build-fuzz-cov demo-output
	@if [ -d build-win32 ]; then \
	  find build-win32 -mindepth 1 -maxdepth 1 ! -name deps ! -name wineprefix -exec rm -rf {} +; \
	  echo "kept build-win32/deps and build-win32/wineprefix (slow to remake); make distclean removes them"; \
	fi

distclean: clean
	rm -rf build-win32 build-deps
