# The README's two commands are `make demo` and `make test`.
PY := .venv/bin/python
BUILD := build/cpp
ASAN_BUILD := build/asan
FUZZ_BUILD := build/fuzz
FUZZ_TIME ?= 300
EXAMPLE ?= ABRACADABRA
BENCH_ARGS ?=

.PHONY: demo test test-cpp test-cpp-sanitized test-python typecheck setup setup-tests bench fuzz fuzz-merge lint format clean

# The package is built and installed only when a file it is built from changed since the last time.
INSTALL_INPUTS := pyproject.toml CMakeLists.txt scripts/setup.sh $(wildcard src/* python/motifloom/* python/*.pyi)

demo: .venv/.installed
	.venv/bin/motifloom $(EXAMPLE)

.venv/.installed: $(INSTALL_INPUTS)
	@echo "Creating .venv and building motifloom into it; the first time takes a minute or two..."
	bash scripts/setup.sh
	@touch $@
	@echo "Installed. Running motifloom $(EXAMPLE):"

test: setup-tests lint test-cpp test-cpp-sanitized test-python typecheck

setup:
	bash scripts/setup.sh

setup-tests:
	bash scripts/setup.sh --tests

test-cpp:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=$(PY) \
	  -Dpybind11_DIR="$$($(PY) -m pybind11 --cmakedir)" >/dev/null
	cmake --build $(BUILD) -j 2
	ctest --test-dir $(BUILD) --output-on-failure -j 2

# The C++ tests again under AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer.
test-cpp-sanitized:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOTIFLOOM_SANITIZE=ON \
	  -DMOTIFLOOM_BUILD_MODULE=OFF -DMOTIFLOOM_BUILD_BENCHMARKS=OFF >/dev/null
	cmake --build $(ASAN_BUILD) -j 2
	ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir $(ASAN_BUILD) --output-on-failure -j 2

test-python:
	$(PY) -m pytest

# The package and its stubs; the module's own tests call it wrongly on purpose.
typecheck:
	$(PY) -m mypy python/motifloom

bench: setup-tests
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=$(PY) \
	  -Dpybind11_DIR="$$($(PY) -m pybind11 --cmakedir)" >/dev/null
	cmake --build $(BUILD) -j 2 --target bench_filter bench_search
	$(BUILD)/benchmarks/bench_filter
	$(BUILD)/benchmarks/bench_search $(BENCH_ARGS)

# Fuzzes each target of FUZZ_TARGETS for FUZZ_TIME seconds from its committed corpus: `motifloom`
# (small requests end to end, fuzz/corpus) and `search` (the pathway search alone and in the
# solver's turns, checked after every move, fuzz/corpus_search). New finds go to $(FUZZ_BUILD)/ under
# the corpus's name.
FUZZ_TARGETS ?= motifloom search
FUZZ_CORPUS_motifloom := corpus
FUZZ_CORPUS_search := corpus_search
FUZZ_LEN_motifloom := 64
FUZZ_LEN_search := 1024
# The search's cases take up to seconds under the sanitizers: its corpus keeps an input per new edge
# only, not per new count of one (some 100 inputs, not 800), so that CI replays it in under a minute.
FUZZ_MERGE_search := -use_counters=0
fuzz: setup-tests
	bash scripts/setup.sh --fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DMOTIFLOOM_BUILD_FUZZERS=ON -DMOTIFLOOM_SANITIZE=ON -DMOTIFLOOM_BUILD_MODULE=OFF \
	  -DMOTIFLOOM_BUILD_TESTS=OFF -DMOTIFLOOM_BUILD_BENCHMARKS=OFF >/dev/null
	cmake --build $(FUZZ_BUILD) -j 2 --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	$(foreach t,$(FUZZ_TARGETS),mkdir -p $(FUZZ_BUILD)/$(FUZZ_CORPUS_$(t)) && \
	  $(FUZZ_BUILD)/fuzz/fuzz_$(t) -max_total_time=$(FUZZ_TIME) -max_len=$(FUZZ_LEN_$(t)) -timeout=30 \
	  -print_final_stats=1 $(FUZZ_BUILD)/$(FUZZ_CORPUS_$(t)) fuzz/$(FUZZ_CORPUS_$(t)) && ) true

# Adds what `make fuzz` found, minimised to inputs that bring new coverage, to the committed corpora.
fuzz-merge:
	$(foreach t,$(FUZZ_TARGETS),$(FUZZ_BUILD)/fuzz/fuzz_$(t) -merge=1 $(FUZZ_MERGE_$(t)) -max_len=$(FUZZ_LEN_$(t)) \
	  fuzz/$(FUZZ_CORPUS_$(t)) $(FUZZ_BUILD)/$(FUZZ_CORPUS_$(t)) && ) true

# clang-format comes from scripts/setup.sh --tests, ruff from the test extra.
lint:
	clang-format --dry-run --Werror src/*.cpp src/*.h tests/cpp/*.cpp tests/cpp/*.h benchmarks/*.cpp fuzz/*.cpp fuzz/*.h
	$(PY) -m ruff check python tests/python
	$(PY) -m ruff format --check python tests/python

format:
	clang-format -i src/*.cpp src/*.h tests/cpp/*.cpp tests/cpp/*.h benchmarks/*.cpp fuzz/*.cpp fuzz/*.h
	$(PY) -m ruff format python tests/python

clean:
	rm -rf build .venv
