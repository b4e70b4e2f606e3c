#!/usr/bin/env bash
# Installs what ravlen needs to build and test: Debian packages through apt-get
# and a Python 3.12 virtual environment (.venv) with the PyPI build tools.
# Does nothing when everything is present. Source it (it then also puts the
# virtual environment first on PATH) or run it.

RAVLEN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
RAVLEN_VENV=${RAVLEN_VENV:-$RAVLEN_ROOT/.venv}
export RAVLEN_ROOT RAVLEN_VENV

# The work runs in a subshell so that a sourcing shell keeps its own options.
ravlen_setup() (
set -euo pipefail

apt_packages=(g++ make pkg-config coinor-libcoinutils-dev libspdlog-dev libfmt-dev
              libgtest-dev libgmock-dev zlib1g-dev libboost-graph-dev)
missing=()
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

find_python312() {
  if command -v pyenv >/dev/null 2>&1; then
    local v
    v=$(pyenv versions --bare 2>/dev/null | grep -E '^3\.12(\.[0-9]+)?$' | sort -V | tail -n 1)
    if [ -n "$v" ] && [ -x "$(pyenv root)/versions/$v/bin/python3.12" ]; then
      echo "$(pyenv root)/versions/$v/bin/python3.12"
      return
    fi
  fi
  command -v python3.12 || true
}

if [ ! -x "$RAVLEN_VENV/bin/python" ]; then
  py=$(find_python312)
  if [ -z "$py" ]; then
    echo "setup: CPython 3.12 not found (tried pyenv and python3.12 on PATH)" >&2
    exit 1
  fi
  echo "setup: creating $RAVLEN_VENV from $py"
  "$py" -m venv "$RAVLEN_VENV"
fi

if ! "$RAVLEN_VENV/bin/python" - <<'PY' >/dev/null 2>&1
import importlib.util, shutil, sys, os
mods = ["pybind11", "pytest", "scikit_build_core", "cmake", "ninja"]
sys.exit(0 if all(importlib.util.find_spec(m) for m in mods) else 1)
PY
then
  echo "setup: installing Python build and test tools"
  "$RAVLEN_VENV/bin/python" -m pip install -q --upgrade pip
  "$RAVLEN_VENV/bin/python" -m pip install -q -r "$RAVLEN_ROOT/requirements-dev.txt"
fi

)
ravlen_setup || { echo "setup: failed" >&2; return 1 2>/dev/null || exit 1; }
export PATH="$RAVLEN_VENV/bin:$PATH"
