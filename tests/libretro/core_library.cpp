// The system's own loader: dlopen on POSIX systems, LoadLibrary on Windows
// (which looks beside the program first for a bare file name, as a Windows
// frontend finds its cores).
#include "tests/libretro/core_library.h"

#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace racer_test {

#ifdef _WIN32

void* open_core_library(const char* path) {
    HMODULE library = LoadLibraryA(path);
    if (library == nullptr)
        throw std::runtime_error(std::string("cannot load ") + path + ": error " + std::to_string(GetLastError()));
    return reinterpret_cast<void*>(library);
}

void* core_library_symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void close_core_library(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

#else

void* open_core_library(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw std::runtime_error(dlerror());
    return library;
}

void* core_library_symbol(void* library, const char* name) { return dlsym(library, name); }

void close_core_library(void* library) { dlclose(library); }

#endif

}  // namespace racer_test
