# 32-bit ARM Linux with hardware floating point (the handhelds whose RetroArch
# is 32-bit, older Raspberry Pi systems) with Debian's cross compiler and its
# armhf multiarch packages. A program built here runs under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(RACER_CROSS_TRIPLET arm-linux-gnueabihf)
set(RACER_DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/cross_debian.cmake)
