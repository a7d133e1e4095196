# Puts the page's own files beside the built module in SITE_DIR and writes the
# service worker (sw.js) with this build's name and the list of files it keeps
# for offline play. The name is a digest of every file a player loads, so any
# change to the game or the page gives a new cache at the next visit.
#   cmake -DSOURCE_DIR=platform/web -DSITE_DIR=build-web/site [-DNODE=node] -P site.cmake
# Run after each link of the module (POST_BUILD), when racer.wasm is final.
cmake_minimum_required(VERSION 3.16)

include(${SOURCE_DIR}/site_files.cmake)

# The page's scripts and style sheet go to the site minified (minify.mjs,
# with the npm tools tests/web pins), the sources staying readable; so does
# the module's script, which the link writes unminified (Debian's Emscripten
# has no Closure, and its own minifying only takes out the whitespace). Where
# those tools are not installed (a player's own build with only Emscripten)
# the files go as written, which plays the same.
set(minify_tools ${SOURCE_DIR}/../../tests/web/node_modules)
set(minify OFF)
if(NODE AND EXISTS ${minify_tools}/terser AND EXISTS ${minify_tools}/csso)
  set(minify ON)
else()
  message(STATUS "site.cmake: the page's files go unminified (no node, or no tests/web/node_modules: npm ci there)")
endif()
if(minify)
  execute_process(COMMAND ${NODE} ${SOURCE_DIR}/minify.mjs ${minify_tools} ${SITE_DIR}/racer.js ${SITE_DIR}/racer.js
    RESULT_VARIABLE minified)
  if(NOT minified EQUAL 0)
    message(FATAL_ERROR "site.cmake: racer.js could not be minified")
  endif()
endif()

# The module's build: page.js asks for racer.js and racer.wasm by it.
file(SHA256 ${SITE_DIR}/racer.js module_js)
file(SHA256 ${SITE_DIR}/racer.wasm module_wasm)
string(SHA256 module_build "${module_js}${module_wasm}")
string(SUBSTRING ${module_build} 0 16 RACER_MODULE_BUILD)

# The minified files' sources are staged beside the site, never in it.
set(staged ${SITE_DIR}.sources)
foreach(file IN LISTS RACER_PAGE_FILES)
  get_filename_component(dir ${SITE_DIR}/${file} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  if(file STREQUAL "index.html")
    continue()
  endif()
  if(file IN_LIST RACER_MINIFIED_PAGE_FILES AND minify)
    # Minified only when its source changed: the staged copy remembers it.
    set(source ${SOURCE_DIR}/${file})
    if(file STREQUAL "page.js")
      configure_file(${SOURCE_DIR}/${file} ${staged}/${file} @ONLY)
      set(source ${staged}/${file})
    else()
      file(COPY_FILE ${SOURCE_DIR}/${file} ${staged}/${file} ONLY_IF_DIFFERENT)
    endif()
    if(NOT EXISTS ${SITE_DIR}/${file} OR ${staged}/${file} IS_NEWER_THAN ${SITE_DIR}/${file})
      execute_process(COMMAND ${NODE} ${SOURCE_DIR}/minify.mjs ${minify_tools} ${source} ${SITE_DIR}/${file}
        RESULT_VARIABLE minified)
      if(NOT minified EQUAL 0)
        message(FATAL_ERROR "site.cmake: ${file} could not be minified")
      endif()
    endif()
  elseif(file STREQUAL "page.js")
    configure_file(${SOURCE_DIR}/${file} ${SITE_DIR}/${file} @ONLY)
  else()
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
