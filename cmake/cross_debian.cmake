# What the Debian cross toolchains share (included by cmake/toolchain-*.cmake,
# which set RACER_CROSS_TRIPLET): the compiler named by the triplet, the
# libraries and packages of that architecture only, the build machine's own
# programs (ninja, python3, gzip), and qemu-user to run what the build makes
# (test discovery, the cross tests).
set(CMAKE_C_COMPILER ${RACER_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${RACER_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${RACER_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH /usr/${RACER_CROSS_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads that architecture's .pc files, as Debian's cross wrapper does.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${RACER_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
string(REGEX REPLACE "-.*" "" qemu_cpu ${CMAKE_SYSTEM_PROCESSOR})
if(qemu_cpu MATCHES "^arm")
  set(qemu_cpu arm)
endif()
# No -L /usr/TRIPLET: the programs link Debian's multiarch libraries, so they
# must run with that libc's own loader from /lib; the cross toolchain's loader
# beside the multiarch libc (another build of glibc) corrupts its thread
# stacks' list, and the first thread started spins for ever.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${qemu_cpu})
