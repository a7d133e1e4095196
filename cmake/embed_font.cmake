# Turns the glyph table (256 lines of 16 hex digits) into a C++ initialiser list
# of 2,048 bytes at build time, so the font is never retyped into the sources.
# Called with -DINPUT=<hex file> -DOUTPUT=<generated .inc file>.
file(STRINGS "${INPUT}" lines)
list(LENGTH lines count)
if(NOT count EQUAL 256)
  message(FATAL_ERROR "${INPUT}: expected 256 glyph lines, found ${count}")
endif()
set(body "")
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(NOT line MATCHES "^[0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F]$")
    message(FATAL_ERROR "${INPUT}: bad glyph line '${line}'")
  endif()
  string(REGEX REPLACE "([0-9a-fA-F][0-9a-fA-F])" "0x\\1," bytes "${line}")
  string(APPEND body "    ${bytes}\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from the glyph table at build time; do not edit.\n${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
