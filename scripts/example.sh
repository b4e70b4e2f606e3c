#!/usr/bin/env bash
# Installs what is missing, builds and installs the ravlen module into the
# project's virtual environment (pip install .), and runs the example.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cd "$RAVLEN_ROOT"
python -m pip install -q --no-build-isolation .
python examples/solve_example.py "$@"
