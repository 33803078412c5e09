# The two commands: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test check deps build build-asan build-tsan bench fuzz fuzz-core clean install package torture soak

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSONMARA_SANITIZE=ON >/dev/null
	@cmake --build build-asan -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "Sonmara needs a display. Run it from a desktop session, or in a virtual one:"; \
	  echo "  xvfb-run -a -s '-screen 0 1024x768x24' make run"; exit 1; fi
	@$(BUILD)/bin/Sonmara

# The tests that run threads, built with ThreadSanitizer: the list is the test runner's.
TSAN_TESTS := $(shell scripts/run-tests.sh --tsan-tests)
build-tsan: deps
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONMARA_TSAN=ON >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target $(TSAN_TESTS)

test: build build-asan build-tsan
	@scripts/run-tests.sh

# The quick tier for the edit-test loop: the core, window and audio tests of the plain build,
# without the style checks, the sanitizers, the package and the end-to-end stages.
check: build
	@scripts/run-tests.sh --quick

# Installs into PREFIX (default /usr/local), or stages into DESTDIR.
PREFIX ?= /usr/local
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# A Debian package of the release build, in build-release/.
package: deps
	@cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
	@cmake --build build-release -j $(JOBS) --target Sonmara controls sonmara_docs
	@cd build-release && cpack -G DEB

bench: deps
	@cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build build-release -j $(JOBS) --target command_bench passes_bench
	@scripts/run-bench.sh build-release

# Fuzzes loading and editing for FUZZ_SECONDS (default 60) with libFuzzer.
FUZZ_SECONDS ?= 60
fuzz: deps
	@cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONMARA_FUZZ=ON \
	  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target wave_fuzz
	@mkdir -p build-fuzz/corpus && cp -n tests/fuzz/corpus/* build-fuzz/corpus/
	@QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 build-fuzz/bin/wave_fuzz \
	  -max_total_time=$(FUZZ_SECONDS) -max_len=65536 -print_final_stats=1 \
	  -artifact_prefix=$(CURDIR)/build-fuzz/ $(CURDIR)/build-fuzz/corpus

# Fuzzes the core alone (the passes against their plain formulas, the header and chart
# arithmetic) for FUZZ_SECONDS with libFuzzer, ASan and UBSan.
fuzz-core: deps
	@cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONMARA_FUZZ=ON \
	  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target core_fuzz
	@mkdir -p build-fuzz/core-corpus && cp -n tests/fuzz/core-corpus/* build-fuzz/core-corpus/
	@build-fuzz/bin/core_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=2048 -print_final_stats=1 \
	  -artifact_prefix=$(CURDIR)/build-fuzz/core- $(CURDIR)/build-fuzz/core-corpus

# Kills the editing commands TORTURE_KILLS times (default 100) at random moments, on a 40 MB file.
TORTURE_KILLS ?= 100
TORTURE_SEED ?= 1
torture: build
	@scripts/torture.sh $(BUILD)/bin/torture_drive $(TORTURE_KILLS) $(TORTURE_SEED) 40

# Drives the real window for SOAK_MINUTES (default 20) in a seeded random order.
SOAK_MINUTES ?= 20
SOAK_SEED ?= 1
soak: build
	@scripts/soak.sh $(BUILD)/bin/Sonmara $(BUILD)/bin/sfcheck $(SOAK_MINUTES) $(SOAK_SEED)

clean:
	rm -rf build build-asan build-tsan build-release build-fuzz
