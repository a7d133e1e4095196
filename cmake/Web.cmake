# The web version, built with Emscripten (emcmake cmake): the same game and
# runtime, with the web machine side (platform/web_*) under them, compiled to
# WebAssembly. Everything a browser loads goes to ${CMAKE_BINARY_DIR}/site:
# our own page (web/), racer.js, racer.wasm and racer.worker.js.
#
# Threads: the game runs on a thread of its own as on the desktop, so the page
# must be served cross-origin isolated (see scripts/serve_web.py).

set(RACER_SITE_DIR ${CMAKE_BINARY_DIR}/site)

# Every object of the game and the runtime: threads and C++ exceptions (the
# restart unwinds the game's calls), for the compile and the link.
set(RACER_WEB_FLAGS -pthread -fexceptions)
target_compile_options(racer_runtime PUBLIC ${RACER_WEB_FLAGS})
target_link_options(racer_runtime PUBLIC ${RACER_WEB_FLAGS})

add_library(racer_web STATIC
  platform/error_box.cpp
  platform/web_machine.cpp
  platform/web_window.cpp
  platform/web_audio.cpp
  platform/web_program.cpp)
target_link_libraries(racer_web PUBLIC racer_runtime)

add_executable(racer game/web_main.cpp)
target_link_libraries(racer PRIVATE racer_game racer_web)

# One game thread, made with the module so it starts at once; WebGL 1 through
# the HTML5 interface; OpenAL over Web Audio; main() runs when the page calls
# callMain (after the player's first click or key press) and the module stays
# alive after it returns. No assertions: the player's build is kept small.
set(RACER_WEB_LINK_FLAGS
  -sPTHREAD_POOL_SIZE=1
  -sINITIAL_MEMORY=33554432
  -sMIN_WEBGL_VERSION=1
  -sMAX_WEBGL_VERSION=1
  -sENVIRONMENT=web,worker
  -sINVOKE_RUN=0
  -sEXIT_RUNTIME=0
  -sASSERTIONS=0
  -sEXPORTED_FUNCTIONS=_main,_racer_web_figures
  -sEXPORTED_RUNTIME_METHODS=callMain,ccall
  -lopenal)
target_link_options(racer PRIVATE ${RACER_WEB_LINK_FLAGS})
set_target_properties(racer PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${RACER_SITE_DIR}
  SUFFIX ".js")

# The key probe of the browser tests (tests/web): a stand-in game in the same
# page, in a directory of its own beside the site, never served to players.
set(RACER_PROBE_DIR ${CMAKE_BINARY_DIR}/probe)
add_executable(racer_web_probe EXCLUDE_FROM_ALL tests/web/key_probe.cpp tests/e2e/key_probe_game.cpp)
target_include_directories(racer_web_probe PRIVATE tests/e2e)
target_link_libraries(racer_web_probe PRIVATE racer_web)
target_link_options(racer_web_probe PRIVATE ${RACER_WEB_LINK_FLAGS})
set_target_properties(racer_web_probe PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${RACER_PROBE_DIR}
  OUTPUT_NAME racer
  SUFFIX ".js")

# Our own page next to each module (copied again whenever one of them changes).
foreach(page_file index.html racer.css page.js)
  configure_file(${CMAKE_SOURCE_DIR}/web/${page_file} ${RACER_SITE_DIR}/${page_file} COPYONLY)
  configure_file(${CMAKE_SOURCE_DIR}/web/${page_file} ${RACER_PROBE_DIR}/${page_file} COPYONLY)
endforeach()
