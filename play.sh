#!/usr/bin/env bash
# Builds the game and starts it in a window: ./play.sh
# (./play.sh web runs the browser version instead, scripts/play_web.sh;
# ./play.sh retroarch builds the libretro core and starts it in RetroArch).
# Installs only what building and playing need, builds only the game, in
# build-play/, and starts it; with nothing changed it starts at once.
set -euo pipefail
cd "$(dirname "$0")"

if [ "${1:-}" = web ]; then
  shift
  if [ ! -x scripts/play_web.sh ]; then
    echo "play.sh: the web version is not available in this checkout" >&2
    exit 1
  fi
  exec scripts/play_web.sh "$@"
fi

if [ "${1:-}" = retroarch ]; then
  shift
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "play.sh: no display for RetroArch's window (neither DISPLAY nor WAYLAND_DISPLAY is set)" >&2
    exit 1
  fi
  scripts/setup.sh retroarch
  if [ ! -f build-retroarch/CMakeCache.txt ]; then
    cmake -S . -B build-retroarch -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
      -DRACER_DESKTOP=OFF -DRACER_AUDIO=OFF >/dev/null
  fi
  if ! ninja -C build-retroarch racer_libretro >build-retroarch/build.log 2>&1; then
    cat build-retroarch/build.log >&2
    echo "play.sh: the build failed (its output is in build-retroarch/build.log)" >&2
    exit 1
  fi
  # RetroArch knows what the core's states can do (save, load, rewind) from
  # its .info file beside it, found among the cores of its cores folder: for
  # this session, the build's.
  printf 'libretro_directory = "%s"\nlibretro_info_path = "%s"\n' "$PWD/build-retroarch" "$PWD/build-retroarch" \
    >build-retroarch/folders.cfg
  # RetroArch 1.14 aborts without a D-Bus session (a terminal with no desktop
  # session has none): it gets one of its own then.
  session=()
  [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && session=(dbus-run-session --)
  # The game's end ends RetroArch too, as it ends the program on the other sides.
  exec "${session[@]}" retroarch --appendconfig "platform/libretro/play.cfg|build-retroarch/folders.cfg" \
    -L build-retroarch/racer_libretro.so "$@"
fi

# The game opens an X window (under Wayland, through Xwayland's DISPLAY).
if [ -z "${DISPLAY:-}" ]; then
  echo "play.sh: no display to open the game's window on (DISPLAY is not set); run it in a desktop session, or try ./play.sh web" >&2
  exit 1
fi

scripts/setup.sh play
# Configured from the preset play the first time, and again when the presets
# change; other CMake changes Ninja notices by itself.
if [ ! -f build-play/CMakeCache.txt ] || [ CMakePresets.json -nt build-play/CMakeCache.txt ]; then
  cmake --preset play >/dev/null
fi
# Ninja straight away: cmake --build adds a noticeable delay.
build=(ninja -C build-play racer)
[ -x build-play/racer ] || echo "play.sh: building the game in build-play/ (the first time takes a minute or two)"
if ! "${build[@]}" >build-play/build.log 2>&1; then
  cat build-play/build.log >&2
  echo "play.sh: the build failed (its output is in build-play/build.log)" >&2
  exit 1
fi
exec build-play/racer
