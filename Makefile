# Front door: `make run ARGS='...'`, `make test`, `make bench`, `make fuzz`,
# `make install`.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build
ARGS ?= --vault examples/vault info
FUZZ_SECONDS ?= 60
BENCH_VAULTS ?= $(BUILD)/bench/vaults
PREFIX ?= /usr/local
DESTDIR ?=

CLI := $(BUILD)/release/apps/vellumtide-cli/vellumtide-cli

.PHONY: all deps test-deps release run install test asan bench bench-build fuzz fuzz-build clean

all: release

deps:
	@scripts/install-deps

test-deps: deps
	@scripts/install-test-deps

release: deps
	@cmake -S . -B $(BUILD)/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVT_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)/release --target vellumtide-cli -j $(JOBS)

run: release
	@$(CLI) $(ARGS)

install: release
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD)/release --prefix "$(PREFIX)"

asan: test-deps
	@cmake -S . -B $(BUILD)/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DVT_SANITIZE=ON -DVT_TESTS=ON >/dev/null
	@cmake --build $(BUILD)/asan -j $(JOBS)

# After the tests pass, the benchmark and fuzz configurations are compiled
# (not run), so that a compile break in either fails here too.
test: asan
	@cd $(BUILD)/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest -j $(JOBS) --output-on-failure --timeout 600
	@$(MAKE) --no-print-directory bench-build fuzz-build

bench-build: test-deps
	@cmake -S . -B $(BUILD)/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVT_TESTS=OFF -DVT_BENCH=ON >/dev/null
	@cmake --build $(BUILD)/bench -j $(JOBS)

bench: bench-build
	@scripts/make-bench-vaults $(BENCH_VAULTS)
	@VT_BENCH_VAULTS=$(abspath $(BENCH_VAULTS)) scripts/run-benchmarks $(BUILD)/bench

fuzz-build: test-deps
	@CC=clang-19 CXX=clang++-19 cmake -S . -B $(BUILD)/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVT_TESTS=OFF -DVT_FUZZ=ON >/dev/null
	@cmake --build $(BUILD)/fuzz --target fuzzers -j $(JOBS)

fuzz: fuzz-build
	@scripts/run-fuzzers $(BUILD)/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
