/*
 * Turns an Audio into a RIFF file and back, and measures how loud its samples are. Write emits a
 * fixed header and then the samples, while Read loads the whole file and walks its chunks until it
 * has a format and then data. Both build numbers from single bytes with shifts, so the file is
 * little-endian whatever the host.
 */
#pragma once
// 16-bit PCM WAV files: the sound tool writes them, tests read them back to check lengths and
// levels. Samples are floats in -1..1, channels interleaved.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace wav {

struct Audio {
    int rate = 48000;
    int channels = 1;
    std::vector<float> samples;

    // The sample count spans all channels, so 96000 samples in stereo at 48000 last 1 second.
    double seconds() const {
        return channels > 0 ? static_cast<double>(samples.size()) / channels / rate : 0;
    }
};

struct Levels {
    double peak = 0;  // largest |sample|
    double rms = 0;   // over all samples
};

// 0.5 gives about -6.02; silence gets -300 because log10(0) is minus infinity.
inline double ToDb(double linear) { return linear > 0 ? 20 * std::log10(linear) : -300; }

inline Levels Measure(const Audio& a) {
    Levels l;
    double sum = 0;
    for (float s : a.samples) {
        l.peak = std::max(l.peak, static_cast<double>(std::fabs(s)));
        sum += static_cast<double>(s) * s;
    }
    if (!a.samples.empty()) l.rms = std::sqrt(sum / static_cast<double>(a.samples.size()));
    return l;
}

namespace detail {
inline void Put16(std::ofstream& out, std::uint16_t v) {
    const char b[2] = {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
    out.write(b, 2);
}
inline void Put32(std::ofstream& out, std::uint32_t v) {
    Put16(out, static_cast<std::uint16_t>(v & 0xffff));
    Put16(out, static_cast<std::uint16_t>(v >> 16));
}
inline std::uint32_t Get32(const unsigned char* p) {
    // The top byte is widened first: as a plain int, a value of 128 or more shifted by 24 would
    // not fit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint16_t Get16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
}  // namespace detail

inline bool Write(const std::string& path, const Audio& a) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    const auto dataBytes = static_cast<std::uint32_t>(a.samples.size() * 2);
    out.write("RIFF", 4);
    // Counts what follows this field: 4 bytes of WAVE, 24 of format chunk and 8 of data header,
    // plus the samples.
    detail::Put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    detail::Put32(out, 16);
    detail::Put16(out, 1);  // PCM
    detail::Put16(out, static_cast<std::uint16_t>(a.channels));
    detail::Put32(out, static_cast<std::uint32_t>(a.rate));
    detail::Put32(out, static_cast<std::uint32_t>(a.rate * a.channels * 2));
    detail::Put16(out, static_cast<std::uint16_t>(a.channels * 2));
    detail::Put16(out, 16);
    out.write("data", 4);
    detail::Put32(out, dataBytes);
    for (float s : a.samples) {
        // Clamping comes first so the result fits 16 bits: 1.5 becomes 32767, and 0.5 gives
        // 16383.5, rounded away from zero to 16384.
        const long v = std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f);
        detail::Put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
    }
    return static_cast<bool>(out);
}

// Reads 16-bit PCM only; nullopt for anything else or a damaged file.
inline std::optional<Audio> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF" ||
        std::string(bytes.begin() + 8, bytes.begin() + 12) != "WAVE")
        return std::nullopt;
    Audio a;
    bool haveFormat = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(bytes.begin() + static_cast<long>(at),
                             bytes.begin() + static_cast<long>(at) + 4);
        const std::size_t size = detail::Get32(&bytes[at + 4]);
        const std::size_t body = at + 8;
        // A chunk claiming more bytes than remain ends the read, which keeps the indexing below in
        // bounds.
        if (body + size > bytes.size()) return std::nullopt;
        if (id == "fmt " && size >= 16) {
            if (detail::Get16(&bytes[body]) != 1 || detail::Get16(&bytes[body + 14]) != 16)
                return std::nullopt;
            a.channels = detail::Get16(&bytes[body + 2]);
            a.rate = static_cast<int>(detail::Get32(&bytes[body + 4]));
            // Until this is true, a data chunk is skipped like an unknown one.
            haveFormat = a.channels > 0 && a.rate > 0;
        } else if (id == "data" && haveFormat) {
            // An odd last byte is dropped. The signed cast below restores negatives: 0xC000 is
            // -16384, which becomes -0.5.
            a.samples.resize(size / 2);
            for (std::size_t i = 0; i < a.samples.size(); ++i)
                a.samples[i] =
                    static_cast<std::int16_t>(detail::Get16(&bytes[body + 2 * i])) / 32768.0f;
            return a;
        }
        // Chunks start at even offsets: a 5-byte body is followed by one pad byte, so the position
        // moves on by 14.
        at = body + size + (size & 1);
    }
    return std::nullopt;
}

}  // namespace wav
