# Two entry points for a fresh Debian 12 machine: `make demo` and `make test`.
# Both install what is missing (scripts/setup.sh), configure and build.

BUILD_DIR ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
DEMO_DIR := $(BUILD_DIR)/demo
RENDER := $(BUILD_DIR)/tools/wendle-render
# A slow, deep lowpass sweep with some resonance: the plug-in's signature sound.
DEMO_ARGS ?= --set mode=Filter --set speed=0.5 --set range=700 --set depth=3 \
             --set resonance=4 --set mix=100 --set lfoWaveform=Triangle

.PHONY: all setup configure build demo test test-cpp test-web bench sanitize clean

all: build

setup:
	@bash scripts/setup.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: setup $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

demo: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target wendle-render
	@mkdir -p $(DEMO_DIR)
	$(RENDER) --out $(DEMO_DIR)/wendle-demo.wav --png $(DEMO_DIR)/wendle-demo.png $(DEMO_ARGS)
	@echo "demo: audio $(DEMO_DIR)/wendle-demo.wav"
	@echo "demo: input and output spectrograms $(DEMO_DIR)/wendle-demo.png"

test: build test-cpp test-web

test-cpp:
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-web: setup
	node --test --test-concurrency=1 --test-timeout=120000 tests/web/

bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target ostrel_bench
	$(BUILD_DIR)/bench/ostrel_bench --benchmark_min_time=0.2

sanitize: setup
	cmake -S . -B $(BUILD_DIR)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON -DOSTREL_BUILD_BENCH=OFF
	cmake --build $(BUILD_DIR)-asan -j $(JOBS) --target ostrel_unit_tests
	$(BUILD_DIR)-asan/tests/ostrel_unit_tests

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-asan
