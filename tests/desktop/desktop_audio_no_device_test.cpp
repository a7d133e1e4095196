// The audio output on a machine with no usable audio device: opening it fails
// with a one-line reason, and the runtime keeps pacing the game by its clock.
//
// OpenAL Soft reads its configuration once per process, so this runs in a
// process of its own whose configuration names no backend OpenAL Soft has.
#include "platform/desktop/desktop_audio.h"
#include "platform/runtime/runtime.h"
#include "tests/support/runtime_inspector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace platform {
namespace {

TEST(AudioOutputWithoutDevice, OpenFailsWithOneLineAndTheClockPacesTheGame) {
    PlayerMachine machine;
    Runtime runtime(machine);
    // Twice: a failed open leaves nothing behind that spoils the next one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string error;
        const std::unique_ptr<DesktopAudioOutput> output = DesktopAudioOutput::open(runtime, machine, error);
        EXPECT_EQ(output, nullptr);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_FALSE(machine.plays_tones());
    }

    // Three passes of a 50 ms tone and a key: the first two leave no more than
    // 0.1 s to play at their key, the third waits for the clock to play 50 ms.
    // The runtime's own count of unplayed sound shows the pace held at every
    // key, however late a busy machine lets the thread go on; the wall clock
    // shows only that the wait happened, and judges a hang by seconds.
    constexpr double hum_frequency = 100.0;
    constexpr auto one_tone = std::chrono::milliseconds(50);
    constexpr auto hang = std::chrono::seconds(20);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) {
        runtime.play_tone(hum_frequency, 1.0);
        (void)runtime.read_key();
        EXPECT_LE(unplayed_tone_frames_of(runtime), tone_backlog_frames) << "pass " << i + 1;
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, one_tone * 9 / 10);
    EXPECT_LT(waited, hang);
}

}  // namespace
}  // namespace platform

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    namespace fs = std::filesystem;
    std::string dir_template = (fs::temp_directory_path() / "racer-no-audio-XXXXXX").string();
    if (mkdtemp(dir_template.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = dir_template;
    const fs::path config = dir / "alsoft.conf";
    std::ofstream(config) << "[general]\ndrivers = no-such-backend\n";
    setenv("ALSOFT_CONF", config.c_str(), 1);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    return result;
}
