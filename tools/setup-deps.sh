#!/usr/bin/env bash
# Installs the Debian packages that building and testing this project need
# and that the machine lacks: the compiler and CMake, GoogleTest for the
# tests, and the libraries of the tblkit tool (CLI11, nlohmann-json,
# SQLite, and libpq for its PostgreSQL export).  The library itself needs
# none of them.  Nothing is installed when
# everything is present; without root (and without sudo) the script names
# what is missing and leaves the build to go on without it.
set -u

need=()
have_header() { [ -f "/usr/include/$1" ]; }
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
have_header gtest/gtest.h || need+=(libgtest-dev)
have_header CLI/CLI.hpp || need+=(libcli11-dev)
have_header nlohmann/json.hpp || need+=(nlohmann-json3-dev)
have_header sqlite3.h || need+=(libsqlite3-dev)
have_header postgresql/libpq-fe.h || need+=(libpq-dev)
command -v sqlite3 >/dev/null 2>&1 || need+=(sqlite3)
[ ${#need[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  run=(sudo -n)
else
  echo "setup-deps: not root: install ${need[*]} to build everything" >&2
  exit 0
fi
echo "setup-deps: installing ${need[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get update -qq >/dev/null || true
"${run[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null ||
  echo "setup-deps: could not install ${need[*]}; what needs them is left out" >&2
exit 0
