#!/bin/sh
# Runs one npm script of the page from any working directory. `ci` installs the locked
# dependencies when node_modules is missing or older than package-lock.json, so the page's
# tests also work from a fresh clone.
set -eu
cd "$(dirname "$0")/.."
if [ "$1" = ci ]; then
  if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund
  fi
  exit 0
fi
exec npm run "$@"
