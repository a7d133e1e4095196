#!/usr/bin/env bash
# The web version: installs what is missing (Emscripten and its helpers from
# Debian), builds the game into build-web/ (the page and its files in
# build-web/site/) and serves them on http://127.0.0.1:8000/ until Ctrl+C.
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

packages=(emscripten node-acorn cmake make python3)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}"
fi

# Debian's Emscripten runs its JavaScript steps with Debian's node modules.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web --target racer -j"$(nproc)"

[ "$serve" -eq 1 ] || exit 0
exec python3 scripts/serve_web.py build-web/site --host 127.0.0.1 --port "$port"
