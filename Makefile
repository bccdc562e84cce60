# The two commands of the README: `make run` and `make test`. Both set up the machine
# first (quick when everything is there).
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup configure build run test bench tsan clean

setup:
	@bash scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/src/app/larkspin $(ARGS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

bench: build
	@$(BUILD)/bench/brisklet_bench $(BENCH_ARGS)

# The tests whose code runs on more than one thread (serial queues, the scheduler, the
# keyboard hook, D-Bus and the program they start), built with ThreadSanitizer in a build of
# their own. A report fails the run.
TSAN_BUILD ?= build-tsan
TSAN_TESTS ?= base/base_tests switcher/switcher_tests switcher/switcher_x11_tests app/app_tests

tsan: setup
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISKLET_BENCH=OFF \
	  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" > /dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target larkspin $(notdir $(TSAN_TESTS))
	@set -e; for t in $(TSAN_TESTS); do \
	  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" $(TSAN_BUILD)/tests/$$t; done

clean:
	@rm -rf $(BUILD)
