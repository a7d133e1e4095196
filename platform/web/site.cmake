# Puts the page's own files beside the built module in SITE_DIR and writes the
# service worker (sw.js) with this build's name and the list of files it keeps
# for offline play. The name is a digest of every file a player loads, so any
# change to the game or the page gives a new cache at the next visit.
#   cmake -DSOURCE_DIR=platform/web -DSITE_DIR=build-web/site -P site.cmake
# Run after each link of the module (POST_BUILD), when racer.wasm is final.
cmake_minimum_required(VERSION 3.16)

include(${SOURCE_DIR}/site_files.cmake)

# The module's build: page.js asks for racer.js and racer.wasm by it.
file(SHA256 ${SITE_DIR}/racer.js module_js)
file(SHA256 ${SITE_DIR}/racer.wasm module_wasm)
string(SHA256 module_build "${module_js}${module_wasm}")
string(SUBSTRING ${module_build} 0 16 RACER_MODULE_BUILD)

foreach(file IN LISTS RACER_PAGE_FILES)
  get_filename_component(dir ${SITE_DIR}/${file} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  if(file STREQUAL "page.js")
    configure_file(${SOURCE_DIR}/${file} ${SITE_DIR}/${file} @ONLY)
  elseif(NOT file STREQUAL "index.html")
    file(COPY_FILE ${SOURCE_DIR}/${file} ${SITE_DIR}/${file} ONLY_IF_DIFFERENT)
  endif()
endforeach()

# The page's build: index.html asks for its script and style by it, so a page
# only ever loads its own build's files, whichever cache answers.
set(page_digests "")
foreach(file IN LISTS RACER_BUILD_NAMED_PAGE_FILES)
  file(SHA256 ${SITE_DIR}/${file} digest)
  string(APPEND page_digests "${file} ${digest}\n")
endforeach()
string(SHA256 page_build "${page_digests}")
string(SUBSTRING ${page_build} 0 16 RACER_PAGE_BUILD)
configure_file(${SOURCE_DIR}/index.html ${SITE_DIR}/index.html @ONLY)

# What the worker keeps: the page at its address ("./") and every file it
# loads; the worker keeps itself.
set(digests "")
set(listed "'./'")
foreach(file IN LISTS RACER_PAGE_FILES RACER_MODULE_FILES)
  if(NOT EXISTS ${SITE_DIR}/${file})
    message(FATAL_ERROR "site.cmake: ${SITE_DIR}/${file} is missing")
  endif()
  file(SHA256 ${SITE_DIR}/${file} digest)
  string(APPEND digests "${file} ${digest}\n")
  if(file IN_LIST RACER_MODULE_FILES)
    string(APPEND listed ", '${file}?${RACER_MODULE_BUILD}'")
  elseif(file IN_LIST RACER_BUILD_NAMED_PAGE_FILES)
    string(APPEND listed ", '${file}?${RACER_PAGE_BUILD}'")
  else()
    string(APPEND listed ", '${file}'")
  endif()
endforeach()
string(SHA256 build "${digests}")
string(SUBSTRING ${build} 0 16 RACER_BUILD)
set(RACER_FILES ${listed})
configure_file(${SOURCE_DIR}/sw.js ${SITE_DIR}/sw.js @ONLY)
