// The front end both windows share, on the headless machine: where each of a
// player's inputs goes (the game's keys, the error box's answers, Pause,
// Ctrl+Break, Alt+Enter), what it asks of its shell, the picture kept only
// when it changed, and the one window a process may have. No window needed:
// a shell that records what it is asked stands in for freeglut and the page.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/error_box.h"
#include "platform/common/front_end.h"
#include "platform/headless/headless_machine.h"
#include "platform/runtime/keys.h"
#include "platform/runtime/runtime.h"
#include "tests/support/runtime_inspector.h"

namespace {

using namespace platform;

constexpr auto patience = std::chrono::seconds(10);
const ErrorReport line_seven{illegal_function_call, "Unhandled Error #5",
                             "Line: 7 (in main module)\nIllegal function call\nContinue?"};

struct RecordingShell final : Shell {
    std::vector<std::string> calls;
    void show_full_screen(bool on) override { calls.push_back(on ? "full screen" : "leave full screen"); }
    void fit_to_picture(int width, int height) override {
        calls.push_back("fit " + std::to_string(width) + "x" + std::to_string(height));
    }
    void redraw() override { calls.push_back("redraw"); }
};

struct Fixture {
    HeadlessMachine machine;
    Runtime runtime{machine};
    RecordingShell shell;
    std::string error;
    std::unique_ptr<FrontEnd> front = FrontEnd::open(runtime, shell, error);
};

bool wait_until_box_up(FrontEnd& front) {
    const auto until = std::chrono::steady_clock::now() + patience;
    while (!front.box_in_view() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return front.box_in_view();
}

TEST(FrontEnd, KeysGoToTheGameAndPauseTakesTheNextOneUnstored) {
    Fixture f;
    ASSERT_NE(f.front, nullptr) << f.error;
    f.front->key(key_for_character('2'));
    f.front->key(extended_key(scan_left));
    EXPECT_EQ(waiting_keys_of(f.runtime), 2u);
    // Pause: the next key only resumes the game; the one after is stored.
    f.front->pause();
    f.front->key(key_for_character('4'));
    EXPECT_EQ(waiting_keys_of(f.runtime), 2u);
    f.front->key(key_for_character('6'));
    EXPECT_EQ(waiting_keys_of(f.runtime), 3u);
    // A tap that is no key ends a pause and stores nothing; without a pause
    // it does nothing.
    f.front->pause();
    f.front->resume();
    f.front->resume();
    f.front->key(key_for_character('8'));
    EXPECT_EQ(waiting_keys_of(f.runtime), 4u);
    EXPECT_EQ(f.runtime.read_key(), "2");
    EXPECT_EQ(f.runtime.read_key(), std::string({'\0', static_cast<char>(scan_left)}));
    EXPECT_EQ(f.runtime.read_key(), "6");
    EXPECT_EQ(f.runtime.read_key(), "8");
}

TEST(FrontEnd, StopEndsTheGameAndEveryLaterErrorBoxSaysNo) {
    Fixture f;
    // A step of the game goes on before the stop and ends the program after it.
    EXPECT_NO_THROW(f.runtime.clear_screen());
    f.front->stop();
    EXPECT_THROW(f.runtime.clear_screen(), ProgramEnded);
    EXPECT_FALSE(f.front->ask_error_box(line_seven));
}

// While the error box is up it takes every key: Y and N answer it, nothing
// reaches the game, and Pause (the box is already a stop) is ignored, so the
// first key after the answer is stored rather than spent on a pause.
TEST(FrontEndThreads, TheErrorBoxTakesTheKeysAndIgnoresPause) {
    Fixture f;
    auto answer = std::async(std::launch::async, [&f] { return f.front->ask_error_box(line_seven); });
    ASSERT_TRUE(wait_until_box_up(*f.front));
    f.front->key(key_for_character('2'));
    f.front->key(extended_key(scan_down));
    f.front->pause();
    f.front->key(key_for_character('x'));
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    f.front->key(key_for_character('Y'));
    ASSERT_EQ(answer.wait_for(patience), std::future_status::ready);
    EXPECT_TRUE(answer.get());
    EXPECT_EQ(waiting_keys_of(f.runtime), 0u);
    f.front->key(key_for_character('5'));
    EXPECT_EQ(waiting_keys_of(f.runtime), 1u);

    // N says No; a click on the box's Yes, once it is drawn, says Yes.
    answer = std::async(std::launch::async, [&f] { return f.front->ask_error_box(line_seven); });
    ASSERT_TRUE(wait_until_box_up(*f.front));
    f.front->key(key_for_character('n'));
    ASSERT_EQ(answer.wait_for(patience), std::future_status::ready);
    EXPECT_FALSE(answer.get());

    answer = std::async(std::launch::async, [&f] { return f.front->ask_error_box(line_seven); });
    ASSERT_TRUE(wait_until_box_up(*f.front));
    ASSERT_TRUE(f.front->take_picture());  // the start-up picture with the box over it
    // The window is twice the picture's size: clicks are in window pixels.
    f.front->place(2 * start_mode_width, 2 * start_mode_height, WindowFit::stretch);
    const ErrorBoxLayout box = error_box_layout(start_mode_width, start_mode_height, line_seven);
    f.front->click(2 * (box.yes.x + box.yes.width / 2), 2 * (box.yes.y + box.yes.height / 2));
    ASSERT_EQ(answer.wait_for(patience), std::future_status::ready);
    EXPECT_TRUE(answer.get());
}

TEST(FrontEnd, AltEnterStepsThePresentationsAndAHeldKeyStepsOnce) {
    Fixture f;
    const std::vector<Presentation> cycle = {Presentation::full_screen, Presentation::full_screen_smooth,
                                             Presentation::letterbox, Presentation::letterbox_smooth,
                                             Presentation::window};
    for (const Presentation expected : cycle) {
        f.front->alt_enter(false);
        f.front->alt_enter(true);  // the held key's repeat
        f.front->alt_enter(true);
        EXPECT_EQ(f.front->presentation(), expected);
    }
    // Into full screen once, out once, the window back at the picture's size.
    EXPECT_EQ(f.shell.calls, (std::vector<std::string>{"full screen", "redraw", "redraw", "redraw", "redraw",
                                                       "leave full screen", "fit 640x400", "redraw"}));
    // Full screen left by the system's own means is the window again.
    f.front->alt_enter(false);
    f.front->full_screen_left();
    EXPECT_EQ(f.front->presentation(), Presentation::window);
}

// The picture is taken when it changed, and a new mode's size reaches the
// window only while it is a window: full screen stays full screen across the
// mode change, and leaving it fits the window to the new mode.
TEST(FrontEnd, TakesAChangedPictureOnlyAndFitsTheWindowToANewMode) {
    Fixture f;
    EXPECT_TRUE(f.front->take_picture());
    EXPECT_EQ(f.front->in_view().width(), start_mode_width);
    EXPECT_FALSE(f.front->take_picture());  // nothing drawn since
    f.front->alt_enter(false);
    f.shell.calls.clear();
    f.runtime.set_graphics_mode(graphics_mode_number);
    EXPECT_TRUE(f.front->take_picture());
    EXPECT_EQ(f.front->in_view().width(), screen_width);
    EXPECT_TRUE(f.shell.calls.empty());
    for (int i = 0; i < 4; ++i) f.front->alt_enter(false);
    EXPECT_EQ(f.shell.calls.back(), "redraw");
    EXPECT_EQ(f.shell.calls[f.shell.calls.size() - 2], "fit 320x200");
    // Back in the window, the next mode change fits it at once.
    f.shell.calls.clear();
    f.runtime.restart_program();
    EXPECT_TRUE(f.front->take_picture());
    EXPECT_EQ(f.shell.calls, std::vector<std::string>{"fit 640x400"});
    f.runtime.set_pixel(0, 0, 1);  // text mode: an error, the picture unchanged
    EXPECT_FALSE(f.front->take_picture());
}

TEST(FrontEnd, OneFrontEndAProcess) {
    HeadlessMachine machine;
    Runtime runtime(machine);
    RecordingShell shell;
    std::string error;
    auto first = FrontEnd::open(runtime, shell, error);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(FrontEnd::open(runtime, shell, error), nullptr);
    EXPECT_EQ(error, "the game is already shown in this process");
    first.reset();
    EXPECT_NE(FrontEnd::open(runtime, shell, error), nullptr);
}

}  // namespace
