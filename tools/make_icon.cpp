// Draws the program's icon and writes it as a Windows icon file with one image for each
// size the shell asks for (16 to 256 pixels): a rounded green tile lit from the upper
// left with a white play mark, drawn in code so that every size is sharp. Plain C++, no
// libraries: the Windows host's build runs it on the build machine. Run with the output
// path; the file is the same on every run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

struct Rgba {
    double r = 0, g = 0, b = 0, a = 0;
};

// Signed distance from (x, y) to a rounded square of half-side `half` and corner `radius`
// centred on the origin; negative inside.
double roundedSquare(double x, double y, double half, double radius)
{
    const double qx = std::fabs(x) - (half - radius);
    const double qy = std::fabs(y) - (half - radius);
    const double ox = std::max(qx, 0.0);
    const double oy = std::max(qy, 0.0);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0) - radius;
}

// Whether (x, y) lies inside the play mark: a triangle pointing right.
bool insidePlay(double x, double y)
{
    const double ax = -0.22, ay = -0.30, bx = -0.22, by = 0.30, cx = 0.32, cy = 0.0;
    const auto side = [](double px, double py, double x1, double y1, double x2, double y2) {
        return (x2 - x1) * (py - y1) - (y2 - y1) * (px - x1);
    };
    const double d1 = side(x, y, ax, ay, bx, by);
    const double d2 = side(x, y, bx, by, cx, cy);
    const double d3 = side(x, y, cx, cy, ax, ay);
    return (d1 <= 0 && d2 <= 0 && d3 <= 0) || (d1 >= 0 && d2 >= 0 && d3 >= 0);
}

// One point of the picture in coordinates from -0.5 to 0.5.
Rgba shade(double x, double y)
{
    Rgba out;
    if (roundedSquare(x, y, 0.47, 0.11) > 0)
        return out;
    // Deep green, lighter toward the upper left.
    const double light = std::clamp(1.0 - std::hypot(x + 0.35, y + 0.35) / 1.1, 0.0, 1.0);
    out.r = 0x0B + (0x46 - 0x0B) * light;
    out.g = 0x24 + (0xD8 - 0x24) * light;
    out.b = 0x19 + (0x89 - 0x19) * light;
    out.a = 255;
    if (insidePlay(x, y))
        out.r = out.g = out.b = 250;
    return out;
}

std::vector<std::uint8_t> drawBgra(int size)
{
    // 8 x 8 samples a pixel smooth the edges at every size.
    const int samples = 8;
    std::vector<std::uint8_t> pixels(std::size_t(size) * size * 4);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            Rgba sum;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    const double x = (px + (sx + 0.5) / samples) / size - 0.5;
                    const double y = (py + (sy + 0.5) / samples) / size - 0.5;
                    const Rgba c = shade(x, y);
                    sum.r += c.r * c.a;
                    sum.g += c.g * c.a;
                    sum.b += c.b * c.a;
                    sum.a += c.a;
                }
            }
            const double alpha = sum.a / (samples * samples);
            std::uint8_t* p = &pixels[(std::size_t(py) * size + px) * 4];
            if (sum.a > 0) {
                p[0] = std::uint8_t(std::lround(sum.b / sum.a));
                p[1] = std::uint8_t(std::lround(sum.g / sum.a));
                p[2] = std::uint8_t(std::lround(sum.r / sum.a));
            }
            p[3] = std::uint8_t(std::lround(alpha));
        }
    }
    return pixels;
}

void put16(std::vector<std::uint8_t>& out, unsigned value)
{
    out.push_back(std::uint8_t(value));
    out.push_back(std::uint8_t(value >> 8));
}

void put32(std::vector<std::uint8_t>& out, unsigned value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// One icon image: a 32-bit bottom-up bitmap of twice the height (colour, then mask).
std::vector<std::uint8_t> iconImage(int size)
{
    const std::vector<std::uint8_t> bgra = drawBgra(size);
    const int maskStride = ((size + 31) / 32) * 4;
    std::vector<std::uint8_t> out;
    put32(out, 40);
    put32(out, unsigned(size));
    put32(out, unsigned(size * 2));
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);
    put32(out, unsigned(size * size * 4 + maskStride * size));
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (int row = size - 1; row >= 0; --row)
        out.insert(out.end(), bgra.begin() + std::size_t(row) * size * 4, bgra.begin() + std::size_t(row + 1) * size * 4);
    for (int row = size - 1; row >= 0; --row) {
        std::vector<std::uint8_t> mask(std::size_t(maskStride), 0);
        for (int x = 0; x < size; ++x) {
            if (bgra[(std::size_t(row) * size + x) * 4 + 3] == 0)
                mask[std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
        }
        out.insert(out.end(), mask.begin(), mask.end());
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_icon OUTPUT.ico\n");
        return 2;
    }
    const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
    const int count = int(sizeof sizes / sizeof sizes[0]);
    std::vector<std::vector<std::uint8_t>> images;
    for (int size : sizes)
        images.push_back(iconImage(size));

    std::vector<std::uint8_t> file;
    put16(file, 0);
    put16(file, 1);
    put16(file, unsigned(count));
    unsigned offset = 6 + 16 * unsigned(count);
    for (int i = 0; i < count; ++i) {
        // A size of 256 is written as 0.
        file.push_back(std::uint8_t(sizes[i] & 0xff));
        file.push_back(std::uint8_t(sizes[i] & 0xff));
        file.push_back(0);
        file.push_back(0);
        put16(file, 1);
        put16(file, 32);
        put32(file, unsigned(images[std::size_t(i)].size()));
        put32(file, offset);
        offset += unsigned(images[std::size_t(i)].size());
    }
    for (const auto& image : images)
        file.insert(file.end(), image.begin(), image.end());

    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out)
        return 1;
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}
