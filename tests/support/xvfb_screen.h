#pragma once
// The X server's screen as Xvfb keeps it in its frame-buffer file (VirtualDisplay with a
// frame-buffer folder writes it there as Xvfb_screen0), for tests that look at a real window.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

struct XvfbScreen {
    int width = 0, height = 0;
    std::vector<std::uint32_t> px;  // 0x00RRGGBB
    bool Black(int x, int y) const { return (px[y * width + x] & 0xF0F0F0) == 0; }
};

inline std::uint32_t Be32(const std::vector<unsigned char>& d, std::size_t at) {
    return (std::uint32_t(d[at]) << 24) | (d[at + 1] << 16) | (d[at + 2] << 8) | d[at + 3];
}

// The screen in the file (XWD: big-endian header, colour map, then 32-bit pixels); empty when
// it cannot be read.
inline XvfbScreen ReadXwd(const std::filesystem::path& file) {
    // In one read: the file is megabytes, and a test may look many times a second.
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    std::vector<unsigned char> d(in ? static_cast<std::size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(d.data()), static_cast<std::streamsize>(d.size()));
    XvfbScreen f;
    if (d.size() < 100) return f;
    const std::uint32_t header = Be32(d, 0), bitsPerPixel = Be32(d, 44),
                        bytesPerLine = Be32(d, 48), colours = Be32(d, 76),
                        byteOrder = Be32(d, 28);
    f.width = static_cast<int>(Be32(d, 16));
    f.height = static_cast<int>(Be32(d, 20));
    const std::size_t start = header + colours * 12;
    if (bitsPerPixel != 32 || d.size() < start + std::size_t(bytesPerLine) * f.height) return {};
    f.px.resize(std::size_t(f.width) * f.height);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const unsigned char* p = &d[start + std::size_t(y) * bytesPerLine + x * 4];
            f.px[std::size_t(y) * f.width + x] =
                byteOrder == 0 ? (p[2] << 16) | (p[1] << 8) | p[0] : (p[1] << 16) | (p[2] << 8) | p[3];
        }
    return f;
}

