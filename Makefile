# The README's two commands are `make demo` and `make test`.
PY := .venv/bin/python
BUILD := build/cpp
EXAMPLE ?= ABRACADABRA

.PHONY: demo test test-cpp test-python typecheck setup setup-tests bench lint format clean

demo: setup
	.venv/bin/motifloom $(EXAMPLE)

test: setup-tests test-cpp test-python typecheck

setup:
	bash scripts/setup.sh

setup-tests:
	bash scripts/setup.sh --tests

test-cpp:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=$(PY) \
	  -Dpybind11_DIR="$$($(PY) -m pybind11 --cmakedir)" >/dev/null
	cmake --build $(BUILD) -j 2
	ctest --test-dir $(BUILD) --output-on-failure -j 2

test-python:
	$(PY) -m pytest

# The package and its stubs; the module's own tests call it wrongly on purpose.
typecheck:
	$(PY) -m mypy python/motifloom

bench: setup-tests
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPython_EXECUTABLE=$(PY) \
	  -Dpybind11_DIR="$$($(PY) -m pybind11 --cmakedir)" >/dev/null
	cmake --build $(BUILD) -j 2 --target bench_filter
	$(BUILD)/benchmarks/bench_filter

lint:
	clang-format --dry-run --Werror src/*.cpp src/*.h tests/cpp/*.cpp tests/cpp/*.h benchmarks/*.cpp
	$(PY) -m ruff check python tests/python
	$(PY) -m ruff format --check python tests/python

format:
	clang-format -i src/*.cpp src/*.h tests/cpp/*.cpp tests/cpp/*.h benchmarks/*.cpp
	$(PY) -m ruff format python tests/python

clean:
	rm -rf build .venv
