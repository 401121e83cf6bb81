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

# The build's manifest helpers load the plug-in, and JUCE's GUI start-up asks
# gsettings for the desktop theme, which creates dconf's cache in the user's
# home. An in-memory settings backend keeps the build and the tools out of it.
export GSETTINGS_BACKEND := memory

.PHONY: all setup configure build demo test test-cpp test-web bench editor-cpu editor-cpu-automated sanitize tsan fuzz clean install uninstall package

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

# Without PREFIX, a user install (~/.vst3, ~/.lv2, ~/.local, no root needed);
# with one, the system layout under it. DESTDIR stages either. Builds first
# when needed but never runs the set-up, so `sudo make install` after a build
# changes nothing but the installed files.
PREFIX ?=
install: $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)
	bash scripts/install.sh install $(BUILD_DIR) $(PREFIX)

uninstall:
	bash scripts/install.sh uninstall $(BUILD_DIR) $(PREFIX)

# A Debian package of the system layout under /usr, in $(BUILD_DIR)/package.
package: build
	cd $(BUILD_DIR) && cpack --config CPackConfig.cmake

# The suites start only once the build is done, and one after the other, so
# that `make -j test` never runs a test beside the compiler or the other suite.
test: test-cpp
	$(MAKE) --no-print-directory test-web

test-cpp: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The browser gets a home inside the build tree, so a test run leaves nothing in the user's.
WEB_HOME := $(abspath $(BUILD_DIR))/test-home/web
test-web: setup
	@mkdir -p $(WEB_HOME)
	HOME=$(WEB_HOME) XDG_CONFIG_HOME=$(WEB_HOME)/config XDG_DATA_HOME=$(WEB_HOME)/data \
	    XDG_CACHE_HOME=$(WEB_HOME)/cache XDG_STATE_HOME=$(WEB_HOME)/state \
	    node --test --test-concurrency=1 --test-timeout=120000 tests/web/

bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target ostrel_bench
	$(BUILD_DIR)/bench/ostrel_bench --benchmark_min_time=0.2

# The open editor at rest: the web engine's share of a core, five runs of 10 s.
editor-cpu: build
	tools/editor-cpu.sh "$(BUILD_DIR)/OstrelWendle_artefacts/$(BUILD_TYPE)/Standalone/Ostrel Wendle" 10 5

# The same while a host plays noise and automates two knobs (range and mix)
# through the built VST3; AUTOMATE_KNOBS=none gives the hosted window with audio alone.
AUTOMATE_KNOBS ?= range,mix
editor-cpu-automated: build
	tools/editor-cpu.sh "$(BUILD_DIR)/tools/wendle-automate" 10 5 --knobs $(AUTOMATE_KNOBS)

sanitize: setup
	cmake -S . -B $(BUILD_DIR)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON -DOSTREL_BUILD_BENCH=OFF
	cmake --build $(BUILD_DIR)-asan -j $(JOBS) --target ostrel_unit_tests ostrel_fuzz_state_chunk ostrel_fuzz_user_preset_file
	$(BUILD_DIR)-asan/tests/ostrel_unit_tests
	cd $(BUILD_DIR)-asan && ctest -R '^fuzz\.' --output-on-failure

# ThreadSanitizer on the processor's and the hosted plug-in's tests, and on the
# thread test: blocks, automation of every parameter, state saves, restores and
# preset loads, and the editor opening and closing, all at once. Any report
# fails the run (the suppressions name only system libraries).
TSAN_OPTIONS_RUN := halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/threads/tsan.supp
tsan: setup
	cmake -S . -B $(BUILD_DIR)-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_TSAN=ON -DOSTREL_BUILD_BENCH=OFF
	cmake --build $(BUILD_DIR)-tsan -j $(JOBS) --target ostrel_unit_tests ostrel_host_tests ostrel_thread_tests
	cd $(BUILD_DIR)-tsan && TSAN_OPTIONS="$(TSAN_OPTIONS_RUN)" XDG_CONFIG_HOME=$(CURDIR)/$(BUILD_DIR)-tsan/test-home/config \
	    tests/ostrel_unit_tests --gtest_filter='Processor*:Effect*:PresetManager*:StateChunk*'
	cd $(BUILD_DIR)-tsan && TSAN_OPTIONS="$(TSAN_OPTIONS_RUN)" XDG_CONFIG_HOME=$(CURDIR)/$(BUILD_DIR)-tsan/test-home/config \
	    tests/ostrel_host_tests
	cd $(BUILD_DIR)-tsan && TSAN_OPTIONS="$(TSAN_OPTIONS_RUN)" ctest -R '^HostThreads$$' --output-on-failure

# libFuzzer (Clang) with AddressSanitizer and UndefinedBehaviorSanitizer on the
# state block and the user preset file, FUZZ_SECONDS each; what it finds new
# is kept in $(BUILD_DIR)-fuzz/corpus.
FUZZ_SECONDS ?= 300
fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_DIR)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DOSTREL_SANITIZE=ON -DOSTREL_LIBFUZZER=ON -DOSTREL_BUILD_BENCH=OFF
	cmake --build $(BUILD_DIR)-fuzz -j $(JOBS) --target ostrel_libfuzzer_state_chunk ostrel_libfuzzer_user_preset_file
	mkdir -p $(BUILD_DIR)-fuzz/corpus/state-chunk $(BUILD_DIR)-fuzz/corpus/user-preset-file
	$(BUILD_DIR)-fuzz/tests/fuzz/ostrel_libfuzzer_state_chunk -max_total_time=$(FUZZ_SECONDS) -timeout=5 \
	    $(BUILD_DIR)-fuzz/corpus/state-chunk tests/fuzz/corpus/state-chunk
	$(BUILD_DIR)-fuzz/tests/fuzz/ostrel_libfuzzer_user_preset_file -max_total_time=$(FUZZ_SECONDS) -timeout=5 \
	    $(BUILD_DIR)-fuzz/corpus/user-preset-file tests/fuzz/corpus/user-preset-file tests/data/presets

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-asan $(BUILD_DIR)-tsan $(BUILD_DIR)-fuzz
