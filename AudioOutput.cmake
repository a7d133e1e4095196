# The real audio output: the runtime's tone queue played through OpenAL Soft on
# the default device. Linked into the real game; its tests write a WAV file.
find_package(OpenAL REQUIRED)
add_library(racer_audio STATIC platform/audio_openal.cpp platform/openal_stream.cpp)
target_link_libraries(racer_audio PUBLIC racer_runtime PRIVATE OpenAL::OpenAL)
