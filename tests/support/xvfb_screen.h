#pragma once
// The X server's screen as Xvfb keeps it in its frame-buffer file (VirtualDisplay with a
// frame-buffer folder writes it there as Xvfb_screen0), for tests that look at a real window.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const std::uint32_t header = Be32(d, 0), bitsPerPixel = Be32(d, 44), bytesPerLine = Be32(d, 48),
                        colours = Be32(d, 76), byteOrder = Be32(d, 28);
    f.width = static_cast<int>(Be32(d, 16));
    f.height = static_cast<int>(Be32(d, 20));
    const std::size_t start = header + colours * 12;
    if (bitsPerPixel != 32 || d.size() < start + std::size_t(bytesPerLine) * f.height) return {};
    f.px.resize(std::size_t(f.width) * f.height);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const unsigned char* p = &d[start + std::size_t(y) * bytesPerLine + x * 4];
            f.px[std::size_t(y) * f.width + x] = byteOrder == 0 ? (p[2] << 16) | (p[1] << 8) | p[0]
                                                                : (p[1] << 16) | (p[2] << 8) | p[3];
        }
    return f;
}

// The screen file mapped where Xvfb draws it, read in place: a look at a few pixels costs
// microseconds, so a test can look between two frames of a fast game even in a slow sanitised
// build, where copying and converting the whole screen takes longer than a frame.
class XvfbScreenView {
  public:
    explicit XvfbScreenView(const std::filesystem::path& file) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size >= 100) {
            void* m =
                ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
            if (m != MAP_FAILED) {
                _data = static_cast<const unsigned char*>(m);
                _size = static_cast<std::size_t>(st.st_size);
            }
        }
        ::close(fd);
        if (!_data) return;
        const std::uint32_t header = Be(0), bitsPerPixel = Be(44), colours = Be(76);
        _bytesPerLine = Be(48);
        _littleEndian = Be(28) == 0;
        _start = std::size_t(header) + std::size_t(colours) * 12;
        const int w = static_cast<int>(Be(16)), h = static_cast<int>(Be(20));
        if (bitsPerPixel == 32 && _size >= _start + std::size_t(_bytesPerLine) * h) {
            _width = w;
            _height = h;
        }
    }
    ~XvfbScreenView() {
        if (_data) ::munmap(const_cast<unsigned char*>(_data), _size);
    }
    XvfbScreenView(const XvfbScreenView&) = delete;
    XvfbScreenView& operator=(const XvfbScreenView&) = delete;

    int width() const { return _width; }  // 0 when the file cannot be read
    int height() const { return _height; }
    std::uint32_t Pixel(int x, int y) const {  // 0x00RRGGBB
        const unsigned char* p = _data + _start + std::size_t(y) * _bytesPerLine + x * 4;
        return _littleEndian ? (p[2] << 16) | (p[1] << 8) | p[0]
                             : (p[1] << 16) | (p[2] << 8) | p[3];
    }

  private:
    std::uint32_t Be(std::size_t at) const {
        const unsigned char* d = _data + at;
        return (std::uint32_t(d[0]) << 24) | (d[1] << 16) | (d[2] << 8) | d[3];
    }
    const unsigned char* _data = nullptr;
    std::size_t _size = 0, _start = 0;
    std::uint32_t _bytesPerLine = 0;
    bool _littleEndian = true;
    int _width = 0, _height = 0;
};
