#!/usr/bin/env bash
# Runs the web version's tests: headless Chromium, and Firefox ESR and
# WebKitGTK in a virtual X display (engines.test.mjs; neither has WebGL
# headless). Installs the pinned npm tools from the lockfile when missing
# (install.sh), builds the key probe and the bench's page in build-web/,
# then runs node's test runner over tests/web/. Needs the web build
# (scripts/play_web.sh --build-only) and the desktop build's racer_expected
# (build/, or RACER_DESKTOP_BIN).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
# The tools first: the modules' sites are built with their minifiers.
"$here/install.sh"
NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH} cmake --build "$root/build-web" --target racer_web_probe racer_web_bench -j"$(nproc)"
cd "$here"
export RACER_WEB_SITE=${RACER_WEB_SITE:-$root/build-web/site}
export RACER_DESKTOP_BIN=${RACER_DESKTOP_BIN:-$root/build}
# One browser test file at a time: each drives the real-time game.
serial=()
node --help | grep -q -- --test-concurrency && serial=(--test-concurrency=1)
exec xvfb-run -a -s "-screen 0 1280x1024x24" node --test "${serial[@]}" "$here"/*.test.mjs
