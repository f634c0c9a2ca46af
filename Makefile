# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
WIN_DIR ?= build-win
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test test-windows asan clean format

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@scripts/run $(BUILD_DIR)

# Every suite: the main build's ctest (C++ suites, GUI suites under Xvfb, page tests, end-to-end),
# then the non-GUI C++ suites again under AddressSanitizer + UndefinedBehaviorSanitizer, then the
# Windows build's suites under Wine.
test: build
	@scripts/test $(BUILD_DIR) $(ASAN_DIR) $(WIN_DIR)

# The Windows suites alone: cross-build with MinGW-w64, run under Wine.
test-windows: deps
	@scripts/build-windows $(WIN_DIR)
	@ctest --test-dir $(WIN_DIR) --output-on-failure -j $(JOBS)

format:
	@git ls-files '*.cpp' '*.hpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(WIN_DIR)
