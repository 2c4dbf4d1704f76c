#pragma once
// UTF-8 as every part of the engine counts, cuts and steps through it. A character is a
// well-formed sequence (no overlong form, no surrogate, nothing past U+10FFFF); any other byte
// (a stray continuation, a lead cut short or followed by the wrong bytes, a byte that leads
// nothing) is a character of its own, one byte long, read as U+FFFD. So a broken byte never
// takes the character after it with it, and a cut never splits a character.
#include <cstddef>
#include <string_view>
#include <vector>

namespace engine::Utf8 {

struct Character {
    char32_t code = 0;     // U+FFFD for a broken byte
    std::size_t size = 0;  // bytes, 1 to 4 (0 only past the end)
};

// The character starting at byte `at` of `s`.
Character At(std::string_view s, std::size_t at);

// Number of characters in `s`.
std::size_t Count(std::string_view s);

// Byte offset after the first `chars` characters (the end of `s` when it has fewer).
std::size_t ByteOffset(std::string_view s, std::size_t chars);

// The first `chars` characters of `s`.
std::string_view Prefix(std::string_view s, std::size_t chars);

// Each character of `s` as its own bytes (views into `s`).
std::vector<std::string_view> Split(std::string_view s);

// The code points of `s`.
std::vector<char32_t> CodePoints(std::string_view s);

}  // namespace engine::Utf8
