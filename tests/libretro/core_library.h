// A libretro core opened as a frontend opens it: a shared library loaded by
// path at run time, its entry points looked up by name.
#pragma once

namespace racer_test {

// The library at `path`, loaded with all its symbols bound now and kept to
// itself; throws std::runtime_error with the system's reason when it cannot be.
void* open_core_library(const char* path);
// The address of the exported `name` in `library`, or nullptr when it exports
// no such name.
void* core_library_symbol(void* library, const char* name);
// Unloads a library open_core_library returned.
void close_core_library(void* library);

}  // namespace racer_test
