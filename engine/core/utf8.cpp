/*
 * Decodes UTF-8 one character at a time and builds counting, cutting and splitting on that. At
 * holds all the validation; the other functions step through the string by the size it returns, so
 * they agree on where characters begin. Inside the string that size is at least 1, which is what
 * ends their loops.
 */
#include "engine/core/utf8.h"

namespace engine::Utf8 {

namespace {
constexpr Character kBroken{0xFFFD, 1};
bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

Character At(std::string_view s, std::size_t at) {
    if (at >= s.size()) return {};
    const auto lead = static_cast<unsigned char>(s[at]);
    if (lead < 0x80) return {lead, 1};
    std::size_t size;
    // least is the smallest code point that needs this many bytes; anything below it is an
    // overlong form, such as C0 80, which decodes to 0 but takes two bytes.
    char32_t code, least;
    if ((lead & 0xE0) == 0xC0) {
        size = 2, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        size = 3, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        size = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return kBroken;
    }
    if (s.size() - at < size) return kBroken;
    for (std::size_t k = 1; k < size; ++k) {
        const auto c = static_cast<unsigned char>(s[at + k]);
        if (!Continuation(c)) return kBroken;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        code = (code << 6) | (c & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return kBroken;
    return {code, size};
}

std::size_t Count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t at = 0; at < s.size(); at += At(s, at).size) ++n;
    return n;
}

std::size_t ByteOffset(std::string_view s, std::size_t chars) {
    std::size_t at = 0;
    for (; chars > 0 && at < s.size(); --chars) at += At(s, at).size;
    return at;
}

std::string_view Prefix(std::string_view s, std::size_t chars) {
    return s.substr(0, ByteOffset(s, chars));
}

std::vector<std::string_view> Split(std::string_view s) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t size = At(s, at).size;
        out.push_back(s.substr(at, size));
        at += size;
    }
    return out;
}

std::vector<char32_t> CodePoints(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t at = 0; at < s.size();) {
        const Character c = At(s, at);
        out.push_back(c.code);
        at += c.size;
    }
    return out;
}

}  // namespace engine::Utf8
