# Front door. `make demo` and `make build` need only the Linux packages and
# build only the two programs; `make test` installs, builds and tests everything;
# `make check` is the everyday loop: the Linux build and the fast tests.
BUILD ?= build
WINDOWS_BUILD ?= build-windows
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The fast tests spend much of their time waiting on loopback servers and
# timers, not computing: twice as many run at once as there are build jobs.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
# Extra CMake settings for every build, e.g. CMAKE_FLAGS=-DTOLVANE_WERROR=ON (CI).
CMAKE_FLAGS ?=
export CMAKE_FLAGS
PREFIX ?= /usr/local
DESTDIR ?=
export JOBS

MAKEFLAGS += --no-print-directory

.PHONY: all deps deps-linux deps-windows deps-check deps-test deps-dist build build-all windows \
  windows-all check test test-windows test-asan dist-test-packages test-dist test-root demo \
  install uninstall dist fuzz bench clean format check-format check-layers \
  check-odr

all: build

# Debian packages, per job (scripts/install-deps.sh lists them).
deps:
	@./scripts/install-deps.sh all
deps-linux:
	@./scripts/install-deps.sh linux
deps-windows:
	@./scripts/install-deps.sh linux windows
deps-check:
	@./scripts/install-deps.sh test
deps-test:
	@./scripts/install-deps.sh test windows dist
deps-dist:
	@./scripts/install-deps.sh dist windows

# The two programs: $(BUILD)/tolvane and $(BUILD)/tolvane-devserver.
build: deps-linux
	@./scripts/build.sh $(BUILD) "tolvane tolvane-devserver" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF

# The programs and every test.
build-all: deps-test
	@./scripts/build.sh $(BUILD) "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON

# The static Windows x86-64 build, cross-built with mingw-w64: $(WINDOWS_BUILD)/tolvane.exe.
windows: deps-windows
	@./scripts/build.sh $(WINDOWS_BUILD) tolvane -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release

# The Windows build with its tests.
windows-all: windows
	@./scripts/build.sh $(WINDOWS_BUILD) "" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=Release

# The everyday loop: the Linux programs and tests, and every test not labelled
# slow (the big builds, installation, the CI recipes); no Windows build, no
# release packages.
check: deps-check
	@./scripts/build.sh $(BUILD) "" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
	@cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) -LE slow

# Everything: what CI (.ci/run) runs.
test: build-all windows-all
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@./scripts/test-windows.sh $(WINDOWS_BUILD) $(BUILD) $(JOBS)
	@$(MAKE) test-dist test-root

# The Windows build's unit tests and smoke suite under Wine (needs the Linux devserver).
test-windows: build-all windows-all
	@./scripts/test-windows.sh $(WINDOWS_BUILD) $(BUILD) $(JOBS)

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps-test
	@./scripts/build.sh build-asan "" -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_SANITIZE=ON -DBUILD_TESTING=ON
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

# The release packages of a test version, installed and run.
DIST_TEST_VERSION = 9.8.7
DIST_TEST_DIR = build-dist-test/dist
dist-test-packages: deps-test
	@./scripts/dist.sh $(DIST_TEST_VERSION) build-dist-test
test-dist: dist-test-packages
	@./tests/install/dist_test.sh $(DIST_TEST_DIR) $(DIST_TEST_VERSION)

# The tarball in a minimal Debian root with only the packages the README and
# the GitLab recipe name (root needed; the roots are cached outside the
# checkout, see the script).
test-root: dist-test-packages
	@./scripts/build.sh $(BUILD) tolvane-devserver
	@./tests/install/minimal_root_test.sh $(DIST_TEST_DIR)/tolvane-$(DIST_TEST_VERSION)-linux-amd64.tar.gz \
	  $(BUILD)/tolvane-devserver README.md docs/ci.md

# The main job against a local stand-in of the service, in one command.
demo: build
	@./scripts/demo.sh

# The program, its manual and the shell completions under $(DESTDIR)$(PREFIX);
# $(BUILD)/install_manifest.txt lists what was installed, for `make uninstall`.
install: deps-linux
	@./scripts/build.sh $(BUILD) tolvane -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DBUILD_TESTING=OFF
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --strip >/dev/null
	@echo "installed under $(DESTDIR)$(PREFIX): bin/tolvane, the manual page and the shell completions"

uninstall:
	@DESTDIR="$(DESTDIR)" ./scripts/uninstall.sh $(BUILD)/install_manifest.txt

# Release packages into dist/: .deb, Linux tarball, Windows zip, SHA256SUMS.
# VERSION defaults to the project version in CMakeLists.txt.
VERSION ?=
dist: deps-dist
	@./scripts/dist.sh "$(VERSION)"

# push against zip + sha256sum + curl on a synthetic build, and against zip alone on a tree of
# tiny files, a million entries and a large ELF file; writes bench/RESULTS.md.
# A benchmark, not a test: CI does not run it.
# With $(WINDOWS_BUILD)/tolvane.exe there (make windows) and Wine, it adds the Windows row.
bench: build
	@cmake --build $(BUILD) --target deflate_cost pieces >/dev/null
	@if [ -x $(WINDOWS_BUILD)/tolvane.exe ]; then cmake --build $(WINDOWS_BUILD) --target pieces >/dev/null; fi
	@./bench/run.sh

format:
	@find src tests devserver -name '*.cpp' -o -name '*.h' 2>/dev/null | xargs clang-format -i

# Fails on a file of src/, tests/ or devserver/ that `make format` would change.
check-format: deps-check
	@./scripts/check-format.sh

# Fails on an #include between rooms of src/ that scripts/layers.txt does not allow.
check-layers:
	@./scripts/check-layers.sh

# The program and its tests built with link-time optimisation, where two
# types of one name defined differently in two files fail the link.
ODR_BUILD ?= build-odr
check-odr: deps-check
	@./scripts/build.sh $(ODR_BUILD) "tolvane unit_tests" -DCMAKE_BUILD_TYPE=Release \
	  -DBUILD_TESTING=ON -DTOLVANE_DEVSERVER=OFF -DTOLVANE_ODR_CHECK=ON

clean:
	rm -rf $(BUILD) build-asan $(ODR_BUILD) $(WINDOWS_BUILD) build-dist build-dist-test dist

# libFuzzer targets (clang), each run for FUZZ_SECONDS on its corpus in fuzz/corpus/.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS = json_records args manifest zip_roundtrip url proxy error_body quote ignore \
  manifest_problem slot_headers
fuzz: deps-test
	@cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_FUZZ=ON -DTOLVANE_DEVSERVER=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@for t in $(FUZZ_TARGETS); do \
	  echo "== fuzz_$$t for $(FUZZ_SECONDS) s"; \
	  ./build-fuzz/fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 fuzz/corpus/$$t || exit 1; \
	done
