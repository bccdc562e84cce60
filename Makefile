# The two commands of the README: `make run` and `make test`. Both set up the machine
# first (quick when everything is there).
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup configure build run test bench clean asan tsan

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

# The whole suite under AddressSanitizer with UndefinedBehaviorSanitizer, and under
# ThreadSanitizer, each in a build folder of its own. Known reports from inside the system
# libraries are kept out as scripts/sanitizers/ says; any other report fails the run.
# Without a DISPLAY they start a test desktop of their own.
SANITIZERS := $(CURDIR)/scripts/sanitizers
# Sanitized compiles take several times the memory of plain ones.
SANITIZER_JOBS ?= $(shell echo $$(( $$(nproc) / 2 > 0 ? $$(nproc) / 2 : 1 )))
desktop = $(if $(DISPLAY),,scripts/with-test-desktop)

asan: setup
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISKLET_SANITIZE=address -DBRISKLET_BENCH=OFF > /dev/null
	@cmake --build build-asan -j $(SANITIZER_JOBS)
	@$(desktop) $(SANITIZERS)/run-suite address build-asan -j $(JOBS) $(CTEST_ARGS)

tsan: setup
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISKLET_SANITIZE=thread -DBRISKLET_BENCH=OFF > /dev/null
	@cmake --build build-tsan -j $(SANITIZER_JOBS)
	@$(desktop) $(SANITIZERS)/run-suite thread build-tsan -j $(JOBS) $(CTEST_ARGS)

clean:
	@rm -rf $(BUILD) build-asan build-tsan
