// The screen's record of what its operations changed, and the picture a
// resting loop shows, kept in step by that record, against the rule worked
// out plainly on the whole screen.
#include "platform/runtime/resting_picture.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/runtime/screen.h"

namespace platform {
namespace {
namespace resting {

// ---- The screen's record of its changes ------------------------------------------

// A picture of every colour, so that any operation changes something.
void fill_with_noise(Screen& screen, std::uint32_t seed) {
    std::mt19937 random(seed);
    if (screen.graphics()) {
        for (int y = 0; y < screen.height(); ++y)
            for (int x = 0; x < screen.width(); ++x) screen.set_pixel(x, y, static_cast<int>(random() % 256));
        return;
    }
    for (int row = 1; row <= screen.rows(); ++row) {
        std::string text;
        for (int column = 0; column < screen.columns(); ++column)
            text += static_cast<char>(random() % 256);
        screen.write_row(row, text);
    }
}

// A 10 x 5 image of colours 1 to 50, captured at the top-left corner.
SpriteStore noisy_sprite(Screen& screen) {
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x) screen.set_pixel(x, y, 1 + y * 10 + x);
    SpriteStore store{};
    EXPECT_TRUE(screen.capture_sprite(0, 0, 9, 4, store));
    return store;
}

struct ChangeCase {
    const char* name;
    bool graphics;  // starts in the graphics mode, else the start-up text mode
    std::function<void(Screen&, const SpriteStore&)> step;
};

// Every pixel whose colour a step changed lies in the rectangle the screen
// reports for it; a new size is reported as the whole new picture.
TEST(ScreenChanges, EveryChangedPixelLiesInTheReportedRectangle) {
    const ChangeCase cases[] = {
        {"pixel", true, [](Screen& s, auto&) { s.set_pixel(100, 60, 255); }},
        {"pixel off the screen", true, [](Screen& s, auto&) { s.set_pixel(-3, 500, 1); }},
        {"level line", true, [](Screen& s, auto&) { s.draw_line(10, 40, 300, 40, 14, LineStyle::line); }},
        {"upright line", true, [](Screen& s, auto&) { s.draw_line(7, 190, 7, 3, 14, LineStyle::line); }},
        {"steep line back", true, [](Screen& s, auto&) { s.draw_line(200, 150, 180, 20, 250, LineStyle::line); }},
        {"shallow line", true, [](Screen& s, auto&) { s.draw_line(5, 5, 315, 30, 251, LineStyle::line); }},
        {"line far off both edges", true,
         [](Screen& s, auto&) { s.draw_line(-5000, -4000, 7000, 3000, 252, LineStyle::line); }},
        {"line clipped at one end", true, [](Screen& s, auto&) { s.draw_line(-40, 100, 60, 199, 253, LineStyle::line); }},
        {"box", true, [](Screen& s, auto&) { s.draw_line(30, 20, 90, 70, 254, LineStyle::box); }},
        {"box over the edges", true, [](Screen& s, auto&) { s.draw_line(-10, -10, 400, 300, 254, LineStyle::box); }},
        {"filled box", true, [](Screen& s, auto&) { s.draw_line(90, 70, 30, 20, 249, LineStyle::filled_box); }},
        {"filled box clipped", true,
         [](Screen& s, auto&) { s.draw_line(250, 150, 900, 900, 249, LineStyle::filled_box); }},
        {"sprite", true, [](Screen& s, const SpriteStore& car) { s.put_sprite(150, 100, car); }},
        {"sprite at the corner", true, [](Screen& s, const SpriteStore& car) { s.put_sprite(310, 195, car); }},
        {"print", true, [](Screen& s, auto&) { s.locate(5, 3); s.print("Race again"); }},
        {"print wrapping", true, [](Screen& s, auto&) { s.locate(10, 35); s.print("a long line over the edge"); }},
        {"print scrolling from row 24", true, [](Screen& s, auto&) { s.locate(24, 1); s.print("down"); }},
        {"print scrolling from row 25", true, [](Screen& s, auto&) { s.locate(25, 38); s.print("edge"); }},
        {"write row", true, [](Screen& s, auto&) { s.write_row(25, "Press any key"); }},
        {"clear", true, [](Screen& s, auto&) { s.clear(); }},
        {"graphics mode again", true, [](Screen& s, auto&) { s.set_mode(graphics_mode_number); }},
        {"to the text mode", true, [](Screen& s, auto&) { s.set_mode(text_mode_number); }},
        {"reset", true, [](Screen& s, auto&) { s.reset_to_start_mode(); }},
        {"text print", false, [](Screen& s, auto&) { s.locate(12, 70); s.print("a line over the edge"); }},
        {"text scrolling", false, [](Screen& s, auto&) { s.locate(25, 1); s.print("x"); }},
        {"text write row", false, [](Screen& s, auto&) { s.write_row(25, "Press any key to continue"); }},
        {"to the graphics mode", false, [](Screen& s, auto&) { s.set_mode(graphics_mode_number); }},
        {"text clear", false, [](Screen& s, auto&) { s.clear(); }},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        SpriteStore car{};
        if (c.graphics) {
            screen.set_mode(graphics_mode_number);
            car = noisy_sprite(screen);
        }
        fill_with_noise(screen, 7);
        const int width = screen.width(), height = screen.height();
        const std::vector<std::uint8_t> before = screen.pixels();
        screen.take_changes();
        c.step(screen, car);
        const PixelRect rect = screen.take_changes();
        if (screen.width() != width || screen.height() != height) {
            EXPECT_TRUE(rect.left <= 0 && rect.top <= 0 && rect.right >= screen.width() &&
                        rect.bottom >= screen.height());
            continue;
        }
        int changed = 0, outside = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * width + x;
                if (before[i] == screen.pixels()[i]) continue;
                ++changed;
                if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom) ++outside;
            }
        EXPECT_EQ(outside, 0) << changed << " pixels changed";
        EXPECT_TRUE(screen.take_changes().empty());
    }
}

// Text printed again over itself, as the menu prints its rows in every pass,
// reports no change; a different text over it does.
TEST(ScreenChanges, TextPrintedOverItselfChangesNothing) {
    Screen screen;
    screen.set_mode(graphics_mode_number);
    screen.locate(3, 1);
    screen.print("     Yes           No");
    screen.take_changes();
    screen.locate(3, 1);
    screen.print("     Yes           No");
    EXPECT_TRUE(screen.take_changes().empty());
    screen.locate(3, 1);
    screen.print("     Yes           Na");
    const PixelRect rect = screen.take_changes();
    EXPECT_FALSE(rect.empty());
    EXPECT_GE(rect.left, 20 * 8);
    EXPECT_LE(rect.right, 21 * 8);
}

// ---- The resting picture against the plain rule --------------------------------------

// The rule of resting_picture.h worked out on whole copies of the screen.
class WholeScreenRule {
public:
    void polled(const Screen& screen) {
        poll_ = screen.pixels();
        poll_valid_ = true;
        answer_ = poll_;
        marks_.assign(answer_.size(), false);
        following_ = true;
    }
    void polled_in_paced_loop() {
        poll_valid_ = false;
        following_ = false;
        published_valid_ = false;
    }
    bool following() const { return following_; }
    void follow(const Screen& screen) {
        const std::vector<std::uint8_t>& pixels = screen.pixels();
        if (pixels.size() != answer_.size()) {
            answer_ = pixels;
            marks_.assign(pixels.size(), false);
            return;
        }
        for (std::size_t i = 0; i < pixels.size(); ++i)
            if (pixels[i] != answer_[i] && marks_[i]) {
                publish(answer_, screen);
                following_ = false;
                return;
            }
        for (std::size_t i = 0; i < pixels.size(); ++i)
            if (pixels[i] != answer_[i]) {
                marks_[i] = true;
                answer_[i] = pixels[i];
            }
    }
    bool still_since_poll(const Screen& screen) const { return poll_valid_ && poll_ == screen.pixels(); }
    void begin_rest(const Screen& screen) {
        if (following_) publish(screen.pixels(), screen);
        following_ = false;
        showing_ = published_valid_;
    }
    void end_rest() { showing_ = false; }
    const Picture* shown() const { return showing_ ? &published_ : nullptr; }
    void forget() {
        published_valid_ = showing_ = following_ = poll_valid_ = false;
    }

private:
    void publish(const std::vector<std::uint8_t>& pixels, const Screen& screen) {
        published_ = {screen.width(), screen.height(), pixels};
        published_valid_ = true;
    }

    Picture published_;
    bool published_valid_ = false;
    bool showing_ = false;
    bool following_ = false;
    std::vector<std::uint8_t> answer_;
    std::vector<bool> marks_;
    std::vector<std::uint8_t> poll_;
    bool poll_valid_ = false;
};

// A screen with both rules beside it, called as the runtime calls them.
class BothRules {
public:
    BothRules() {
        screen.set_mode(graphics_mode_number);
        car = noisy_sprite(screen);
        screen.clear();
    }

    // A drawing step: followed while an answer is.
    void draw(const std::function<void(Screen&)>& step) {
        step(screen);
        ASSERT_EQ(rule.following(), model.following());
        if (!rule.following()) return;
        rule.follow(screen);
        model.follow(screen);
    }
    // A poll that finds no key in a loop that only polls: the loop rests, and
    // the picture shown then is the same by both rules.
    void rest() {
        EXPECT_EQ(rule.still_since_poll(screen), model.still_since_poll(screen));
        rule.begin_rest(screen);
        model.begin_rest(screen);
        expect_same_shown();
        rule.end_rest();
        model.end_rest();
        poll();
    }
    // A poll in a loop that only polls.
    void poll() {
        rule.polled(screen);
        model.polled(screen);
    }
    void paced_poll() {
        rule.polled_in_paced_loop();
        model.polled_in_paced_loop();
    }
    void restart() {
        screen.reset_to_start_mode();
        rule.forget();
        model.forget();
    }
    void expect_same_shown() {
        const Picture* a = rule.shown();
        const Picture* b = model.shown();
        ASSERT_EQ(a == nullptr, b == nullptr);
        if (a == nullptr) return;
        EXPECT_EQ(a->width, b->width);
        EXPECT_EQ(a->height, b->height);
        EXPECT_TRUE(a->indexes == b->indexes) << "the shown pictures differ";
    }

    Screen screen;
    SpriteStore car{};
    RestingPicture rule;
    WholeScreenRule model;
};

// The scripts' letters: r rest (no key), k poll that finds a key, p paced poll,
// R restart, t the menu's three rows, c the cursor car, C the car one place
// on, x a pixel, w the row "wiped" over the car, b a box over it all, m the
// graphics mode again, 0 the text mode, s a print that scrolls.
void play(BothRules& both, const std::string& script) {
    for (const char step : script) {
        switch (step) {
            case 'r': both.rest(); break;
            case 'k': both.poll(); break;
            case 'p': both.paced_poll(); break;
            case 'R': both.restart(); break;
            case 't':
                both.draw([](Screen& s) { s.locate(2, 1); s.print("Race again"); });
                both.draw([](Screen& s) { s.locate(3, 1); s.print("     Yes           No"); });
                both.draw([](Screen& s) { s.locate(4, 1); s.print("Press 5 to confirm selection."); });
                break;
            case 'c': both.draw([&](Screen& s) { s.put_sprite(20, 17, both.car); }); break;
            case 'C': both.draw([&](Screen& s) { s.put_sprite(120, 17, both.car); }); break;
            case 'x': both.draw([](Screen& s) { s.set_pixel(24, 19, 9); }); break;
            case 'w': both.draw([](Screen& s) { s.write_row(3, ""); }); break;
            case 'b': both.draw([](Screen& s) { s.draw_line(0, 0, 319, 199, 5, LineStyle::box); }); break;
            case 'm': both.draw([](Screen& s) { s.set_mode(graphics_mode_number); }); break;
            case '0': both.draw([](Screen& s) { s.set_mode(text_mode_number); }); break;
            case 's': both.draw([](Screen& s) { s.locate(24, 1); s.print("Race again"); }); break;
            default: FAIL() << "no step " << step;
        }
        if (testing::Test::HasFatalFailure()) return;
    }
}

struct Script {
    const char* name;
    const char* steps;
};

void PrintTo(const Script& script, std::ostream* out) { *out << script.name; }

class RestingScripts : public testing::TestWithParam<Script> {};

TEST_P(RestingScripts, ShowTheSamePicturesAsThePlainRule) {
    BothRules both;
    play(both, GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(
    Loops, RestingScripts,
    testing::Values(Script{"menu idle", "trtcrtcrtcrtcrtcr"},
                    Script{"menu with keys", "trtcktcktCrtCrtcrtcr"},
                    Script{"car drawn twice after a poll", "tkcctrcctr"},
                    Script{"pixel over the car", "tkcxrtcxrxr"},
                    Script{"row wiped, then the car", "tkcwcrwcrwcr"},
                    Script{"box over everything while following", "tkcbrbcrbr"},
                    Script{"paced between polls", "tkcrpctpcrkcrr"},
                    Script{"mode changes while following", "tkcm0rmtcr0rmr"},
                    Script{"scroll while following", "tkcsrcsrsr"},
                    Script{"restart while following and resting", "tkcRrtcrRmtcrtcr"},
                    Script{"restart then paced", "tkcrRptcrr"}),
    [](const testing::TestParamInfo<Script>& info) {
        std::string name;
        for (const char* c = info.param.name; *c != '\0'; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// Random drawing, mostly in a small corner where steps paint over each other,
// with polls, rests, paced polls, mode changes and restarts between.
TEST(RestingPictureFuzz, RandomLoopsShowTheSamePicturesAsThePlainRule) {
    constexpr int seeds = 30;
    constexpr int steps = 250;
    constexpr int corner = 24;
    for (int seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(static_cast<std::uint32_t>(seed));
        const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        BothRules both;
        for (int i = 0; i < steps && !testing::Test::HasFatalFailure(); ++i) {
            const int roll = below(100);
            const int x = below(corner), y = below(corner), colour = below(4);
            if (roll < 30) {
                both.draw([&](Screen& s) { s.set_pixel(x, y, colour); });
            } else if (roll < 40) {
                const int x2 = below(corner), y2 = below(corner);
                const LineStyle style = static_cast<LineStyle>(below(3));
                both.draw([&](Screen& s) { s.draw_line(x, y, x2, y2, colour, style); });
            } else if (roll < 50) {
                both.draw([&](Screen& s) { s.put_sprite(x, y, both.car); });
            } else if (roll < 58) {
                const int row = 1 + below(3), column = 1 + below(3);
                const std::string text(static_cast<std::size_t>(1 + below(3)), static_cast<char>('A' + below(3)));
                both.draw([&](Screen& s) { s.locate(row, column); s.print(text); });
            } else if (roll < 60) {
                both.draw([&](Screen& s) { s.draw_line(below(320), below(200), below(320), below(200), colour, LineStyle::line); });
            } else if (roll < 75) {
                both.rest();
            } else if (roll < 88) {
                both.poll();
            } else if (roll < 93) {
                both.paced_poll();
            } else if (roll < 95) {
                both.draw([](Screen& s) { s.set_mode(graphics_mode_number); });
            } else if (roll < 96) {
                both.draw([](Screen& s) { s.set_mode(text_mode_number); });
            } else if (roll < 97) {
                both.draw([](Screen& s) { s.locate(24, 1); s.print("z"); });
            } else if (roll < 98) {
                both.restart();
                both.draw([](Screen& s) { s.set_mode(graphics_mode_number); });
            } else {
                both.draw([](Screen& s) { s.clear(); });
            }
        }
        both.rest();
    }
}

// A pixel changed once after a poll, then left alone for a count of polls
// that brings a small mark counter round to where it was; changed once more
// after a poll, it is a first change, not a paint over the answer.
TEST(RestingPictureMarks, AnOldChangeNeverCountsForALaterPoll) {
    for (const int polls : {255, 256, 65535, 65536}) {
        SCOPED_TRACE(std::to_string(polls) + " polls");
        BothRules both;
        both.poll();
        both.draw([](Screen& s) { s.set_pixel(5, 5, 1); });
        // Polls with nothing drawn between leave the plain rule as one poll does.
        both.poll();
        for (int i = 1; i < polls; ++i) both.rule.polled(both.screen);
        both.draw([](Screen& s) { s.set_pixel(5, 5, 2); });
        both.draw([](Screen& s) { s.set_pixel(6, 5, 2); });
        both.rest();
    }
}

}  // namespace resting
}  // namespace
}  // namespace platform
