# Puts the page's own files beside the built module in SITE_DIR and writes the
# service worker (sw.js) with this build's name and the list of files it keeps
# for offline play. The name is a digest of every file a player loads, so any
# change to the game or the page gives a new cache at the next visit.
#   cmake -DSOURCE_DIR=platform/web -DSITE_DIR=build-web/site -P site.cmake
# Run after each link of the module (POST_BUILD), when racer.wasm is final.
cmake_minimum_required(VERSION 3.16)

set(page_files index.html page.js racer.css manifest.webmanifest
  icons/racer-192.png icons/racer-512.png)
foreach(file IN LISTS page_files)
  get_filename_component(dir ${SITE_DIR}/${file} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${SOURCE_DIR}/${file} ${SITE_DIR}/${file} ONLY_IF_DIFFERENT)
endforeach()

# What the worker keeps: the page at its address ("./") and every file it
# loads. The header file is for the host only and the worker keeps itself.
set(kept_files index.html page.js racer.css manifest.webmanifest
  icons/racer-192.png icons/racer-512.png racer.js racer.wasm)
set(digests "")
set(listed "'./'")
foreach(file IN LISTS kept_files)
  if(NOT EXISTS ${SITE_DIR}/${file})
    message(FATAL_ERROR "site.cmake: ${SITE_DIR}/${file} is missing")
  endif()
  file(SHA256 ${SITE_DIR}/${file} digest)
  string(APPEND digests "${file} ${digest}\n")
  string(APPEND listed ", '${file}'")
endforeach()
string(SHA256 build "${digests}")
string(SUBSTRING ${build} 0 16 RACER_BUILD)
set(RACER_FILES ${listed})
configure_file(${SOURCE_DIR}/sw.js ${SITE_DIR}/sw.js @ONLY)
