# The two commands of the README: `make run` and `make test`. Both install what is missing first:
# `make run` only what the program needs, `make test` also what the test suites need.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
FUZZ_DIR ?= build-fuzz
WIN_DIR ?= build-win
JOBS ?= $(shell nproc)

CONFIGURE = cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

.PHONY: deps deps-test configure build run test test-windows asan clean format

deps:
	@scripts/install-deps

deps-test:
	@scripts/install-deps --test

configure: deps
	@$(CONFIGURE)

# Everything: the program, quivo-invoke, the test suites and the benchmarks.
build: deps-test
	@$(CONFIGURE)
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The program alone (with the page it embeds): no test suites, no benchmarks.
run: deps
	@$(CONFIGURE)
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target quivo
	@scripts/run $(BUILD_DIR)

# Every suite: the formatting check (scripts/check-format), the main build's ctest (C++ suites, GUI
# suites under Xvfb, page tests, end-to-end, the install check), then every C++ suite again under
# AddressSanitizer + UndefinedBehaviorSanitizer, then a short run of each fuzz target (scripts/fuzz;
# FUZZ_SECONDS=N for longer ones), then the Windows build's suites under Wine.
test: build
	@scripts/test $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR) $(WIN_DIR)

# The Windows suites alone: cross-build with MinGW-w64, run under Wine.
test-windows: deps-test
	@scripts/build-windows $(WIN_DIR)
	@ctest --test-dir $(WIN_DIR) --output-on-failure -j $(JOBS)

# Rewrites the tracked C++ files as the formatting check of `make test` wants them.
format:
	@git ls-files '*.cpp' '*.hpp' '*.h' | xargs clang-format-14 -i

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR) $(WIN_DIR)
