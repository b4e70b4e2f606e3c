#!/usr/bin/env bash
# Builds ravlen and runs every test: the C++ tests (CTest), the thread-pool
# tests under ThreadSanitizer, the model-file reader fuzz test under
# AddressSanitizer, and the Python tests (pytest).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$RAVLEN_ROOT"
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAVLEN_ASSERTS=ON -DRAVLEN_WERROR=ON \
  -DRAVLEN_BUILD_TESTS=ON -DRAVLEN_BUILD_PYTHON=ON -DRAVLEN_BUILD_BENCH=ON \
  -DPython_EXECUTABLE="$RAVLEN_VENV/bin/python" >/dev/null
cmake --build build -j "$jobs"

# The sanitizer builds compile at -O1 with line tables only: that halves their
# compile time, and the reports still name file and line.
san_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1")

# Tests labelled tsan also run in a ThreadSanitizer build of only their targets.
cmake -S . -B build-tsan -G Ninja "${san_flags[@]}" -DRAVLEN_ASSERTS=ON \
  -DRAVLEN_SANITIZE=thread -DRAVLEN_BUILD_TESTS=ON -DRAVLEN_BUILD_PYTHON=OFF >/dev/null
tsan_targets=$(ctest --test-dir build -L tsan -N -V 2>/dev/null \
  | sed -n 's|.*Test command: .*/\([A-Za-z0-9_]*\) .*|\1|p' | sort -u)
cmake --build build-tsan -j "$jobs" --target $tsan_targets
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir build-tsan -L tsan -j "$jobs" --output-on-failure

# Tests labelled asan also run in an AddressSanitizer (and UBSan) build of
# only their targets.
cmake -S . -B build-asan -G Ninja "${san_flags[@]}" -DRAVLEN_ASSERTS=ON \
  -DRAVLEN_SANITIZE=address -DRAVLEN_BUILD_TESTS=ON -DRAVLEN_BUILD_PYTHON=OFF >/dev/null
asan_targets=$(ctest --test-dir build -L asan -N -V 2>/dev/null \
  | sed -n 's|.*Test command: .*/\([A-Za-z0-9_]*\) .*|\1|p' | sort -u)
cmake --build build-asan -j "$jobs" --target $asan_targets
ASAN_OPTIONS="halt_on_error=1" LSAN_OPTIONS="suppressions=$RAVLEN_ROOT/scripts/lsan.supp" \
  ctest --test-dir build-asan -L asan -j "$jobs" --output-on-failure

ctest --test-dir build -j "$jobs" --output-on-failure

PYTHONPATH="$RAVLEN_ROOT/build/python" python -m pytest -q python/tests
