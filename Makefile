# The two commands of the README: `make demo` and `make test`.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps build build-asan build-tsan demo test test-normal test-asan test-tsan test-fuzz fuzz bench clean windows test-windows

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

test-normal: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

test-asan: build-asan
	ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)

TSAN_TESTS = ParallelJob*:WorkPool*:PngDeflate*:ExtractionThread*:ArcExpander*:ExtractCommand*

test-tsan: build-tsan
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  build-tsan/bin/marivent_tests --gtest_filter='$(TSAN_TESTS)'

# Every fuzz target once over its seeds and the inputs that once failed.
test-fuzz: deps
	@scripts/fuzz.sh regress

# Each fuzz target for FUZZ_SECONDS (default 60); fails on any finding.
fuzz: deps
	@scripts/fuzz.sh fuzz

test: test-normal test-asan test-tsan test-fuzz

# The two programs for 32-bit Windows in build-win32/bin/ (MinGW-w64, static),
# and the whole suite built for Windows, run under Wine.
windows:
	@JOBS=$(JOBS) scripts/windows-build.sh build-win32

test-windows: windows
	@JOBS=$(JOBS) scripts/windows-test.sh build-win32

bench: build
	@scripts/bench.sh

clean:
	rm -rf build build-asan build-tsan build-fuzz build-fuzz-cov
