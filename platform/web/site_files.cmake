# The site's files, listed once: the page's own (copied from platform/web),
# and the module the link writes beside them. The build (CMakeLists.txt) and
# the site's assembly (site.cmake) both read this list.
set(RACER_PAGE_FILES index.html page.js controls.js racer.css manifest.webmanifest
  icons/racer-192.png icons/racer-512.png)
set(RACER_MODULE_FILES racer.js racer.wasm)
# The page's files index.html asks for by their build (site.cmake).
set(RACER_BUILD_NAMED_PAGE_FILES page.js controls.js racer.css)
# The page's files that go to the site minified (site.cmake, minify.mjs).
set(RACER_MINIFIED_PAGE_FILES page.js controls.js racer.css)
