// racer_bare_window: the least a program can do to show what the game shows
// and play what it plays, as a yardstick for the game's own processor use
// (bench/real_program.py). A freeglut window presents a 320 x 200 picture of
// 8-bit colour indexes with a moving bar, converted through a palette and
// uploaded as a texture 20 times a second; an OpenAL source plays a 100 Hz
// triangle hum from a few queued buffers, topped up on the same timer.
// Nothing else: no game, no runtime, no threads of its own. It runs until its
// window is closed or it receives SIGTERM.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <GL/glew.h>
// glew.h must come before any other OpenGL header.
#include <GL/freeglut.h>

#include <array>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int picture_width = 320;
constexpr int picture_height = 200;
constexpr unsigned frame_milliseconds = 50;  // 20 pictures a second, the race's pace
constexpr int bar_width = 16;
constexpr int bar_step = 4;                  // pixels the bar moves a picture
constexpr std::uint8_t background_index = 8;
constexpr std::uint8_t bar_index = 14;

constexpr int sample_rate = 44100;
constexpr int channel_count = 2;
constexpr double hum_frequency = 100;
constexpr double hum_peak = 32767;
// Each buffer lasts as long as a timer period and a few are queued, so a late
// tick still finds the source playing.
constexpr int buffer_frames = sample_rate * static_cast<int>(frame_milliseconds) / 1000;
constexpr int buffer_count = 4;

volatile std::sig_atomic_t terminated = 0;
// Set when the window is closed. freeglut may still run a pending timer in
// the loop's last round after destroying the window, and any call that needs
// a current window (glutPostRedisplay) then ends the program with status 1.
bool window_closed = false;

struct Bare {
    std::vector<std::uint8_t> indexes = std::vector<std::uint8_t>(picture_width * picture_height);
    std::vector<std::uint32_t> rgba = std::vector<std::uint32_t>(picture_width * picture_height);
    std::array<std::uint32_t, 256> palette{};
    GLuint texture = 0;
    int bar_x = 0;

    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    ALuint source = 0;
    std::array<ALuint, buffer_count> buffers{};
    std::vector<std::int16_t> samples = std::vector<std::int16_t>(buffer_frames * channel_count);
    std::int64_t hum_position = 0;  // frames of the hum synthesised so far
};

Bare bare;

// A grey ramp as 32-bit words with red in the lowest byte.
void make_palette() {
    for (std::uint32_t i = 0; i < bare.palette.size(); ++i) bare.palette[i] = 0xff000000u | i * 0x010101u;
}

void draw_picture() {
    for (int y = 0; y < picture_height; ++y)
        for (int x = 0; x < picture_width; ++x) {
            const bool on_bar = (x - bare.bar_x + picture_width) % picture_width < bar_width;
            bare.indexes[y * picture_width + x] = on_bar ? bar_index : background_index;
        }
    bare.bar_x = (bare.bar_x + bar_step) % picture_width;
    for (std::size_t i = 0; i < bare.indexes.size(); ++i) bare.rgba[i] = bare.palette[bare.indexes[i]];
    glBindTexture(GL_TEXTURE_2D, bare.texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, picture_width, picture_height, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV,
                    bare.rgba.data());
}

void on_display() {
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_TRIANGLE_STRIP);
    // Texture rows run from the top of the picture; OpenGL's y from the bottom.
    glTexCoord2f(0, 1);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, -1);
    glTexCoord2f(0, 0);
    glVertex2f(-1, 1);
    glTexCoord2f(1, 0);
    glVertex2f(1, 1);
    glEnd();
    glutSwapBuffers();
}

void fill_buffer(ALuint buffer) {
    for (int i = 0; i < buffer_frames; ++i, ++bare.hum_position) {
        const double phase = std::fmod(bare.hum_position * hum_frequency / sample_rate, 1.0);
        const double level = phase < 0.25 ? 4 * phase : phase < 0.75 ? 2 - 4 * phase : 4 * phase - 4;
        const auto sample = static_cast<std::int16_t>(std::lround(level * hum_peak));
        bare.samples[i * channel_count] = sample;
        bare.samples[i * channel_count + 1] = sample;
    }
    alBufferData(buffer, AL_FORMAT_STEREO16, bare.samples.data(),
                 static_cast<ALsizei>(bare.samples.size() * sizeof(std::int16_t)), sample_rate);
    alSourceQueueBuffers(bare.source, 1, &buffer);
}

// Refills the buffers the source has played and keeps it playing.
void top_up_sound() {
    if (bare.context == nullptr) return;
    ALint processed = 0;
    alGetSourcei(bare.source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0; --processed) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(bare.source, 1, &buffer);
        fill_buffer(buffer);
    }
    ALint state = AL_STOPPED;
    alGetSourcei(bare.source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) alSourcePlay(bare.source);
}

void on_timer(int) {
    if (terminated || window_closed || glutGetWindow() == 0) {
        glutLeaveMainLoop();
        return;
    }
    top_up_sound();
    draw_picture();
    glutPostRedisplay();
    glutTimerFunc(frame_milliseconds, on_timer, 0);
}

void open_sound() {
    bare.device = alcOpenDevice(nullptr);
    if (bare.device == nullptr) {
        std::fputs("racer_bare_window: no audio device, the window runs silent\n", stderr);
        return;
    }
    // Mixed as the game's sound is: at its rate, without the output limiter,
    // the source's channels straight to the speakers.
    const ALCint attributes[] = {ALC_FREQUENCY, sample_rate, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, 0};
    bare.context = alcCreateContext(bare.device, attributes);
    alcMakeContextCurrent(bare.context);
    alGenSources(1, &bare.source);
    alSourcei(bare.source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    alGenBuffers(buffer_count, bare.buffers.data());
    for (ALuint buffer : bare.buffers) fill_buffer(buffer);
    alSourcePlay(bare.source);
}

void close_sound() {
    if (bare.context == nullptr) return;
    alSourceStop(bare.source);
    alSourcei(bare.source, AL_BUFFER, 0);
    alDeleteSources(1, &bare.source);
    alDeleteBuffers(buffer_count, bare.buffers.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(bare.context);
    alcCloseDevice(bare.device);
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGTERM, [](int) { terminated = 1; });
    glutInit(&argc, argv);
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE);
    glutInitWindowSize(picture_width, picture_height);
    glutCreateWindow("racer bare window");
    if (glewInit() != GLEW_OK) {
        std::fputs("racer_bare_window: GLEW cannot load OpenGL\n", stderr);
        return 1;
    }

    make_palette();
    glGenTextures(1, &bare.texture);
    glBindTexture(GL_TEXTURE_2D, bare.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, picture_width, picture_height, 0, GL_RGBA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    draw_picture();

    open_sound();
    glutDisplayFunc(on_display);
    glutCloseFunc([] { window_closed = true; });
    glutTimerFunc(frame_milliseconds, on_timer, 0);
    glutMainLoop();
    close_sound();
    return 0;
}
