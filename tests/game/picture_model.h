// The pictures as the player should see them: the four sprites, pictures of
// screen rows built by exclusive-or puts, and how two pictures differ.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime/screen.h"

namespace racer_test {

using platform::Screen;

// The palette's colours as the scenery tests name them.
namespace colour {
inline constexpr std::uint8_t black = 0, blue = 1, grass = 2, cyan = 3, red = 4, sky = 9, white = 15;
}  // namespace colour

inline constexpr int image_width = 10;
inline constexpr int image_height = 5;
using Image = std::array<std::array<std::uint8_t, image_width>, image_height>;

inline constexpr std::uint8_t red_body = 4;
inline constexpr std::uint8_t green_body = 2;
inline constexpr std::uint8_t blue_body = 1;

// The tree drawn 5 x 5 and captured 10 x 5 (right half colour 0).
Image tree_image();
// A car in its body colour with light-grey wheels.
Image car_image(std::uint8_t body);
// The sprite store a capture of `image` must leave: width x 8, height, then the
// colours byte by byte, the rest of the 51 words zero.
platform::SpriteStore expected_store(const Image& image);

// A picture of `width` x rows colour indexes, row by row.
struct Picture {
    int width = 0;
    int top = 0;  // screen row of the first picture row
    std::vector<std::uint8_t> pixels;
    std::uint8_t& at(int x, int y) { return pixels[static_cast<std::size_t>((y - top) * width + x)]; }
};
// Combines `image` into the picture at (x, y) by exclusive-or, as the game's puts do.
void put_image(Picture& picture, int x, int y, const Image& image);
// The screen rows `top` to `bottom` as a Picture.
Picture screen_rows(const Screen& screen, int top, int bottom);
// Where two pictures first differ, as text, or empty when they are equal.
std::string first_difference(const Picture& expected, const Picture& actual);

// A whole black screen as a Picture.
Picture black_screen();
// Rows `top` to `bottom` of a whole-screen picture.
Picture picture_rows(const Picture& picture, int top, int bottom);
// A checksum of a picture's pixels (FNV-1a, 32 bits), to compare a large
// picture with one recorded once as a literal.
std::uint32_t picture_checksum(const Picture& picture);

}  // namespace racer_test
