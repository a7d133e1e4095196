// The game's icon, drawn at build time from the game itself: the blue car as
// start_game captures it (run on the headless machine), in the default
// palette, scaled up nearest neighbour and centred on a transparent square.
//   racer_icon OUT_DIR SIZE...
// writes OUT_DIR/racer-SIZE.png (SIZE x SIZE) for each SIZE, and
// OUT_DIR/racer.svg, the same picture with one square per pixel.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/headless/headless_machine.h"
#include "platform/runtime/palette.h"
#include "platform/runtime/runtime.h"

namespace {

using namespace platform;

// The sprite's colour 0 is what shows the road through the car: transparent.
constexpr std::uint8_t see_through = 0;
// Long enough for start_game to capture its pictures; the race after them
// only has to run until the machine ends it.
constexpr std::int64_t idle_run = microseconds_per_second;
constexpr int largest_size = 1024;

// The car's own pixels: the captured sprite cut down to its non-transparent box.
struct Car {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indexes;  // row by row from the top
    std::uint8_t at(int x, int y) const { return indexes[static_cast<std::size_t>(y * width + x)]; }
};

Car captured_blue_car() {
    HeadlessMachine machine;
    Runtime runtime(machine);
    reset_program_state();
    machine.set_idle_limit(idle_run);
    run_game(runtime, start_game);

    const SpriteStore& store = sprite_set.blue_car;
    const int width = store[0] / sprite_width_scale;
    const int height = store[1];
    const auto byte = [&store](int i) {
        const std::uint16_t word = store[static_cast<std::size_t>(i / 2)];
        return static_cast<std::uint8_t>(i % 2 == 0 ? word & 0xFF : word >> 8);
    };
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (byte(sprite_header_bytes + y * width + x) != see_through) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    Car car;
    if (right < 0) return car;
    car.width = right - left + 1;
    car.height = bottom - top + 1;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) car.indexes.push_back(byte(sprite_header_bytes + y * width + x));
    return car;
}

// The car on a size x size square: each car pixel a block of scale x scale,
// the whole centred; see_through everywhere else.
std::vector<std::uint8_t> icon_pixels(const Car& car, int size) {
    const int scale = std::max(1, std::min(size / car.width, size / car.height));
    const int x0 = (size - car.width * scale) / 2;
    const int y0 = (size - car.height * scale) / 2;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size * size), see_through);
    for (int y = 0; y < car.height * scale; ++y)
        for (int x = 0; x < car.width * scale; ++x)
            pixels[static_cast<std::size_t>((y0 + y) * size + x0 + x)] = car.at(x / scale, y / scale);
    return pixels;
}

// ---- PNG: 8-bit indexed colour in the game's palette, index 0 transparent,
// the image data in stored (uncompressed) deflate blocks.

using Bytes = std::vector<std::uint8_t>;

void put_u32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t crc32(const Bytes& data, std::size_t from) {
    constexpr std::uint32_t polynomial = 0xEDB88320u;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = from; i < data.size(); ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (polynomial & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

std::uint32_t adler32(const Bytes& data) {
    constexpr std::uint32_t modulus = 65521;
    std::uint32_t a = 1, b = 0;
    for (const std::uint8_t byte : data) {
        a = (a + byte) % modulus;
        b = (b + a) % modulus;
    }
    return (b << 16) | a;
}

void put_chunk(Bytes& png, const char* type, const Bytes& data) {
    put_u32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put_u32(png, crc32(png, start));
}

Bytes zlib_stored(const Bytes& raw) {
    constexpr std::uint8_t zlib_header[] = {0x78, 0x01};  // deflate, 32 KB window, no dictionary
    constexpr std::size_t max_block = 0xFFFF;
    Bytes out(std::begin(zlib_header), std::end(zlib_header));
    std::size_t at = 0;
    do {
        const std::size_t length = std::min(max_block, raw.size() - at);
        const bool last = at + length == raw.size();
        out.push_back(last ? 1 : 0);  // BFINAL, BTYPE 00 (stored)
        out.push_back(static_cast<std::uint8_t>(length));
        out.push_back(static_cast<std::uint8_t>(length >> 8));
        out.push_back(static_cast<std::uint8_t>(~length));
        out.push_back(static_cast<std::uint8_t>(~length >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                   raw.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < raw.size());
    put_u32(out, adler32(raw));
    return out;
}

Bytes png_file(const std::vector<std::uint8_t>& pixels, int size) {
    constexpr std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    constexpr std::uint8_t bit_depth = 8;
    constexpr std::uint8_t indexed_colour = 3;
    constexpr std::uint8_t no_filter = 0;
    Bytes png(std::begin(signature), std::end(signature));

    Bytes header;
    put_u32(header, static_cast<std::uint32_t>(size));
    put_u32(header, static_cast<std::uint32_t>(size));
    header.insert(header.end(), {bit_depth, indexed_colour, 0, 0, 0});  // deflate, adaptive filters, no interlace
    put_chunk(png, "IHDR", header);

    const int colours = *std::max_element(pixels.begin(), pixels.end()) + 1;
    Bytes palette;
    for (int i = 0; i < colours; ++i) {
        const Rgb c = default_palette()[static_cast<std::size_t>(i)];
        palette.insert(palette.end(), {c.red, c.green, c.blue});
    }
    put_chunk(png, "PLTE", palette);
    put_chunk(png, "tRNS", Bytes{0});  // entry 0 clear; the rest opaque

    Bytes raw;
    for (int y = 0; y < size; ++y) {
        raw.push_back(no_filter);
        raw.insert(raw.end(), pixels.begin() + y * size, pixels.begin() + (y + 1) * size);
    }
    put_chunk(png, "IDAT", zlib_stored(raw));
    put_chunk(png, "IEND", {});
    return png;
}

// The car in SVG: a square view of the car's width, one crisp square per pixel.
std::string svg_file(const Car& car) {
    const int side = std::max(car.width, car.height);
    const int x0 = (side - car.width) / 2;
    const int y0 = (side - car.height) / 2;
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 " +
                      std::to_string(side) + " " + std::to_string(side) + "\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < car.height; ++y)
        for (int x = 0; x < car.width; ++x) {
            const std::uint8_t index = car.at(x, y);
            if (index == see_through) continue;
            const Rgb c = default_palette()[index];
            char colour[8];
            std::snprintf(colour, sizeof colour, "#%02x%02x%02x", c.red, c.green, c.blue);
            svg += "  <rect x=\"" + std::to_string(x0 + x) + "\" y=\"" + std::to_string(y0 + y) +
                   "\" width=\"1\" height=\"1\" fill=\"" + colour + "\"/>\n";
        }
    svg += "</svg>\n";
    return svg;
}

bool write_file(const std::string& path, const char* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(data, static_cast<std::streamsize>(size));
    if (!out) std::fprintf(stderr, "racer_icon: cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: racer_icon OUT_DIR SIZE...\n", stderr);
        return 2;
    }
    const Car car = captured_blue_car();
    if (car.indexes.empty()) {
        std::fputs("racer_icon: the game captured no blue car\n", stderr);
        return 1;
    }
    const std::string dir = argv[1];
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size < std::max(car.width, car.height) || size > largest_size) {
            std::fprintf(stderr, "racer_icon: bad size %s\n", argv[i]);
            return 2;
        }
        const Bytes png = png_file(icon_pixels(car, size), size);
        if (!write_file(dir + "/racer-" + std::to_string(size) + ".png", reinterpret_cast<const char*>(png.data()), png.size()))
            return 1;
    }
    const std::string svg = svg_file(car);
    return write_file(dir + "/racer.svg", svg.data(), svg.size()) ? 0 : 1;
}
