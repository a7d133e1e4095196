# The game installed the way a Debian system keeps a game, and the Debian
# package CPack builds from that install (`cmake --build DIR --target package`):
#   games/racer                                  the executable
#   share/applications/racer.desktop             the menu entry
#   share/icons/hicolor/NxN/apps/racer.png       the icon, drawn at build time
#   share/icons/hicolor/scalable/apps/racer.svg  from the game's own blue car
#   share/man/man6/racer.6.gz                    the manual page
#   share/metainfo/<id>.metainfo.xml             the game as software centres
#                                                show it (AppStream)
#   share/doc/racer/copyright, changelog.gz      with the glyph table's licence
#   lib/<multiarch triplet>/libretro/racer_libretro.so, share/libretro/info/
#   racer_libretro.info                          the core, where Debian's
#                                                RetroArch looks (/etc/retroarch.cfg)
# Only for the desktop build: the web build installs nothing, and a sanitizer's
# tree is for its tests (test.sh makes the package from the build for play).
# Only the game and its files have install rules, so the package made in a
# tree with the tests and benchmarks holds none of their programs;
# tests/package/check_package.py checks the file list.
if(EMSCRIPTEN OR RACER_SANITIZE OR NOT TARGET racer)
  return()
endif()

set(CMAKE_INSTALL_BINDIR games CACHE PATH "Where the game's executable is installed (Debian keeps games in games/)")
include(GNUInstallDirs)
# The game's AppStream id, which software centres and repositories know it by
# for good, and the maintainer at the same name (README.md says why).
set(RACER_APPSTREAM_ID io.github.racer_arcade.racer)
set(RACER_MAINTAINER_ADDRESS racer-arcade@users.noreply.github.com)
set(RACER_MAINTAINER "Racer developers <${RACER_MAINTAINER_ADDRESS}>" CACHE STRING "The Debian package's maintainer")
set(RACER_PACKAGE_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(RACER_PACKAGE_OUT ${CMAKE_BINARY_DIR}/packaging)

# The icon: racer_icon runs the game on the headless machine and draws the blue
# car it captured, in the sizes a desktop's icon theme looks for.
set(RACER_ICON_SIZES 16 32 48 64 128 256)
add_executable(racer_icon ${RACER_PACKAGE_DIR}/make_icon.cpp)
target_link_libraries(racer_icon PRIVATE racer_game racer_headless)
set(icon_files ${RACER_PACKAGE_OUT}/racer.svg)
foreach(size IN LISTS RACER_ICON_SIZES)
  list(APPEND icon_files ${RACER_PACKAGE_OUT}/racer-${size}.png)
endforeach()
add_custom_command(
  OUTPUT ${icon_files}
  COMMAND racer_icon ${RACER_PACKAGE_OUT} ${RACER_ICON_SIZES}
  DEPENDS racer_icon
  COMMENT "Drawing the icon from the game's blue car"
  VERBATIM)

# The manual page and the changelog carry the version, and Debian installs
# them compressed (gzip -n: no name or time stamp, so a rebuild is identical).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(compressed_docs)
foreach(doc racer.6 changelog)
  configure_file(${RACER_PACKAGE_DIR}/${doc} ${RACER_PACKAGE_OUT}/${doc} @ONLY)
  add_custom_command(
    OUTPUT ${RACER_PACKAGE_OUT}/${doc}.gz
    COMMAND ${GZIP_PROGRAM} -9nkf ${RACER_PACKAGE_OUT}/${doc}
    DEPENDS ${RACER_PACKAGE_OUT}/${doc}
    VERBATIM)
  list(APPEND compressed_docs ${RACER_PACKAGE_OUT}/${doc}.gz)
endforeach()
add_custom_target(racer_install_files ALL DEPENDS ${icon_files} ${compressed_docs})

# The AppStream releases, one for each of the changelog's entries, newest
# first as there: the version from its heading line and the date from its
# sign-off line, so the two never disagree.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${RACER_PACKAGE_DIR}/changelog)
file(READ ${RACER_PACKAGE_DIR}/changelog changelog_text)
string(CONFIGURE "${changelog_text}" changelog_text @ONLY)
string(REGEX MATCHALL "\nracer \\([^)]+\\)|\n -- [^\n]+" changelog_marks "\n${changelog_text}")
set(RACER_APPSTREAM_RELEASES "")
set(month_numbers Jan 01 Feb 02 Mar 03 Apr 04 May 05 Jun 06 Jul 07 Aug 08 Sep 09 Oct 10 Nov 11 Dec 12)
foreach(mark IN LISTS changelog_marks)
  if(mark MATCHES "^\nracer \\(([^)]+)\\)$")
    set(release_version ${CMAKE_MATCH_1})
  elseif(mark MATCHES ", ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    set(day ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_3})
    list(FIND month_numbers ${CMAKE_MATCH_2} month_at)
    if(month_at LESS 0 OR NOT DEFINED release_version)
      message(FATAL_ERROR "packaging/changelog: cannot read the release of \"${mark}\"")
    endif()
    math(EXPR month_at "${month_at} + 1")
    list(GET month_numbers ${month_at} month)
    string(LENGTH "${day}" day_digits)
    if(day_digits EQUAL 1)
      set(day 0${day})
    endif()
    string(APPEND RACER_APPSTREAM_RELEASES "    <release version=\"${release_version}\" date=\"${year}-${month}-${day}\"/>\n")
    unset(release_version)
  else()
    message(FATAL_ERROR "packaging/changelog: cannot read the sign-off line \"${mark}\"")
  endif()
endforeach()
if(NOT RACER_APPSTREAM_RELEASES)
  message(FATAL_ERROR "packaging/changelog: no release found")
endif()
string(STRIP "${RACER_APPSTREAM_RELEASES}" RACER_APPSTREAM_RELEASES)
set(RACER_APPSTREAM_RELEASES "    ${RACER_APPSTREAM_RELEASES}")
set(RACER_METAINFO ${RACER_PACKAGE_OUT}/${RACER_APPSTREAM_ID}.metainfo.xml)
configure_file(${RACER_PACKAGE_DIR}/racer.metainfo.xml ${RACER_METAINFO} @ONLY)

# The drawn icons checked as pictures (tests/package/icons.py), label package;
# the installed package is checked by tests/package/check_package.py.
if(BUILD_TESTING)
  find_program(PYTHON3 python3 REQUIRED)
  add_test(NAME package.icons COMMAND ${PYTHON3} ${CMAKE_SOURCE_DIR}/tests/package/icons.py ${icon_files})
  set_tests_properties(package.icons PROPERTIES LABELS package)
endif()

# Debian's hardening for an installed program: every symbol bound at start-up,
# so the relocations can be read-only for the whole run.
target_link_options(racer PRIVATE LINKER:-z,relro,-z,now)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS racer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${RACER_PACKAGE_DIR}/racer.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${RACER_METAINFO} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size IN LISTS RACER_ICON_SIZES)
  install(FILES ${RACER_PACKAGE_OUT}/racer-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME racer.png)
endforeach()
install(FILES ${RACER_PACKAGE_OUT}/racer.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${RACER_PACKAGE_OUT}/racer.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${RACER_PACKAGE_DIR}/copyright ${RACER_PACKAGE_OUT}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The core beside the game: Debian's RetroArch loads cores from its
# architecture's libretro folder and reads their .info files from one shared
# folder, so "Load Core" lists Racer once the package is installed.
if(TARGET racer_libretro)
  target_link_options(racer_libretro PRIVATE LINKER:-z,relro,-z,now)
  install(TARGETS racer_libretro LIBRARY DESTINATION lib/${CMAKE_LIBRARY_ARCHITECTURE}/libretro)
  install(FILES ${CMAKE_BINARY_DIR}/racer_libretro.info DESTINATION ${CMAKE_INSTALL_DATADIR}/libretro/info)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS retroarch)
endif()

# The Debian package: racer_<version>_<architecture>.deb, its dependencies
# read from the libraries the executable and the core link (dpkg-shlibdeps).
# A cross build names its architecture in its toolchain file; dpkg-shlibdeps
# then reads that architecture's libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME racer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${RACER_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small arcade racing game with three cars on a two-lane road")
# The long description in lines of under 80 columns, as Debian's tools show it.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Three cars race from right to left along a straight two-lane road in a"
  "320 x 200 picture of 256 colours: the player's blue car, a red and a green"
  "computer car, and a standing car blocking the lower lane. Every car moves"
  "by a random step in each pass, so the race is a matter of luck and of not"
  "crashing: the player changes lane and stops or goes. The scenery (summer"
  "day, summer night or winter) follows the computer's clock.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
if(CMAKE_CROSSCOMPILING AND RACER_DEBIAN_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${RACER_DEBIAN_ARCHITECTURE})
endif()
include(CPack)
