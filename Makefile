# The two commands of the README. Each installs what is missing, configures,
# builds, then runs.
PRESET ?= default
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)
GAME ?= $(BUILD_DIR)/games/demo/game
RUN_ARGS ?= --frames 180

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@sh scripts/install-deps.sh

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/apps/ostrel/ostrel run $(GAME) $(RUN_ARGS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

# Runs every benchmark program to its end (a failing one is reported and the
# others still run), then prints one table of ratios against the references.
BENCH_OUT := $(BUILD_DIR)/bench-results
bench: build
	@rm -rf $(BENCH_OUT); mkdir -p $(BENCH_OUT); failed=""; \
	for b in $$(find $(BUILD_DIR)/bench -type f -perm -u+x -name 'bench_*' | sort); do \
	  echo "== $$b"; \
	  "$$b" --benchmark_out=$(BENCH_OUT)/$$(basename $$b).json --benchmark_out_format=json || failed="$$failed $$(basename $$b)"; \
	done; \
	echo; python3 scripts/bench_table.py $(BENCH_OUT) bench/ratios.txt; \
	if [ -n "$$failed" ]; then echo "failed:$$failed" >&2; exit 1; fi

clean:
	rm -rf build
