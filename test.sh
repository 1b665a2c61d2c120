#!/usr/bin/env bash
# Installs what is missing, builds Release into build/ with warnings as errors
# and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
ormel_install_packages
ormel_configure_and_build -DORMEL_WERROR=ON
ctest --test-dir build --output-on-failure
