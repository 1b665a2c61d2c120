#!/usr/bin/env bash
# Installs what is missing, builds Release into build/ and starts the window.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
ormel_install_packages
ormel_configure_and_build
exec build/bin/ormel "$@"
