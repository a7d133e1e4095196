#!/usr/bin/env bash
# The web version: installs what is missing (Emscripten and its helpers from
# Debian), builds the game into build-web/ (the build preset web; the page and
# its files in build-web/site/) and serves them on http://127.0.0.1:8000/ until Ctrl+C.
#   scripts/play_web.sh [web] [--port N] [--build-only]
set -euo pipefail
cd "$(dirname "$0")/.."

port=8000
serve=1
[ "${1:-}" = web ] && shift
while [ $# -gt 0 ]; do
  case $1 in
    --port) port=$2; shift 2 ;;
    --build-only) serve=0; shift ;;
    *) echo "usage: scripts/play_web.sh [--port N] [--build-only]" >&2; exit 2 ;;
  esac
done

scripts/setup.sh web
scripts/build.sh web

[ "$serve" -eq 1 ] || exit 0
exec python3 scripts/serve_web.py build-web/site --host 127.0.0.1 --port "$port"
