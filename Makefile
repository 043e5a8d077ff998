# Velmora: `make test` builds everything with the sanitizers and runs every test;
# `make bench` builds the benchmarks in Release mode and prints their figures.
JOBS ?= $(shell nproc)
DEBUG_DIR := build/debug
RELEASE_DIR := build/release

.PHONY: all deps test build bench run clean format web-test

all: build

deps:
	@scripts/install-deps

$(DEBUG_DIR)/build.ninja: CMakeLists.txt
	cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_TESTS=ON

build: deps $(DEBUG_DIR)/build.ninja
	cmake --build $(DEBUG_DIR) -j $(JOBS)

test: build
	cd $(DEBUG_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --output-on-failure -j $(JOBS)
	$(MAKE) web-test

# The web UI: its unit tests, its build and the browser flows (Debian's chromium).
WEB_DIR := apps/desktop/web
web-test:
	cd $(WEB_DIR) && { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; } && npm test && npm run build && npx vite build --config tests/browser/bench.config.ts --logLevel error && node tests/browser/run.mjs

bench: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCH=ON
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target run_benchmarks

run: deps
	@echo "There is no desktop app to run yet: only the engine's libraries and their tests exist."
	@echo "Run 'make test' to build them and run every test."

format:
	git ls-files -z -- '*.cpp' '*.hpp' | xargs -0 clang-format -i

clean:
	rm -rf build
