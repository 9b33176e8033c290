# The two commands of the README, and a few more for developers.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_CC    ?= clang-14
FUZZ_CXX   ?= clang++-14
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
# A sanitizer's report ends a program with this status, which none of ours uses: a test that expects 1 (a title's
# error) cannot mistake a report for it.
SANITIZER_EXIT ?= 66

.PHONY: all setup build run test test-asan test-tsan fuzz bench clean

all: build

setup:
	@tools/setup

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# Plays the demo title: in a window when there is a display, headless otherwise.
run: build
	@tools/run-demo $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: setup
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKAVRIN_SANITIZE=ON -DKAVRIN_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS="detect_leaks=1 exitcode=$(SANITIZER_EXIT)" \
		UBSAN_OPTIONS="print_stacktrace=1 exitcode=$(SANITIZER_EXIT)" \
		LSAN_OPTIONS="suppressions=$(CURDIR)/tests/lsan_suppressions.txt print_suppressions=0 exitcode=$(SANITIZER_EXIT)" \
		ctest --output-on-failure -j $(JOBS)

# The threads (the frame thread beside the main thread, SDL's hand-over of calls) under ThreadSanitizer.
test-tsan: setup
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVRIN_TSAN=ON -DKAVRIN_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan_suppressions.txt second_deadlock_stack=1 exitcode=$(SANITIZER_EXIT)" \
		ctest --output-on-failure -j $(JOBS)

# Builds the libFuzzer targets under fuzz/ (clang, AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# each for FUZZ_SECONDS on its kept inputs (docs/fuzzing.md).
fuzz: setup
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=$(FUZZ_CC) \
		-DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DKAVRIN_FUZZ=ON -DKAVRIN_TESTS=OFF -DKAVRIN_BENCH=OFF $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	tools/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: build
	@tools/run-benchmarks $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
