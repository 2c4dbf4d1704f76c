#pragma once
// Thin forms over the record reader and writer (json_record.h) for top-level arrays and for
// records. The reader's rejection of a text is reported by throwing std::invalid_argument.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "online/json_record.h"

class JsonHelper {
  public:
    JsonHelper() = delete;

    template <class T>
    struct Wrapper {
        std::vector<T> Items;

        friend constexpr auto JsonFields(std::type_identity<Wrapper>) {
            return std::tuple{JsonRecord::MakeField("Items", &Wrapper::Items)};
        }
    };

    // A text that begins with "[" (no white space skipped) is read as the array of Items;
    // any other text as a {"Items": [...]} object. Null gives no items.
    template <class T>
    static std::vector<T> FromJson(std::string_view json) {
        std::string wrapped;
        if (!json.empty() && json.front() == '[') {
            wrapped = "{\"Items\":";
            wrapped += json;
            wrapped += "}";
            json = wrapped;
        }
        Wrapper<T> wrapper;
        std::string why;
        if (JsonRecord::Read(json, wrapper, &why) == JsonRecord::ReadResult::Rejected)
            throw std::invalid_argument(why);
        return std::move(wrapper.Items);
    }
};

class JsonRecordExtension {
  public:
    JsonRecordExtension() = delete;

    // The reader: the record in `json`, empty for null; throws std::invalid_argument when the
    // text cannot be read as a T.
    template <JsonRecord::Record T>
    static std::optional<T> FromJson(std::string_view json) {
        T record{};
        std::string why;
        switch (JsonRecord::Read(json, record, &why)) {
            case JsonRecord::ReadResult::Rejected:
                throw std::invalid_argument(why);
            case JsonRecord::ReadResult::Null:
                return std::nullopt;
            case JsonRecord::ReadResult::Read:
                break;
        }
        return record;
    }

    // The writer: the record's JSON text (it writes, whatever the name says).
    template <JsonRecord::Record T>
    static std::string FromJson(const T& record) {
        return JsonRecord::Write(record);
    }

    template <class T>
    static std::vector<T> FromJsonArray(std::string_view json) {
        return JsonHelper::FromJson<T>(json);
    }
};
