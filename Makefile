# Front door: `make test` installs what is missing, builds into build/ and runs every test.
BUILD ?= build
WINDOWS_BUILD ?= build-windows
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Extra CMake settings for every build, e.g. CMAKE_FLAGS=-DTOLVANE_WERROR=ON (CI).
CMAKE_FLAGS ?=

.PHONY: all deps build windows windows-all test test-windows test-asan demo fuzz bench clean format check-format check-layers

all: build

deps:
	@./scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The static Windows x86-64 build, cross-built with mingw-w64: $(WINDOWS_BUILD)/tolvane.exe.
windows: deps
	@cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target tolvane

# The Windows build with its tests.
windows-all: windows
	@cmake --build $(WINDOWS_BUILD) -j $(JOBS)

test: build windows-all
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@./scripts/test-windows.sh $(WINDOWS_BUILD) $(BUILD) $(JOBS)

# The Windows build's unit tests and smoke suite under Wine (needs `make build` for the devserver).
test-windows: build windows-all
	@./scripts/test-windows.sh $(WINDOWS_BUILD) $(BUILD) $(JOBS)

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build build-asan -j $(JOBS)
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# The main job against a local stand-in of the service, in one command.
demo: build
	@./scripts/demo.sh

# push against zip + sha256sum + curl on a synthetic build; writes bench/RESULTS.md.
# A benchmark, not a test: CI does not run it.
bench: build
	@./bench/run.sh

format:
	@find src tests devserver -name '*.cpp' -o -name '*.h' 2>/dev/null | xargs clang-format -i

# Fails on a file of src/, tests/ or devserver/ that `make format` would change.
check-format: deps
	@./scripts/check-format.sh

# Fails on an #include between rooms of src/ that scripts/layers.txt does not allow.
check-layers:
	@./scripts/check-layers.sh

clean:
	rm -rf $(BUILD) build-asan $(WINDOWS_BUILD)

# libFuzzer targets (clang), each run for FUZZ_SECONDS on its corpus in fuzz/corpus/.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = json_records args manifest zip_roundtrip
fuzz: deps
	@cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_FUZZ=ON -DTOLVANE_DEVSERVER=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@for t in $(FUZZ_TARGETS); do \
	  echo "== fuzz_$$t for $(FUZZ_SECONDS) s"; \
	  ./build-fuzz/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 fuzz/corpus/$$t || exit 1; \
	done
