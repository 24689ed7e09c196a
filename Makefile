BUILD ?= build
JOBS ?= $(shell nproc)
# Without a display the window's tests and benchmarks run on a virtual one.
VIRTUAL_DISPLAY := $(if $(DISPLAY)$(WAYLAND_DISPLAY),,xvfb-run -a -s "-screen 0 1920x1080x24")

# Every build, plain and sanitized, goes through the compiler cache with the
# clone's own path out of the hash, so that a fresh clone in another folder
# finds the objects an earlier one compiled.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

.PHONY: deps build run test bench asan tsan clean

deps:
	@scripts/install-deps

# An existing build tree is not configured again: the build itself reruns
# cmake when a CMakeLists.txt changes or a globbed folder gains a file.
build: deps
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/tessary

test: build
	@cd $(BUILD) && $(VIRTUAL_DISPLAY) ctest --output-on-failure -j $(JOBS)

bench: build
	@node bench/run-all.mjs $(BUILD)

# The native tests in a build folder of their own, under a sanitizer; a
# report shows its whole stack; the suppression file names faults of other libraries.
SANITIZER_OPTIONS = UBSAN_OPTIONS=print_stacktrace=1 TSAN_OPTIONS=second_deadlock_stack=1:suppressions=$(CURDIR)/cmake/sanitizers/tsan.supp \
	LSAN_OPTIONS=suppressions=$(CURDIR)/cmake/sanitizers/lsan.supp:print_suppressions=0
# JavaScriptCore stops a thread with a signal and waits for its handler to run; TSan
# runs it only once that thread enters a function it intercepts, and one spinning on a
# libpas lock never does, so the plug-in host hangs. Without compiler threads, concurrent
# GC or signalled traps it hardly stops a thread; the plain build keeps the defaults.
TSAN_JSC_OPTIONS = JSC_useConcurrentJIT=0 JSC_useConcurrentGC=0 JSC_numberOfGCMarkers=1 JSC_usePollingTraps=1
SANITIZED_TESTS = @set -e; \
	[ -f $(BUILD)-$(1)/build.ninja ] || cmake -S . -B $(BUILD)-$(1) -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARY_SANITIZE=$(2) >/dev/null; \
	cmake --build $(BUILD)-$(1) -j $(JOBS) --target native_tests; \
	cd $(BUILD)-$(1) && $(SANITIZER_OPTIONS) $(3) $(VIRTUAL_DISPLAY) ctest -L native --output-on-failure -j $(JOBS)

asan: deps
	$(call SANITIZED_TESTS,asan,address)

tsan: deps
	$(call SANITIZED_TESTS,tsan,thread,$(TSAN_JSC_OPTIONS))

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan frontend/dist
