# The two commands of the README, and a few more for developers.
#   make run    installs what is missing, builds, starts the client in the offline tutorial (ARGS="..." passes other
#               options instead, for example ARGS="-u Pilot -p secret --ip 127.0.0.1")
#   make test   installs what is missing, builds, runs every test (under Xvfb, so no display is needed) with
#               AddressSanitizer and UndefinedBehaviorSanitizer, so that a memory fault or undefined behaviour fails it
#   make test-zone  builds and starts our own test zone on 127.0.0.1 (in build/, beside the client `make run` builds)
#               on port 5000, the client's default (ZONE_PORT=<n> for another; ZONE_ARGS="600 shared" serves two
#               clients side by side, on that port and the next); started again, it is on the same port

BUILD_DIR ?= build
TEST_DIR ?= build-test
TSAN_DIR ?= build-tsan
FUZZ_DIR ?= build-fuzz
JOBS ?= $(shell nproc)
# The offline tutorial needs no zone: a fresh machine can fly at once.
ARGS ?= --tutorial
# The test zone's time limit in seconds, and "shared" for an arena of two players on two ports (or "seats").
ZONE_ARGS ?= 600
# The port the test zone listens on (the shared arena's second player on the next one): the client's default.
ZONE_PORT ?= 5000
CMAKE_FLAGS ?=
# Seconds each fuzz target runs in `make fuzz`; longer on request, e.g. QUELLIX_FUZZ_SECONDS=600.
QUELLIX_FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= picture tileset level_file lvz server_packet link config_files session sign_in_reply release_feed \
    webtransport_http3 webtransport_stream sound_bank

# Tests render with the software Vulkan driver and never need a real display or GPU.
TEST_ENV = VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json ALSOFT_DRIVERS=null
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/cmake/lsan.supp \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
XVFB = xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp"

.PHONY: run test test-zone test-build build bootstrap bootstrap-fuzz sanitize tsan tsan-sim tsan-ci fuzz fuzz-build bench \
	format check-format layering env-vars reach clean

bootstrap:
	@scripts/bootstrap.sh

$(BUILD_DIR)/build.ninja: | bootstrap
	cmake -S . -B $(BUILD_DIR) -G Ninja -DQUELLIX_WARNINGS_AS_ERRORS=ON $(CMAKE_FLAGS)

build: bootstrap $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: bootstrap $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quellixclient
	$(BUILD_DIR)/client/quellixclient $(ARGS)

# The zone a newcomer can play against without one of their own: it prints its port, and the client logs in with
# make run ARGS="-u Pilot -p secret --port <port>" from another terminal.
test-zone: bootstrap $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quellix_test_zone_server
	$(BUILD_DIR)/client/tests/quellix_test_zone_server --port $(ZONE_PORT) $(ZONE_ARGS) || [ $$? -eq 1 ]

# The tests have a build of their own, one build for CI: sanitized, lightly optimised, the benchmarks compiled too.
$(TEST_DIR)/build.ninja: | bootstrap
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Check -DQUELLIX_SANITIZE=ON -DQUELLIX_WARNINGS_AS_ERRORS=ON $(CMAKE_FLAGS)

test-build: bootstrap $(TEST_DIR)/build.ninja
	cmake --build $(TEST_DIR) -j $(JOBS)

test: test-build
	cd $(TEST_DIR) && $(TEST_ENV) $(SANITIZER_ENV) $(XVFB) ctest --output-on-failure -j $(JOBS)

# The test command already runs under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: test

# ThreadSanitizer builds in build-tsan/. Reports inside libraries not built with it are silenced by the narrow list
# cmake/tsan.supp; any report fails the run.
TSAN_ENV = TSAN_OPTIONS="suppressions=$(CURDIR)/cmake/tsan.supp halt_on_error=1"
TSAN_CONFIGURE = cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Check -DQUELLIX_SANITIZE_THREAD=ON \
	-DQUELLIX_BUILD_BENCH=OFF $(CMAKE_FLAGS)

# Every test under ThreadSanitizer.
tsan: bootstrap
	$(TSAN_CONFIGURE)
	cmake --build $(TSAN_DIR) -j $(JOBS)
	cd $(TSAN_DIR) && $(TEST_ENV) $(TSAN_ENV) $(XVFB) ctest --output-on-failure -j $(JOBS)

# The simulation host's tests alone under ThreadSanitizer (its threads, channels, snapshot slot and reader).
tsan-sim: bootstrap
	$(TSAN_CONFIGURE)
	cmake --build $(TSAN_DIR) -j $(JOBS) --target sim_host_tests
	cd $(TSAN_DIR) && $(TEST_ENV) $(TSAN_ENV) ./client/tests/sim_host_tests --gtest_brief=1

# What CI runs under ThreadSanitizer: the simulation host's, the network's and the WebTransport client's tests (the
# threaded parts), building only what they need.
tsan-ci: bootstrap
	$(TSAN_CONFIGURE)
	cmake --build $(TSAN_DIR) -j $(JOBS) --target sim_host_tests net_tests webtransport_tests
	cd $(TSAN_DIR) && $(TEST_ENV) $(TSAN_ENV) ./client/tests/sim_host_tests --gtest_brief=1
	cd $(TSAN_DIR) && $(TEST_ENV) $(TSAN_ENV) ./client/tests/net_tests --gtest_brief=1
	cd $(TSAN_DIR) && $(TEST_ENV) $(TSAN_ENV) ./client/tests/webtransport_tests --gtest_brief=1

# The fuzz targets of fuzz/ built with clang-16 and libFuzzer (with AddressSanitizer and UndefinedBehaviorSanitizer),
# then each run for QUELLIX_FUZZ_SECONDS, one at a time (scripts/run_fuzzers.sh says how to run two at once or give
# one target more time). Only this build needs clang: the bootstrap installs it on request.
bootstrap-fuzz:
	@scripts/bootstrap.sh --fuzz

$(FUZZ_DIR)/build.ninja: | bootstrap-fuzz
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_BUILD_TYPE=Check -DQUELLIX_FUZZ=ON \
		-DQUELLIX_BUILD_BENCH=OFF $(CMAKE_FLAGS)

fuzz-build: bootstrap-fuzz $(FUZZ_DIR)/build.ninja
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target quellix_fuzz_targets

fuzz: fuzz-build
	scripts/run_fuzzers.sh $(FUZZ_DIR) $(QUELLIX_FUZZ_SECONDS) $(FUZZ_TARGETS)

bench: build
	$(BUILD_DIR)/bench/quellix_bench

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# Fails on any source that clang-format would change, on an include against the tiers and layers of the Layout
# in docs/architecture.md (or a cycle between folders), and on an environment variable read in two places or
# missing from docs/environment.md.
check-format: bootstrap layering env-vars
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

# Prints the include graph between the client's folders by tier; fails on a cycle or an include against the layering.
layering:
	python3 tools/layering.py

# Each QUELLIX_ environment variable is read in one file of client/src, and docs/environment.md's table lists
# exactly those, each with its file.
env-vars:
	python3 tools/env_vars.py

# Lists the functions of client/src, inline ones included, that no program of the project reaches (only tests,
# benchmarks or fuzz targets call them, or nothing does), from the symbols of the test build's programs; fails on any
# the short list tools/reach_allow.txt does not keep with its reason. Builds the programs it reads first (nothing more
# when the test build is up to date), then compiles the headers of client/src once more to list every inline function.
reach: bootstrap $(TEST_DIR)/build.ninja
	python3 tools/reach.py --build-dir $(TEST_DIR) --jobs $(JOBS)

clean:
	rm -rf $(BUILD_DIR) $(TEST_DIR) $(TSAN_DIR) $(FUZZ_DIR)
