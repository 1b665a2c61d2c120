#!/usr/bin/env bash
# Installs what is missing, builds Release into build-package/ for an install
# under /usr and makes the Debian package build-package/ormel_VERSION_amd64.deb
# from the install rules (packaging/CMakeLists.txt), with CPack. The build
# folder is its own, so that the /usr prefix and the hardening flags stay out
# of the build run.sh and test.sh use. It builds only what the package holds:
# the tests and benchmarks are test.sh's.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
ormel_install_packages
# The hardening Debian builds its packages with: checked string and memory
# functions, stack protection, relocations made read-only at start.
ORMEL_BUILD_DIR=build-package ormel_configure_and_build -DCMAKE_INSTALL_PREFIX=/usr \
  -DORMEL_BUILD_TESTS=OFF -DORMEL_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=2 -fstack-protector-strong" \
  -DCMAKE_EXE_LINKER_FLAGS="-Wl,-z,relro -Wl,-z,now"
cd build-package
rm -f ormel_*.deb
cpack -G DEB
