// The test programs' precompiled header is built with this file's target
// (tests/CMakeLists.txt); the file itself has nothing to compile.
