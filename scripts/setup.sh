#!/usr/bin/env bash
# Installs the Debian packages one use of the project needs, when any is missing:
#   scripts/setup.sh play   building and playing the game (./play.sh)
#   scripts/setup.sh web    building and serving the page (./play.sh web)
#   scripts/setup.sh retroarch  building the core and playing it in RetroArch
#                           (./play.sh retroarch)
#   scripts/setup.sh cross  the ARM and Windows builds (presets arm64, armhf,
#                           windows) and what runs them here: qemu-user, wine
#   scripts/setup.sh test   all of these, and the tools of the tests, the
#                           benchmarks and the package check (./test.sh)
# Safe to re-run: with everything present it only checks. Installs as root, or
# through sudo; says in one line what is needed when it can do neither.
set -euo pipefail

play_packages=(g++ make cmake ninja-build freeglut3-dev libglew-dev libopenal-dev libx11-dev)
retroarch_packages=(g++ make cmake ninja-build retroarch dbus-daemon)
# Debian's Emscripten runs its JavaScript steps with Debian's node modules.
web_packages=(cmake ninja-build python3 emscripten node-acorn)
# The cross compilers; the arm64 and armhf builds of what the native game and
# the test programs link; Mesa and libfaketime for both (each ARM game drawn
# in Xvfb under qemu at a set date); the console's 64-bit wine for the Windows
# core's tests.
cross_architectures=(arm64 armhf)
cross_packages=(
  cmake ninja-build g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-mingw-w64-x86-64-posix qemu-user wine64
  freeglut3-dev:arm64 libglew-dev:arm64 libopenal-dev:arm64 libx11-dev:arm64 libgtest-dev:arm64
  libgl1-mesa-dri:arm64 libfaketime:arm64
  freeglut3-dev:armhf libglew-dev:armhf libopenal-dev:armhf libx11-dev:armhf libgtest-dev:armhf
  libgl1-mesa-dri:armhf libfaketime:armhf
)
test_packages=(
  build-essential pkg-config libglu1-mesa-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb openbox xdotool libxtst6 imagemagick faketime x11-utils x11-xkb-utils wmctrl python3 retroarch dbus-daemon
  pulseaudio pulseaudio-utils
  dpkg-dev file lintian man-db appstream
  nodejs chromium firefox-esr webkit2gtk-driver xauth
)
case "${1:-}" in
  play) packages=("${play_packages[@]}") ;;
  web) packages=("${web_packages[@]}") ;;
  retroarch) packages=("${retroarch_packages[@]}") ;;
  cross) packages=("${cross_packages[@]}") ;;
  test) packages=("${play_packages[@]}" "${web_packages[@]}" "${test_packages[@]}" "${cross_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh play|web|retroarch|cross|test" >&2; exit 2 ;;
esac
# The browser tests' driver comes from npm, which some builds of nodejs bring
# along; Debian's is a package of its own.
if [ "$1" = test ] && ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi

# One query for all: a package not installed prints nothing or a status other
# than "install ok installed". A package of another architecture is named
# NAME:ARCH, as apt-get takes it; one of this machine's (or of all) by NAME.
mapfile -t present < <(dpkg-query -W -f='${Package} ${Architecture} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk -v native="$(dpkg --print-architecture)" '$3 == "install" && $4 == "ok" && $5 == "installed" {
    print $1 ":" $2; if ($2 == native || $2 == "all") print $1 }')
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
# The other architectures' packages need dpkg to take those architectures.
foreign=()
for arch in "${cross_architectures[@]}"; do
  if [[ " ${missing[*]} " == *":$arch "* ]] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    foreign+=("$arch")
  fi
done
echo "Installing: ${missing[*]}"
for arch in "${foreign[@]}"; do
  "${sudo_cmd[@]}" dpkg --add-architecture "$arch"
done
if ! "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq ||
   ! "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
       --no-install-recommends "${missing[@]}"; then
  echo "Could not install the packages; as root run: apt-get install ${missing[*]}" >&2
  exit 1
fi
