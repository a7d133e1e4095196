#!/usr/bin/env bash
# Installs tests/web's pinned npm tools from the lockfile when missing or
# older than it: the browser driver of the tests, the minifiers the web
# build's site takes (platform/web/site.cmake) and Lighthouse for the bench.
# Run before the web build, for a site that ships minified, and by run.sh.
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -d node_modules/puppeteer-core ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
