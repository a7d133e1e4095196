# 64-bit ARM Linux (Raspberry Pi OS 64-bit, the handhelds' and TV boxes'
# RetroArch) with Debian's cross compiler. The libraries come from Debian's
# multiarch packages (freeglut3-dev:arm64 and so on, scripts/setup.sh cross),
# installed beside the machine's own under /usr/lib/aarch64-linux-gnu. A
# program built here runs on this machine under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(RACER_CROSS_TRIPLET aarch64-linux-gnu)
set(RACER_DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/cross_debian.cmake)
