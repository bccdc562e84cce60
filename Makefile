# The two commands of the README: `make run` and `make test`. Both set up the machine
# first (quick when everything is there).
BUILD ?= build
JOBS ?= $(shell nproc)
# WERROR=ON builds with warnings as errors, as CI does (.ci/run); off by default, so that a
# newer compiler's new warnings do not stop a build on a developer's machine.
WERROR ?= OFF

.PHONY: setup configure build run test bench clean asan tsan

setup:
	@bash scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISKLET_WERROR=$(WERROR) > /dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/src/app/larkspin $(ARGS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

bench: build
	@$(BUILD)/bench/brisklet_bench $(BENCH_ARGS)

# Under AddressSanitizer with UndefinedBehaviorSanitizer, and under ThreadSanitizer, each in a
# build folder of its own with the tests where that sanitizer can find something (the
# READS_INPUT and THREADS files of tests/*/CMakeLists.txt) and the whole program. Known
# reports from inside the system libraries are kept out as scripts/sanitizers/ says; any
# other report fails the run. Without a DISPLAY they start a test desktop of their own.
# `make asan` builds and runs; asan-build and asan-tests do one half each (tsan likewise).
SANITIZERS := $(CURDIR)/scripts/sanitizers
# One sanitized compile peaks near 1.4 GB: as many at once as the available memory holds,
# never more than one a core.
SANITIZER_JOBS ?= $(shell awk -v cores=$$(nproc) '/^MemAvailable:/ { j = int($$2 / 1468006); \
	print (j > cores ? cores : (j < 1 ? 1 : j)) }' /proc/meminfo)
desktop = $(if $(DISPLAY),,scripts/with-test-desktop)
sanitized = cmake -S . -B build-$(1) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISKLET_SANITIZE=$(2) \
	-DBRISKLET_BENCH=OFF -DBRISKLET_WERROR=$(WERROR) > /dev/null && cmake --build build-$(1) -j $(SANITIZER_JOBS)
sanitized_tests = $(desktop) $(SANITIZERS)/run-suite $(2) build-$(1) -j $(JOBS) $(CTEST_ARGS)

.PHONY: asan-build asan-tests tsan-build tsan-tests

asan-build: setup
	@$(call sanitized,asan,address)

asan-tests:
	@$(call sanitized_tests,asan,address)

asan: asan-build
	@$(call sanitized_tests,asan,address)

tsan-build: setup
	@$(call sanitized,tsan,thread)

tsan-tests:
	@$(call sanitized_tests,tsan,thread)

tsan: tsan-build
	@$(call sanitized_tests,tsan,thread)

clean:
	@rm -rf $(BUILD) build-asan build-tsan
