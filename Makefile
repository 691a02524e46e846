# Two commands on a fresh machine:
#   make run    install dependencies, build, run the screen saver
#   make test   install dependencies, build, run the whole suite (also under
#               AddressSanitizer and UndefinedBehaviorSanitizer)

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# Seconds each fuzzing target runs (make fuzz FUZZ_TIME=600); FUZZ_FLAGS adds
# libFuzzer flags (e.g. -fork=2 -ignore_crashes=1 to keep going after a find).
FUZZ_TIME  ?= 180
FUZZ_TARGETS ?= parse prepare eval expr format
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build build-asan run test test-fast bench clean install fuzz

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -G Ninja -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN_BUILD)/build.ninja:
	cmake -G Ninja -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DNUVEX_SANITIZE=ON

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

run: build
	$(BUILD)/bin/lumarine

test-fast: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test: build build-asan
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS)

bench: build
	bash bench/run.sh $(BUILD)/bin/nuvex
	cmake --build $(BUILD) --target frame_bench && bash bench/frame.sh $(BUILD)/bin/frame_bench

# The libFuzzer targets in a clang build of their own (with the address and
# undefined-behaviour checkers), each run for FUZZ_TIME seconds. make test
# replays their seed corpus and saved regressions in both builds.
fuzz: deps
	@command -v clang++ >/dev/null || { echo "make fuzz needs clang++" >&2; exit 1; }
	cmake -G Ninja -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DNUVEX_SANITIZE=ON -DNUVEX_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	bash tests/fuzz/run.sh $(FUZZ_BUILD)/bin $(FUZZ_TIME) $(FUZZ_TARGETS)

# make install PREFIX=~/.local installs under that prefix (default
# /usr/local, the prefix the build was configured with).
install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
