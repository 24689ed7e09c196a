BUILD ?= build
JOBS ?= $(shell nproc)
# Without a display the window's tests and benchmarks run on a virtual one.
VIRTUAL_DISPLAY := $(if $(DISPLAY)$(WAYLAND_DISPLAY),,xvfb-run -a -s "-screen 0 1920x1080x24")

.PHONY: deps build run test bench clean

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

clean:
	rm -rf $(BUILD) frontend/dist
