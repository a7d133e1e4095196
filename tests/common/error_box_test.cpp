// The error box's layout and drawing on pictures of every size the window
// shows, its question between the game thread and the window, the Alt+Enter
// cycle and where the picture stands in each presentation: plain data, no
// window needed.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "platform/common/error_box.h"
#include "platform/runtime/font.h"
#include "platform/runtime/palette.h"
#include "platform/common/error_box_question.h"
#include "platform/common/picture_view.h"
#include "platform/common/presentation.h"

namespace {

using namespace platform;

constexpr std::uint8_t untouched = 42;

Picture blank(int width, int height) {
    return {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, untouched)};
}

ErrorReport report(const std::string& line) {
    return {illegal_function_call, "Unhandled Error #5", line + "\nIllegal function call\nContinue?"};
}

std::uint8_t at(const Picture& p, int x, int y) { return p.indexes[static_cast<std::size_t>(y) * p.width + x]; }

// True when `text` is printed at (x, y) in `colour`: every glyph pixel set.
bool printed(const Picture& p, int x, int y, const std::string& text, int colour) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto& rows = glyph(static_cast<std::uint8_t>(text[i]));
        for (int gy = 0; gy < glyph_size; ++gy)
            for (int gx = 0; gx < glyph_size; ++gx)
                if (((rows[gy] >> (glyph_size - 1 - gx)) & 1) &&
                    at(p, x + static_cast<int>(i) * glyph_size + gx, y + gy) != colour)
                    return false;
    }
    return true;
}

TEST(ErrorBox, DrawsTitleTextAndButtonsCentredInBothModes) {
    for (const auto& [width, height] : {std::pair{320, 200}, std::pair{640, 400}}) {
        Picture picture = blank(width, height);
        const ErrorBoxLayout box = draw_error_box(picture, report("Line: 159 (in main module)"));
        SCOPED_TRACE(width);
        EXPECT_EQ(box.frame.x * 2 + box.frame.width, width - (width - box.frame.width) % 2);
        EXPECT_EQ(box.frame.y * 2 + box.frame.height, height - (height - box.frame.height) % 2);
        EXPECT_TRUE(printed(picture, box.frame.x + box_text_inset, box.frame.y + box_title_text_down,
                            "Unhandled Error #5", box_title_text_colour));
        EXPECT_TRUE(printed(picture, box.text_x, box.text_y, "Line: 159 (in main module)", box_text_colour));
        EXPECT_TRUE(printed(picture, box.text_x, box.text_y + 2 * box_line_height, "Continue?", box_text_colour));
        EXPECT_EQ(at(picture, box.frame.x, box.frame.y), box_frame_colour);
        EXPECT_EQ(at(picture, box.frame.x + 1, box.frame.y + 1), box_title_colour);
        // Yes left of No, both inside the frame, same row; the picture around is untouched.
        EXPECT_LT(box.yes.x + box.yes.width, box.no.x);
        EXPECT_EQ(box.yes.y, box.no.y);
        EXPECT_LE(box.no.x + box.no.width, box.frame.x + box.frame.width);
        EXPECT_EQ(at(picture, box.frame.x - 1, box.frame.y), untouched);
        EXPECT_EQ(at(picture, 0, 0), untouched);
    }
}

TEST(ErrorBox, OverlongLinesAndTinyPicturesStayInBounds) {
    Picture picture = blank(320, 200);
    const ErrorBoxLayout box = draw_error_box(picture, report(std::string(500, 'W')));
    EXPECT_EQ(box.frame.x, box_margin);
    EXPECT_EQ(box.frame.width, 320 - 2 * box_margin);
    for (int y = 0; y < 200; ++y) EXPECT_EQ(at(picture, 0, y), untouched) << y;

    for (const auto& [width, height] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{40, 30}}) {
        Picture tiny = blank(width, height);
        draw_error_box(tiny, report("Line: 1 (in main module)"));
        EXPECT_EQ(tiny.indexes, blank(width, height).indexes);
    }
    Picture inconsistent{320, 200, {}};  // no pixels for its size
    draw_error_box(inconsistent, report("Line: 1 (in main module)"));
    EXPECT_TRUE(inconsistent.indexes.empty());
}

TEST(Presentation, AltEnterStepsThroughFiveStatesBackToTheWindow) {
    const Presentation order[] = {Presentation::window, Presentation::full_screen, Presentation::full_screen_smooth,
                                  Presentation::letterbox, Presentation::letterbox_smooth};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(next_presentation(order[i]), order[(i + 1) % 5]) << i;
    for (const Presentation p : order)
        EXPECT_EQ(smoothed(p), p == Presentation::full_screen_smooth || p == Presentation::letterbox_smooth);
}

TEST(Presentation, PlacesThePictureInEachPresentationAndFit) {
    struct Case {
        Presentation presentation;
        WindowFit fit;
        int view_width, view_height, picture_width, picture_height;
        Placement expected;
    };
    const Case cases[] = {
        // The desktop's window: all of it, whatever the player made of its shape.
        {Presentation::window, WindowFit::stretch, 700, 300, 320, 200, {0, 0, 700, 300}},
        // The page's window: the largest whole factor that fits, centred; never below one.
        {Presentation::window, WindowFit::whole_factor, 1000, 700, 320, 200, {20, 50, 960, 600}},
        {Presentation::window, WindowFit::whole_factor, 639, 399, 320, 200, {159, 99, 320, 200}},
        {Presentation::window, WindowFit::whole_factor, 200, 100, 320, 200, {-60, -50, 320, 200}},
        // Full screen stretches on both sides.
        {Presentation::full_screen, WindowFit::whole_factor, 1920, 1080, 320, 200, {0, 0, 1920, 1080}},
        {Presentation::full_screen_smooth, WindowFit::stretch, 1920, 1080, 640, 400, {0, 0, 1920, 1080}},
        // Letterbox keeps 8:5: bars at the sides on 16:9, above and below on 4:3.
        {Presentation::letterbox, WindowFit::stretch, 1920, 1080, 320, 200, {96, 0, 1728, 1080}},
        {Presentation::letterbox_smooth, WindowFit::whole_factor, 1024, 768, 640, 400, {0, 64, 1024, 640}},
        // Rounded to the nearest pixel: 200 x 333 / 320 = 208.125.
        {Presentation::letterbox, WindowFit::stretch, 333, 999, 320, 200, {0, 395, 333, 208}},
        // ... and up from a half: 200 x 321 / 320 = 200.625, 320 x 301 / 200 = 481.6.
        {Presentation::letterbox, WindowFit::stretch, 321, 999, 320, 200, {0, 399, 321, 201}},
        {Presentation::letterbox_smooth, WindowFit::stretch, 1000, 301, 320, 200, {259, 0, 482, 301}},
        // The smaller of the two whole factors: 3 across, 2 down.
        {Presentation::window, WindowFit::whole_factor, 1000, 450, 320, 200, {180, 25, 640, 400}},
        // A picture with no pixels stands nowhere.
        {Presentation::letterbox, WindowFit::stretch, 640, 400, 0, 200, {}},
        {Presentation::window, WindowFit::whole_factor, 640, 400, 320, 0, {}},
    };
    for (const Case& c : cases) {
        const Placement got = place_picture(c.presentation, c.fit, c.view_width, c.view_height, c.picture_width,
                                            c.picture_height);
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.presentation) << " in " << c.view_width << " x "
                                        << c.view_height);
        EXPECT_EQ(got.x, c.expected.x);
        EXPECT_EQ(got.y, c.expected.y);
        EXPECT_EQ(got.width, c.expected.width);
        EXPECT_EQ(got.height, c.expected.height);
    }
}

TEST(Presentation, ClicksFindThePicturePixelUnderThemAndNothingOutside) {
    const Placement letterbox{96, 0, 1728, 1080};  // 320 x 200 scaled by 5.4
    struct Case {
        int x, y;
        bool inside;
        int picture_x, picture_y;
    };
    const Case cases[] = {
        {96, 0, true, 0, 0},          {1823, 1079, true, 319, 199}, {960, 540, true, 160, 100},
        {95, 500, false, 0, 0},       {1824, 500, false, 0, 0},     {500, -1, false, 0, 0},
        {500, 1080, false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto at = picture_point(letterbox, c.x, c.y, 320, 200);
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        ASSERT_EQ(at.has_value(), c.inside);
        if (!at) continue;
        EXPECT_EQ(at->x, c.picture_x);
        EXPECT_EQ(at->y, c.picture_y);
    }
    EXPECT_FALSE(picture_point(Placement{}, 0, 0, 320, 200).has_value());  // nothing presented yet
}

// The game thread's ask() waits until the window's thread answers it, by key
// or by a click on a button of the box as drawn; close() ends it with No.
TEST(ErrorBoxQuestionThreads, AnswersByKeyClickOrClosing) {
    constexpr auto patience = std::chrono::seconds(10);
    const auto asked = [](ErrorBoxQuestion& question) {
        return std::async(std::launch::async, [&question] { return question.ask(report("Line: 7 (in main module)")); });
    };
    const auto wait_until_up = [](ErrorBoxQuestion& question) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!question.up() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return question.up();
    };

    {  // Keys: only Y and N answer.
        ErrorBoxQuestion question;
        EXPECT_FALSE(question.up());
        auto answer = asked(question);
        ASSERT_TRUE(wait_until_up(question));
        question.answer_key('x');
        question.answer_key('\r');
        EXPECT_TRUE(question.up());  // still waiting for its answer
        question.answer_key('Y');
        ASSERT_EQ(answer.wait_for(patience), std::future_status::ready);
        EXPECT_TRUE(answer.get());
        EXPECT_FALSE(question.up());
        answer = asked(question);
        ASSERT_TRUE(wait_until_up(question));
        question.answer_key('n');
        ASSERT_EQ(answer.wait_for(patience), std::future_status::ready);
        EXPECT_FALSE(answer.get());
    }
    {  // Clicks: on the buttons of the box as drawn over the picture.
        ErrorBoxQuestion question;
        auto answer = asked(question);
        ASSERT_TRUE(wait_until_up(question));
        const ErrorBoxLayout box = error_box_layout(320, 200, report("Line: 7 (in main module)"));
        question.click(box.yes.x + 1, box.yes.y + 1);  // not drawn yet: no buttons to hit
        EXPECT_TRUE(question.up());
        Picture picture = blank(320, 200);
        ASSERT_TRUE(question.draw_over(picture));
        EXPECT_TRUE(question.shown());
        EXPECT_NE(picture.indexes, blank(320, 200).indexes);
        question.click(box.frame.x + 1, box.frame.y + 1);  // the title bar
        EXPECT_TRUE(question.up());
        question.click(box.no.x + box.no.width / 2, box.no.y + box.no.height / 2);
        ASSERT_EQ(answer.wait_for(patience), std::future_status::ready);
        EXPECT_FALSE(answer.get());
        Picture after = blank(320, 200);
        EXPECT_FALSE(question.draw_over(after));  // answered: the box is gone from the next picture
        EXPECT_EQ(after.indexes, blank(320, 200).indexes);
        // The next question's buttons count once it is drawn, not before.
        answer = asked(question);
        ASSERT_TRUE(wait_until_up(question));
        question.click(box.yes.x + 1, box.yes.y + 1);
        EXPECT_TRUE(question.up());
        question.draw_over(after);
        question.click(box.yes.x + 1, box.yes.y + 1);
        ASSERT_EQ(answer.wait_for(patience), std::future_status::ready);
        EXPECT_TRUE(answer.get());
    }
    {  // Closing: a waiting question ends with No, later ones at once.
        ErrorBoxQuestion question;
        auto answer = asked(question);
        ASSERT_TRUE(wait_until_up(question));
        question.close();
        ASSERT_EQ(answer.wait_for(patience), std::future_status::ready);
        EXPECT_FALSE(answer.get());
        auto late = asked(question);
        ASSERT_EQ(late.wait_for(patience), std::future_status::ready);
        EXPECT_FALSE(late.get());
    }
}

// The same question without blocking, as the page asks it on its only
// thread: pose() puts the box up, take_answer() gives nothing until the
// player answers, then the answer once, and the box goes.
TEST(ErrorBoxQuestion, PosedWithoutBlockingGivesTheAnswerOnce) {
    struct Case {
        const char* name;
        char key;       // the key pressed while the box is up (0: none)
        bool close;     // close() while the box is up
        bool expected;  // the answer taken
    };
    const Case cases[] = {
        {"Y", 'Y', false, true},
        {"n", 'n', false, false},
        {"closed", 0, true, false},
        {"closed after Y", 'y', true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorBoxQuestion question;
        ASSERT_TRUE(question.pose(report("Line: 7 (in main module)")));
        EXPECT_TRUE(question.up());
        EXPECT_EQ(question.take_answer(), std::nullopt);
        question.answer_key('x');  // not an answer
        EXPECT_EQ(question.take_answer(), std::nullopt);
        if (c.key != 0) question.answer_key(c.key);
        if (c.close) question.close();
        EXPECT_EQ(question.take_answer(), std::optional<bool>(c.expected));
        Picture after = blank(320, 200);
        EXPECT_FALSE(question.draw_over(after));  // the box is gone
        if (!c.close) {
            EXPECT_EQ(question.take_answer(), std::nullopt);  // given once
        }
    }
    ErrorBoxQuestion closed;
    closed.close();
    EXPECT_FALSE(closed.pose(report("Line: 7 (in main module)")));  // closed: No at once, nothing up
    EXPECT_FALSE(closed.up());
}

// The picture in view spares the upload of a picture already shown, and asks
// for new texture storage only when the size changes.
TEST(PictureInView, TellsWhatIsShownAndWhenTheSizeChanged) {
    PictureInView view;
    EXPECT_EQ(view.width(), 0);
    Picture picture = blank(320, 200);
    EXPECT_FALSE(view.shows(picture));
    EXPECT_TRUE(view.take(picture));
    EXPECT_TRUE(view.shows(picture));
    EXPECT_EQ(view.rgba()[0], default_palette_rgba()[untouched]);

    picture.indexes[320 * 199 + 319] = 4;
    EXPECT_FALSE(view.shows(picture));
    EXPECT_FALSE(view.take(picture));  // the same size: the texture is updated in place
    EXPECT_EQ(view.rgba()[320 * 199 + 319], default_palette_rgba()[4]);

    for (const auto& [width, height] : {std::pair{640, 400}, std::pair{640, 200}, std::pair{320, 200}}) {
        const Picture other = blank(width, height);
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        EXPECT_FALSE(view.shows(other));
        EXPECT_TRUE(view.take(other));
        EXPECT_EQ(view.width(), width);
        EXPECT_EQ(view.height(), height);
        EXPECT_EQ(view.changed_first_row(), 0);  // a new size: every row
        EXPECT_EQ(view.changed_rows(), height);
    }
}

// Only the band of rows that changed is converted and reported for upload,
// as a race pass changes only the road; the rest keeps its words.
TEST(PictureInView, ConvertsAndReportsOnlyTheRowsThatChanged) {
    PictureInView view;
    Picture picture = blank(320, 200);
    view.take(picture);
    struct Case {
        std::vector<std::pair<int, int>> changes;  // (x, y) painted colour 4
        int first_row;
        int rows;
    };
    const Case cases[] = {
        {{}, 0, 0},
        {{{0, 0}}, 0, 1},
        {{{319, 199}}, 199, 1},
        {{{5, 30}, {300, 51}}, 30, 22},
        {{{7, 51}, {8, 30}, {9, 40}}, 30, 22},
    };
    std::uint8_t colour = 4;
    for (const Case& c : cases) {
        for (const auto& [x, y] : c.changes) picture.indexes[static_cast<std::size_t>(y) * 320 + x] = colour;
        EXPECT_FALSE(view.take(picture));
        EXPECT_EQ(view.changed_first_row(), c.first_row);
        EXPECT_EQ(view.changed_rows(), c.rows);
        for (const auto& [x, y] : c.changes) EXPECT_EQ(view.rgba()[y * 320 + x], default_palette_rgba()[colour]);
        ++colour;  // the next case changes the same pixels again
    }
    // Every word stands for its pixel after all those partial conversions.
    for (std::size_t i = 0; i < picture.indexes.size(); ++i)
        ASSERT_EQ(view.rgba()[i], default_palette_rgba()[picture.indexes[i]]) << i;
}

}  // namespace
