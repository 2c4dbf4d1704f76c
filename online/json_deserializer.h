#pragma once
// A small JSON list reader: cuts a top-level JSON array into its element texts and reads each
// into a record, checking fields marked NotNull. Records describe their fields for
// json_record.h's reader (which stands for the platform reader here).
//
// Unlike the rest of the game, these operations report failure by throwing JsonDecodeException
// (and nothing else); call them only where that is caught.
#include <exception>
#include <istream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "online/json_record.h"

namespace Utils {

// Field mark: the field must not be empty after reading.
struct NotNull {};

class JsonDecodeException : public std::runtime_error {
  public:
    explicit JsonDecodeException(const std::string& message, std::exception_ptr inner = nullptr)
        : std::runtime_error(message), _inner(std::move(inner)) {}
    // The error that caused this one, when there was one.
    std::exception_ptr innerException() const { return _inner; }

  private:
    std::exception_ptr _inner;
};

class JsonDeserializer {
  public:
    JsonDeserializer() = delete;

    // Splits a JSON array into element texts. Elements that are objects or arrays keep their
    // text (escapes decoded); white space before an element is skipped, white space after it
    // stays. A string, number, true, false or null element gives its own text. Anything after
    // the array's closing bracket, and a text that ends inside the array, end the list.
    class Parser {
      public:
        enum class TOKEN {
            NONE = 0,
            CURLY_OPEN = 1,
            CURLY_CLOSE = 2,
            SQUARED_OPEN = 3,
            SQUARED_CLOSE = 4,
            COMMA = 5,
            OTHER = 6,
            NULL_ = 7,  // "NULL" is a macro in C++
        };

        static constexpr std::string_view WORD_BREAK = "{}[],:\"";

        // Throws JsonDecodeException "ParseList must list." when the text is not an array.
        static std::vector<std::string> ParseList(std::string_view text);

      private:
        explicit Parser(std::string_view text) : json(std::string(text)) {}

        std::vector<std::string> ParseValue();
        std::vector<std::string> ParseArray();
        std::string ParseListElement(TOKEN token);
        TOKEN NextToken();
        std::string NextWord();
        int NextChar();  // the next character taken, or EOF
        int PeekChar();  // the next character left in place, or EOF
        void EatWhitespace();
        static bool IsWordBreak(int c);

        std::istringstream json;
        std::string _word;          // what the last NextToken took as a word
        bool _arrayClosed = false;  // an element ended at the array's closing bracket
    };

    // Every element of the array `json`, read by FromJSON with errorIfNull false, in order
    // (a null element gives an empty entry).
    template <JsonRecord::Record T>
    static std::vector<std::optional<T>> FromJsonArray(std::string_view json) {
        std::vector<std::optional<T>> list;
        for (const auto& element : Parser::ParseList(json))
            list.push_back(FromJSON<T>(element, false));
        return list;
    }

    // One record read from `json` and validated. Throws "failed to parse json." when the text
    // cannot be read as a T (carrying the reader's error), or is null while errorIfNull;
    // "<field> is null." for the first empty NotNull field. Empty for null otherwise.
    template <JsonRecord::Record T>
    static std::optional<T> FromJSON(std::string_view json, bool errorIfNull) {
        T record{};
        std::string why;
        switch (JsonRecord::Read(json, record, &why)) {
            case JsonRecord::ReadResult::Rejected:
                throw JsonDecodeException(kParseFailed,
                                          std::make_exception_ptr(std::invalid_argument(why)));
            case JsonRecord::ReadResult::Null:
                if (errorIfNull) throw JsonDecodeException(kParseFailed);
                return std::nullopt;
            case JsonRecord::ReadResult::Read:
                break;
        }
        Validate(JsonRecord::NonPublicFields<T>(), record, true);
        Validate(JsonRecord::PublicFields<T>(), record, false);
        return record;
    }

    // Throws "<field> is null." for the first field in `fields` that carries NotNull (and,
    // with shouldHasSerializeField, SerializeField) and is empty in `record`.
    template <class T, class... F>
    static void Validate(const std::tuple<F...>& fields, const T& record,
                         bool shouldHasSerializeField) {
        std::apply(
            [&](const auto&... field) {
                [[maybe_unused]] auto check = [&](const auto& f) {
                    using Field = std::remove_cvref_t<decltype(f)>;
                    if constexpr (Field::template has<NotNull>) {
                        if (shouldHasSerializeField &&
                            !Field::template has<JsonRecord::SerializeField>)
                            return;
                        if (IsEmpty(record.*(f.member)))
                            throw JsonDecodeException(std::string(f.name) + " is null.");
                    }
                };
                (check(field), ...);
            },
            fields);
    }

  private:
    static constexpr const char* kParseFailed = "failed to parse json.";

    // Only text can be empty: numbers, booleans, lists and records always have a text form.
    template <class V>
    static bool IsEmpty(const V& value) {
        if constexpr (std::is_same_v<V, std::string>)
            return value.empty();
        else
            return false;
    }
};

}  // namespace Utils
