# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
FUZZ_DIR ?= build-fuzz
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test asan clean format

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@scripts/run $(BUILD_DIR)

# Every suite: the main build's ctest (C++ suites, GUI suites under Xvfb, page tests, end-to-end),
# then every C++ suite again under AddressSanitizer + UndefinedBehaviorSanitizer, then a short
# run of each fuzz target (scripts/fuzz; FUZZ_SECONDS=N for longer ones).
test: build
	@scripts/test $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR)

format:
	@git ls-files '*.cpp' '*.hpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR)
