# The real program: the freeglut window with OpenGL/GLEW, the OpenAL Soft audio
# output (unless RACER_AUDIO is off), and the `racer` executable in the build root.
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)
find_package(GLUT REQUIRED)
find_package(GLEW REQUIRED)
find_package(X11 REQUIRED)

add_library(racer_real STATIC
  platform/error_box.cpp
  platform/presentation.cpp
  platform/picture_view.cpp
  platform/window_glut.cpp
  platform/real_program.cpp)
target_link_libraries(racer_real PUBLIC racer_runtime
  PRIVATE GLUT::GLUT GLEW::GLEW OpenGL::GL OpenGL::GLX X11::X11)

# The audio output (AudioOutput.cmake), unless turned off.
option(RACER_AUDIO "Play the tones through OpenAL Soft" ON)
if(RACER_AUDIO)
  target_link_libraries(racer_real PRIVATE racer_audio)
  target_compile_definitions(racer_real PRIVATE RACER_HAS_AUDIO=1)
endif()

add_executable(racer game/main.cpp)
target_link_libraries(racer PRIVATE racer_game racer_real)
set_target_properties(racer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
