#!/usr/bin/env bash
# Sets up a fresh machine: the libraries the core links (libcadical-dev, libdivsufsort-dev), system packages
# for the C++ tests and lint (with --tests) or for the fuzzer (with --fuzz: clang and its
# libFuzzer), a virtual environment in .venv, and the package installed into it.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
# The core's solver and its suffix arrays, needed by every build of it.
[[ -f /usr/include/cadical.hpp ]] || missing+=(libcadical-dev)
compgen -G "/usr/include/*divsufsort.h" >/dev/null || compgen -G "/usr/include/*/divsufsort.h" >/dev/null ||
  missing+=(libdivsufsort-dev)
if [[ "${1:-}" == "--tests" ]]; then
  [[ -f /usr/include/gtest/gtest.h ]] || missing+=(libgtest-dev)
  command -v cmake >/dev/null || missing+=(cmake)
  command -v g++ >/dev/null || missing+=(g++)
  command -v clang-format >/dev/null || missing+=(clang-format)
  # Renders the pathway pictures that the tests draw.
  command -v dot >/dev/null || missing+=(graphviz)
fi
if [[ "${1:-}" == "--fuzz" ]]; then
  command -v clang++ >/dev/null || missing+=(clang)
  compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
    missing+=(libclang-rt-dev)
fi
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
# The fuzz build reuses the test setup's environment; it needs only the compiler on top.
[[ "${1:-}" == "--fuzz" ]] && exit 0

[[ -x .venv/bin/python ]] || python3 -m venv .venv
.venv/bin/python -m pip install -q --upgrade pip
if [[ "${1:-}" == "--tests" ]]; then
  .venv/bin/python -m pip install -q ".[test]"
else
  .venv/bin/python -m pip install -q .
fi
