// How the engine reads UTF-8: every well-formed character whole, every broken byte a character
// of its own, and never a valid character taken along with a broken one.
#include "engine/core/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine;

namespace {
// The two lists run in parallel: entry i of `codes` is what entry i of `characters` decodes to,
// with U+FFFD for each broken byte.
struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> characters;  // as Split gives them
    std::vector<char32_t> codes;
};

// Some literals are cut in two because a hex escape takes in every hex digit after it: "\x80b"
// would be one escape, not a byte and the letter b.
const Case kCases[] = {
    {"empty", "", {}, {}},
    {"one to four bytes",
     "a\u00e9\u732b\U0001F431",
     {"a", "\u00e9", "\u732b", "\U0001F431"},
     {U'a', 0xE9, 0x732B, 0x1F431}},
    {"stray continuation between letters",
     "a\x80"
     "b",
     {"a", "\x80", "b"},
     {U'a', 0xFFFD, U'b'}},
    {"continuations after a whole character",
     "\u00e9\xBF\xBF",
     {"\u00e9", "\xBF", "\xBF"},
     {0xE9, 0xFFFD, 0xFFFD}},
    {"three-byte lead before an ASCII letter",
     "\xE3"
     "A\u732b",
     {"\xE3", "A", "\u732b"},
     {0xFFFD, U'A', 0x732B}},
    {"four-byte lead before a whole character", "\xF0\u732b", {"\xF0", "\u732b"}, {0xFFFD, 0x732B}},
    {"lead cut short at the end",
     "ab\xE3\x81",
     {"a", "b", "\xE3", "\x81"},
     {U'a', U'b', 0xFFFD, 0xFFFD}},
    {"overlong two bytes then a letter",
     "\xC0\xAF"
     "z",
     {"\xC0", "\xAF", "z"},
     {0xFFFD, 0xFFFD, U'z'}},
    {"overlong three bytes then a character",
     "\xE0\x80\xAF\u00e9",
     {"\xE0", "\x80", "\xAF", "\u00e9"},
     {0xFFFD, 0xFFFD, 0xFFFD, 0xE9}},
    {"surrogate then a letter",
     "\xED\xA0\x80"
     "q",
     {"\xED", "\xA0", "\x80", "q"},
     {0xFFFD, 0xFFFD, 0xFFFD, U'q'}},
    {"past U+10FFFF then a letter",
     "\xF4\x90\x80\x80"
     "q",
     {"\xF4", "\x90", "\x80", "\x80", "q"},
     {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD, U'q'}},
    {"bytes that lead nothing",
     "\xFF\xFE"
     "a",
     {"\xFF", "\xFE", "a"},
     {0xFFFD, 0xFFFD, U'a'}},
    {"highest code point", "\xF4\x8F\xBF\xBF", {"\xF4\x8F\xBF\xBF"}, {0x10FFFF}},
};
}  // namespace

// Each text goes through all the readers, so they must agree on where a character ends. For
// "ab\xE3\x81" Split gives four pieces, Count gives 4 and CodePoints ends in two U+FFFD, since the
// cut lead does not take its continuation along.
TEST(Utf8, SplitCountAndCodesAgreeOnEveryCase) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> split;
        for (std::string_view ch : Utf8::Split(c.text)) split.emplace_back(ch);
        EXPECT_EQ(split, c.characters);
        EXPECT_EQ(Utf8::CodePoints(c.text), c.codes);
        EXPECT_EQ(Utf8::Count(c.text), c.characters.size());
        // Cutting after each character gives exactly the characters before it.
        std::string before;
        // Starts at 0, the empty prefix, and includes the full count, so cuts between two broken
        // bytes are tried as well.
        for (std::size_t n = 0; n <= c.characters.size(); ++n) {
            EXPECT_EQ(Utf8::Prefix(c.text, n), before) << n;
            if (n < c.characters.size()) before += c.characters[n];
        }
        // A count beyond the last character gives the whole text back.
        EXPECT_EQ(Utf8::Prefix(c.text, c.characters.size() + 3), c.text) << "past the end";
        // The offset equal to the text's length is the end position, where At reports a character
        // of size 0.
        EXPECT_EQ(Utf8::At(c.text, c.text.size()).size, 0u) << "nothing past the end";
    }
}
