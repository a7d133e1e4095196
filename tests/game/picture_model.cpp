// The pictures as the player should see them, and their comparison.
#include "tests/game/picture_model.h"

#include <sstream>

namespace racer_test {

// ---- Pictures -------------------------------------------------------------------

Image tree_image() {
    Image image{};
    // The 5 x 5 tree fills the top-left corner of the 10 x 5 image; columns 5 to 9 keep the zeros
    // of the value-initialised image.
    const std::uint8_t tree[5][5] = {
        {0, 2, 2, 2, 0}, {2, 2, 2, 2, 2}, {0, 2, 2, 2, 0}, {0, 0, 6, 0, 0}, {0, 6, 6, 6, 0},
    };
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) image[y][x] = tree[y][x];
    return image;
}

Image car_image(std::uint8_t body) {
    const std::uint8_t B = body;
    return {{
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, B, B, B, B, B, B, 0, 0},
        {0, B, B, B, B, B, B, B, B, 0},
        {0, B, B, B, B, B, B, B, B, 0},
        {0, 0, 7, 0, 0, 0, 0, 7, 0, 0},
    }};
}

platform::SpriteStore expected_store(const Image& image) {
    platform::SpriteStore store{};
    // The header is width times 8 and then height, each followed by a zero high byte. For 10 x 5
    // that gives 80, 0, 5, 0 and then the 50 colour bytes, 54 bytes in all.
    std::vector<std::uint8_t> bytes = {image_width * 8, 0, image_height, 0};
    for (const auto& row : image) bytes.insert(bytes.end(), row.begin(), row.end());
    // Packs the bytes little-endian: an even index fills the low byte and an odd index the high
    // byte. So 80 and 0 make word 0 equal to 80, and the 54 bytes fill words 0 to 26.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        store[i / 2] = static_cast<std::uint16_t>(store[i / 2] | (bytes[i] << (i % 2 == 0 ? 0 : 8)));
    return store;
}

void put_image(Picture& picture, int x, int y, const Image& image) {
    // Putting the same image twice at the same place restores the picture, and colour 0 leaves a
    // pixel unchanged. x and y are screen coordinates, so the image must lie within the picture's
    // rows.
    for (int row = 0; row < image_height; ++row)
        for (int col = 0; col < image_width; ++col) picture.at(x + col, y + row) ^= image[row][col];
}

Picture screen_rows(const Screen& screen, int top, int bottom) {
    const auto begin = screen.pixels().begin();
    // Copies rows top to bottom inclusive, hence bottom + 1 as the end; rows 30 to 50 give 21
    // rows.
    return {screen.width(), top,
            std::vector<std::uint8_t>(begin + static_cast<std::ptrdiff_t>(top) * screen.width(),
                                      begin + static_cast<std::ptrdiff_t>(bottom + 1) * screen.width())};
}

std::string first_difference(const Picture& expected, const Picture& actual) {
    // Checked first so that both vectors can be indexed up to the same size; widths and tops are
    // not compared.
    if (expected.pixels.size() != actual.pixels.size()) return "pictures of different sizes";
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
        if (expected.pixels[i] != actual.pixels[i]) {
            std::ostringstream out;
            // Reports screen coordinates: with width 10 and top 30, index 25 is pixel (5, 32).
            out << "pixel (" << i % expected.width << ", " << expected.top + static_cast<int>(i / expected.width)
                << ") is " << int{actual.pixels[i]} << ", expected " << int{expected.pixels[i]};
            return out.str();
        }
    }
    // Empty means equal; callers test the result with empty().
    return {};
}

// ---- Whole pictures -------------------------------------------------------------------

Picture black_screen() {
    constexpr int width = platform::screen_width;
    constexpr int height = platform::screen_height;
    // top is 0, so screen rows and picture rows coincide for at() and picture_rows.
    return {width, 0, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height), 0)};
}

Picture picture_rows(const Picture& picture, int top, int bottom) {
    // top and bottom are screen rows and are offset by picture.top; both must lie within the
    // picture.
    const auto begin = picture.pixels.begin() + static_cast<std::ptrdiff_t>(top - picture.top) * picture.width;
    return {picture.width, top,
            std::vector<std::uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(bottom - top + 1) * picture.width)};
}

std::uint32_t picture_checksum(const Picture& picture) {
    constexpr std::uint32_t fnv_offset = 2'166'136'261u;
    constexpr std::uint32_t fnv_prime = 16'777'619u;
    std::uint32_t hash = fnv_offset;
    // FNV-1a: xor in each pixel, then multiply, wrapping modulo 2^32. The order of the pixels
    // matters, while width and top are not hashed.
    for (const std::uint8_t p : picture.pixels) hash = (hash ^ p) * fnv_prime;
    return hash;
}

}  // namespace racer_test
