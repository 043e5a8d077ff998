# Velmora: `make test` builds everything with the sanitizers and runs every test;
# `make bench` builds the benchmarks in Release mode and prints their figures.
JOBS ?= $(shell nproc)
DEBUG_DIR := build/debug
RELEASE_DIR := build/release
RUN_DIR := build/run

.PHONY: all deps test build bench run clean format web-dist web-test web-bench mcp-e2e fuzz

all: build

deps:
	@scripts/install-deps

$(DEBUG_DIR)/build.ninja: CMakeLists.txt
	cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_TESTS=ON

build: deps $(DEBUG_DIR)/build.ninja
	cmake --build $(DEBUG_DIR) -j $(JOBS)

# The web UI is built first, so the app and the desktop suite embed it (without it they embed
# the fallback page and the suite's web UI test is skipped). CTest's run ends with the tests it
# skipped and why, just before its summary line (scripts/run-ctest).
test: web-dist
	$(MAKE) build
	cd $(DEBUG_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    $(CURDIR)/scripts/run-ctest --output-on-failure -j $(JOBS)
	$(MAKE) mcp-e2e
	$(MAKE) web-test

# Real MCP clients from npm against the app's executable (tests/e2e of the AI connection).
mcp-e2e:
	components/mcp/tests/e2e/run.sh $(DEBUG_DIR)/apps/desktop/velmora $(DEBUG_DIR)/components/mcp/velmora_mcp_e2e_server

# The web UI: its unit tests, its build and the browser flows (Debian's chromium).
WEB_DIR := apps/desktop/web
web-dist: deps
	cd $(WEB_DIR) && { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; } && npm run build

web-test: web-dist
	cd $(WEB_DIR) && npm test && npx vite build --config tests/browser/bench.config.ts --logLevel error && node tests/browser/run.mjs

# The idle processor time of each screen of the web UI, and the frame times of the keyword table
# with 5,000 keywords beside the kit's table alone, in Chromium against velmora-devbridge.
web-bench: web-dist $(DEBUG_DIR)/build.ninja
	cmake --build $(DEBUG_DIR) -j $(JOBS) --target velmora-devbridge
	cd $(WEB_DIR) && node tests/browser/idle_cpu.mjs && npx vite build --config tests/browser/bench.config.ts --logLevel error && node tests/browser/table_frames.mjs

# The desktop start benchmarks measure the app with its web UI; the web UI's own figures (the idle
# window and the keyword table's frames, in Chromium) follow the C++ programs.
bench: deps web-dist
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=ON
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target run_benchmarks
	$(MAKE) web-bench

# Builds the engine, the web UI and the desktop app (optimised, without tests) and opens it.
run: deps
	cmake -S . -B $(RUN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_TESTS=OFF -DVELMORA_WEB_BUILD=ON
	cmake --build $(RUN_DIR) -j $(JOBS) --target velmora
	$(RUN_DIR)/apps/desktop/velmora

# The readers of outside input under libFuzzer (clang 16), each for FUZZ_TIME seconds, six at a
# time; new inputs are merged into each target's corpus (components/*/fuzz/corpus/), and inputs
# that failed are kept there too, for the normal build's replay tests.
FUZZ_DIR := build/fuzz
FUZZ_TIME ?= 600
FUZZ_TARGETS := api_dispatch mcp_endpoint settings_reader keyword_file service_answer store_readers
fuzz:
	@scripts/install-deps --fuzz
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	scripts/run-fuzz $(FUZZ_DIR) $(FUZZ_TIME) $(FUZZ_TARGETS)

# The tree is laid out by clang-format 14 (installed by scripts/install-deps), the version .ci/run
# checks with, so a format is the same on every machine.
format: deps
	git ls-files -z -- '*.cpp' '*.hpp' | xargs -0 clang-format-14 -i

clean:
	rm -rf build
