BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run test bench clean

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/tessary

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	@status=0; $(BUILD)/bench/run-benchmarks || status=1; node frontend/bench/run.mjs || status=1; \
	  TESSARY_BINARY=$(BUILD)/tessary $(if $(DISPLAY),,xvfb-run -a -s "-screen 0 1920x1080x24") node bench/device3d_bench.mjs || status=1; \
	  exit $$status

clean:
	rm -rf $(BUILD) frontend/dist
