// The screen: palette, text grid, lines and sprites.
#include "platform/screen.h"

#include <gtest/gtest.h>

#include "platform/palette.h"

namespace platform {
namespace {

TEST(Palette, FirstSixteen) {
    EXPECT_EQ(default_palette()[9], (Rgb{85, 85, 255}));
    EXPECT_EQ(default_palette()[6], (Rgb{170, 85, 0}));
}

TEST(Screen, GraphicsModeIsBlack) {
    Screen s;
    ASSERT_TRUE(s.set_mode(13));
    EXPECT_EQ(s.width(), 320);
    EXPECT_EQ(s.pixel(0, 0), 0);
}

}  // namespace
}  // namespace platform
