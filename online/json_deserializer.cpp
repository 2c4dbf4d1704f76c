/*
 * Splits the text of one JSON array into its top-level elements, each returned as a string rather
 * than a typed value. A parser made for the call checks for the opening bracket, then alternates
 * between classifying the next token and copying one element up to its comma or the closing
 * bracket. Nested objects and arrays stay whole as text, strings keep their quotes, and escapes
 * are decoded on the way. Input that ends early yields what was read so far; only a missing
 * opening bracket throws.
 */
#include "online/json_deserializer.h"

#include <cctype>
#include <cstdint>

namespace Utils {

namespace {
using TOKEN = JsonDeserializer::Parser::TOKEN;

// EOF is ruled out before the cast, which would turn it into an ordinary byte value.
bool IsSpace(int c) { return c != EOF && std::isspace(static_cast<unsigned char>(c)); }

int HexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An element's text being built. "\u" escapes name UTF-16 units; a surrogate pair becomes one
// UTF-8 character, and a lone half the replacement character.
class ElementText {
  public:
    void Append(char c) {
        Flush();
        _text.push_back(c);
    }
    // A high half is held back until the next unit shows whether it pairs up. For D83D then DE00
    // the sum is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Two high halves in a row give one
    // replacement character, and the second half goes on waiting.
    void AppendUnit(char32_t unit) {
        if (_high && unit >= 0xDC00 && unit <= 0xDFFF) {
            AppendCode(0x10000 + ((_high - 0xD800) << 10) + (unit - 0xDC00));
            _high = 0;
            return;
        }
        Flush();
        if (unit >= 0xD800 && unit <= 0xDBFF)
            _high = unit;
        else
            AppendCode(unit >= 0xDC00 && unit <= 0xDFFF ? kReplacement : unit);
    }
    std::string Take() {
        // A high half at the very end has no later append to flush it, so it is settled here.
        Flush();
        return std::move(_text);
    }

  private:
    static constexpr char32_t kReplacement = 0xFFFD;

    void Flush() {
        if (_high) AppendCode(kReplacement);
        _high = 0;
    }
    // Encodes by size into one to four bytes: six bits go in each trailing byte and the rest in
    // the lead byte. U+00E9 becomes C3 A9.
    void AppendCode(char32_t code) {
        if (code < 0x80) {
            _text.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            _text.push_back(static_cast<char>(0xC0 | (code >> 6)));
            _text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            _text.push_back(static_cast<char>(0xE0 | (code >> 12)));
            _text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            _text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            _text.push_back(static_cast<char>(0xF0 | (code >> 18)));
            _text.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            _text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            _text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }

    std::string _text;
    char32_t _high = 0;  // a high surrogate waiting for its low half
};
}  // namespace

std::vector<std::string> JsonDeserializer::Parser::ParseList(std::string_view text) {
    // The parser (and its reader) lives only for this call, whether it returns or throws.
    Parser parser(text);
    return parser.ParseValue();
}

std::vector<std::string> JsonDeserializer::Parser::ParseValue() {
    // NextToken leaves the bracket unread, which is why ParseArray starts by skipping it. Empty or
    // blank text also ends up here and throws.
    if (NextToken() != TOKEN::SQUARED_OPEN) throw JsonDecodeException("ParseList must list.");
    return ParseArray();
}

std::vector<std::string> JsonDeserializer::Parser::ParseArray() {
    NextChar();  // the "["
    std::vector<std::string> list;
    while (PeekChar() != EOF) {
        switch (const TOKEN token = NextToken()) {
            case TOKEN::NONE:  // only white space was left: the list so far
            case TOKEN::SQUARED_CLOSE:
                return list;
            // The comma after an element is consumed with that element, so this case meets only
            // leading or repeated commas. They add nothing: "[1,,2]" gives two elements.
            case TOKEN::COMMA:
                break;
            default:
                list.push_back(ParseListElement(token));
                if (_arrayClosed) return list;
                break;
        }
    }
    return list;
}

// Copies characters until a comma or closing bracket outside strings and nesting. In
// [{"a":[1,2]},3] the inner comma is met at brace depth 1 and bracket depth 1, so it is copied;
// the one after the brace ends the element. White space before the ending comma is kept, so "[1 ,
// 2]" gives "1 " and "2".
std::string JsonDeserializer::Parser::ParseListElement(TOKEN token) {
    ElementText text;
    int braceDepth = 0;
    int bracketDepth = 0;
    if (token == TOKEN::CURLY_OPEN || token == TOKEN::SQUARED_OPEN) {
        text.Append(static_cast<char>(NextChar()));
        (token == TOKEN::CURLY_OPEN ? braceDepth : bracketDepth) = 1;
    } else {
        // A scalar: its word (true, false, null...) was taken already; a string or number
        // starts at the next character.
        for (char c : _word) text.Append(c);
    }
    bool inString = false;
    for (int c = NextChar(); c != EOF; c = NextChar()) {
        switch (c) {
            case '"':
                // Escaped quotes are handled in the backslash case and never reach this toggle, so
                // they don't end the string.
                inString = !inString;
                text.Append('"');
                break;
            case ',':
                if (!inString && braceDepth == 0 && bracketDepth == 0) return text.Take();
                text.Append(',');
                break;
            case '{':
            case '[':
                text.Append(static_cast<char>(c));
                if (!inString) ++(c == '{' ? braceDepth : bracketDepth);
                break;
            case '}':
                text.Append('}');
                if (!inString) --braceDepth;
                break;
            case ']':
                if (!inString && bracketDepth == 0) {
                    // This bracket belongs to the list and has now been read, so the flag tells
                    // ParseArray to stop; otherwise it would go on into whatever follows the list.
                    _arrayClosed = true;
                    return text.Take();
                }
                if (!inString) --bracketDepth;
                text.Append(']');
                break;
            case '\\': {
                const int e = NextChar();
                switch (e) {
                    case EOF:
                        return text.Take();
                    case '"':
                    case '/':
                    case '\\':
                        text.Append(static_cast<char>(e));
                        break;
                    case 'b':
                        text.Append('\b');
                        break;
                    case 'f':
                        text.Append('\f');
                        break;
                    case 'n':
                        text.Append('\n');
                        break;
                    case 'r':
                        text.Append('\r');
                        break;
                    case 't':
                        text.Append('\t');
                        break;
                    case 'u': {
                        std::int32_t unit = 0;
                        bool hex = true;
                        for (int i = 0; i < 4; ++i) {
                            const int h = NextChar();
                            if (h == EOF) return text.Take();
                            const int v = HexValue(h);
                            hex = hex && v >= 0;
                            // A bad digit counts as zero and reading goes on, so all four
                            // characters are consumed either way.
                            unit = unit * 16 + (v >= 0 ? v : 0);
                        }
                        // Four characters that are not all hex digits decode to nothing.
                        if (hex) text.AppendUnit(static_cast<char32_t>(unit));
                        break;
                    }
                    // An unknown escape drops both the backslash and the character after it.
                    default:
                        break;
                }
                break;
            }
            default:
                text.Append(static_cast<char>(c));
                break;
        }
    }
    return text.Take();
}

JsonDeserializer::Parser::TOKEN JsonDeserializer::Parser::NextToken() {
    // A word left from the previous element would be put in front of the next one: "[true,1]"
    // would give "true1" second.
    _word.clear();
    EatWhitespace();
    const int c = PeekChar();
    switch (c) {
        case EOF:
            return TOKEN::NONE;
        // Opening brackets and the first character of strings and numbers are only peeked at,
        // because the caller reads them itself; closing brackets and commas are consumed here.
        case '{':
            return TOKEN::CURLY_OPEN;
        case '[':
            return TOKEN::SQUARED_OPEN;
        case '}':
            NextChar();
            return TOKEN::CURLY_CLOSE;
        case ']':
            NextChar();
            return TOKEN::SQUARED_CLOSE;
        case ',':
            NextChar();
            return TOKEN::COMMA;
        case '"':
        case '-':
        case ':':
            return TOKEN::OTHER;
        default:
            if (c >= '0' && c <= '9') return TOKEN::OTHER;
            _word = NextWord();
            // Both results take the same path in ParseArray, so a null becomes the text null
            // without quotes, unlike the string "null".
            return _word == "null" ? TOKEN::NULL_ : TOKEN::OTHER;
    }
}

std::string JsonDeserializer::Parser::NextWord() {
    std::string word;
    // The break character stays unread, so ParseListElement still sees what follows the word.
    while (PeekChar() != EOF && !IsWordBreak(PeekChar()))
        word.push_back(static_cast<char>(NextChar()));
    return word;
}

int JsonDeserializer::Parser::NextChar() { return json.get(); }

int JsonDeserializer::Parser::PeekChar() { return json.peek(); }

void JsonDeserializer::Parser::EatWhitespace() {
    while (IsSpace(PeekChar())) NextChar();
}

bool JsonDeserializer::Parser::IsWordBreak(int c) {
    return IsSpace(c) ||
           (c != EOF && WORD_BREAK.find(static_cast<char>(c)) != std::string_view::npos);
}

}  // namespace Utils
