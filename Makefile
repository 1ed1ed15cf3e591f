# The two everyday commands: `make run` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
# make test's fuzz run (not make fuzz): the same seed every time, and the
# targets it leaves out (none by default).
FUZZ_SEED  ?= 1
FUZZ_SKIP  ?=
SOAK_EXCHANGES ?= 20000
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps configure build test test-fast test-asan test-tsan test-fuzz run bench memory package \
        fuzz fuzz-build soak clean

all: build

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

# The whole suite (the kernel-driver test boots a QEMU guest: --kernel),
# then the Qt-free core again under ASan and UBSan and under TSan, then
# every fuzz target for a fixed number of executions.
test: test-fast test-asan test-tsan test-fuzz

test-fast: build
	@scripts/install-deps --kernel || echo "make test: installing the kernel-driver test's packages failed (see above); that test says why it skips"
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 300

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVUVI_WITH_QT=OFF -DVUVI_SANITIZE=ON -DVUVI_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure --timeout 300

# Skipped, with the reason, on a machine where TSan programs cannot run.
test-tsan: deps
	JOBS=$(JOBS) scripts/test-tsan $(TSAN_BUILD)

# From the committed seeds and past findings only, with a fixed seed and
# number of executions: the same tree always gives the same verdict.
test-fuzz: fuzz-build
	FUZZ_SEED=$(FUZZ_SEED) FUZZ_SKIP="$(FUZZ_SKIP)" scripts/run-fuzzers --deterministic $(FUZZ_BUILD)

run: build
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display. Start it under a desktop session, or try: xvfb-run -a $(BUILD)/window/vuvi --simulate"; exit 1; fi
	$(BUILD)/window/vuvi --simulate

# The .debs for /usr in $(BUILD)/: vuvi, libkwelo0, libkwelo-dev,
# python3-kwelo and lcdproc-kwelo, e.g. $(BUILD)/vuvi_0.1.0_amd64.deb.
package: build
	cmake --build $(BUILD) --target package

# Every figure against the line's floor, in one table; also into BENCHMARKS.md.
bench: build
	$(BUILD)/bench/vuvi_bench --write BENCHMARKS.md

# Each fuzz target for FUZZ_SECONDS, built with clang, libFuzzer and the
# sanitizers in a tree of its own; findings end up in $(FUZZ_BUILD)/fuzz-findings/.
fuzz: fuzz-build
	FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/run-fuzzers $(FUZZ_BUILD)

fuzz-build:
	@scripts/install-deps --fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVUVI_FUZZ=ON -DVUVI_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz_targets

# Exchanges against a kwelosim with a random fault on one in ten; the seed
# is printed, SOAK_SEED=... repeats a run.
soak: build
	$(BUILD)/tests/reliability/soak --exchanges $(SOAK_EXCHANGES) $(if $(SOAK_SEED),--seed $(SOAK_SEED))

# Peak memory of the window and of vuvictl over hostile pictures (the seed
# corpus, crafted bitmaps, truncations), failing above 150 MB and 20 MB; then
# of vuvictl fitting PNG, JPEG and BMP pictures of 16 and 100 megapixels,
# failing above 64 MB (a progressive JPEG at its cap: 96 MB), with the time.
memory: build
	$(BUILD)/bench/picture_memory

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
