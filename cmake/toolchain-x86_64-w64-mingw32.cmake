# 64-bit Windows with Debian's mingw-w64, its -posix variant (std::thread and
# std::mutex over winpthreads). Everything is linked statically: the C and
# C++ runtimes and winpthreads go inside the core and the test programs, so a
# player's Windows needs no DLL but its own. A program built here runs on this
# machine under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(RACER_CROSS_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RACER_CROSS_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RACER_CROSS_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${RACER_CROSS_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${RACER_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT -static)
endforeach()
find_program(RACER_WINE wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(RACER_WINE wine64 wine)
if(RACER_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RACER_WINE})
endif()
