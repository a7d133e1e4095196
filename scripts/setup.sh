#!/usr/bin/env bash
# Installs the Debian packages one use of the project needs, when any is missing:
#   scripts/setup.sh play   building and playing the game (./play.sh)
#   scripts/setup.sh web    building and serving the page (./play.sh web)
#   scripts/setup.sh retroarch  building the core and playing it in RetroArch
#                           (./play.sh retroarch)
#   scripts/setup.sh test   all of these, and the tools of the tests, the
#                           benchmarks and the package check (./test.sh)
# Safe to re-run: with everything present it only checks. Installs as root, or
# through sudo; says in one line what is needed when it can do neither.
set -euo pipefail

play_packages=(g++ make cmake ninja-build freeglut3-dev libglew-dev libopenal-dev libx11-dev)
retroarch_packages=(g++ make cmake ninja-build retroarch)
# Debian's Emscripten runs its JavaScript steps with Debian's node modules.
web_packages=(cmake ninja-build python3 emscripten node-acorn)
test_packages=(
  build-essential pkg-config libglu1-mesa-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb openbox xdotool libxtst6 imagemagick faketime x11-utils x11-xkb-utils wmctrl python3 retroarch
  pulseaudio pulseaudio-utils
  dpkg-dev file lintian man-db
  nodejs chromium firefox-esr webkit2gtk-driver xauth
)
case "${1:-}" in
  play) packages=("${play_packages[@]}") ;;
  web) packages=("${web_packages[@]}") ;;
  retroarch) packages=("${retroarch_packages[@]}") ;;
  test) packages=("${play_packages[@]}" "${web_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh play|web|retroarch|test" >&2; exit 2 ;;
esac
# The browser tests' driver comes from npm, which some builds of nodejs bring
# along; Debian's is a package of its own.
if [ "$1" = test ] && ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi

# One query for all: a package not installed prints nothing or a status other
# than "install ok installed".
mapfile -t present < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '$2 == "install" && $3 == "ok" && $4 == "installed" { print $1 }')
missing=()
for p in "${packages[@]}"; do
  [[ " ${present[*]} " == *" $p "* ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if ! command -v apt-get >/dev/null; then
  echo "Needs these Debian packages, and this system has no apt-get: ${missing[*]}" >&2
  exit 1
fi
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Needs these packages; as root run: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
if ! "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq ||
   ! "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
       --no-install-recommends "${missing[@]}"; then
  echo "Could not install the packages; as root run: apt-get install ${missing[*]}" >&2
  exit 1
fi
