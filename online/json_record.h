#pragma once
// JSON form of the game's plain records (server requests and replies, room-feed records).
//
// A record type lists its fields once, in declaration order, with JsonFields (found by
// argument-dependent lookup): either JSON_RECORD_FIELDS(Type, a, b, c) after a record whose
// members are all public, or a hidden friend inside a class that also has non-public fields.
//
// Writing: one JSON object holding every written field under its name, in declaration order;
// text as a string, integers as numbers, booleans as true/false, lists as arrays, records as
// objects; compact. Bytes that are not UTF-8 are written as U+FFFD, so writing never throws.
//
// Reading: members are matched by name in any order; members the record lacks are ignored; a
// field that the text lacks, or that is null, takes its empty value (""/0/false/empty list). A
// member of another JSON type (a number sent as text, a fraction or an out-of-range number for
// an integer, ...) makes the whole text unreadable: a record is never half-read from a garbled
// text. Nothing here throws.
//
// Fields marked NonPublic take part only when they also carry SerializeField.
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace JsonRecord {

// Field marks.
struct NonPublic {};       // kept by the record to itself; left out of its JSON form...
struct SerializeField {};  // ...unless it also carries this mark

template <class T, class M, class... Marks>
struct Field {
    using Member = M;
    std::string_view name;
    M T::*member;

    template <class Mark>
    static constexpr bool has = (std::is_same_v<Mark, Marks> || ...);
    static constexpr bool isPublic = !has<NonPublic>;
    static constexpr bool written = isPublic || has<SerializeField>;
};

template <class... Marks, class T, class M>
constexpr Field<T, M, Marks...> MakeField(std::string_view name, M T::*member) {
    return {name, member};
}

template <class T>
concept Record = requires {
    JsonFields(std::type_identity<T>{});
};

template <Record T>
constexpr auto Fields() {
    return JsonFields(std::type_identity<T>{});
}

namespace detail {
template <class V>
struct IsVector : std::false_type {};
template <class E, class A>
struct IsVector<std::vector<E, A>> : std::true_type {};

template <bool wantPublic, class F>
constexpr auto KeepIf(const F& f) {
    if constexpr (F::isPublic == wantPublic)
        return std::tuple<F>{f};
    else
        return std::tuple<>{};
}
template <bool wantPublic, Record T>
constexpr auto FieldsByAccess() {
    return std::apply([](const auto&... f) { return std::tuple_cat(KeepIf<wantPublic>(f)...); },
                      Fields<T>());
}
}  // namespace detail

// The record's public fields, and its non-public ones, each in declaration order.
template <Record T>
constexpr auto PublicFields() {
    return detail::FieldsByAccess<true, T>();
}
template <Record T>
constexpr auto NonPublicFields() {
    return detail::FieldsByAccess<false, T>();
}

// ---- writing ----

template <class V>
nlohmann::ordered_json ToJson(const V& value) {
    if constexpr (Record<V>) {
        auto object = nlohmann::ordered_json::object();
        std::apply(
            [&](const auto&... f) {
                auto put = [&](const auto& field) {
                    if constexpr (std::remove_cvref_t<decltype(field)>::written)
                        object[std::string(field.name)] = ToJson(value.*(field.member));
                };
                (put(f), ...);
            },
            Fields<V>());
        return object;
    } else if constexpr (detail::IsVector<V>::value) {
        auto array = nlohmann::ordered_json::array();
        for (const auto& element : value) array.push_back(ToJson(element));
        return array;
    } else {
        static_assert(std::is_same_v<V, std::string> || std::is_same_v<V, bool> ||
                          std::is_integral_v<V> || std::is_floating_point_v<V>,
                      "no JSON form for this field type");
        return nlohmann::ordered_json(value);
    }
}

// The record as compact JSON text.
template <Record T>
std::string Write(const T& record) {
    return ToJson(record).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// ---- reading ----

enum class ReadResult {
    Read,      // the text is a JSON object and every field could be read
    Null,      // the text is the JSON literal null: no record
    Rejected,  // not JSON, not an object, or a member of the wrong type
};

namespace detail {
template <class V>
bool ReadValue(const nlohmann::json& j, V& out, std::string& why, std::string_view where);

template <Record T>
bool ReadFields(const nlohmann::json& object, T& out, std::string& why) {
    bool ok = true;
    std::apply(
        [&](const auto&... f) {
            auto take = [&](const auto& field) {
                if constexpr (std::remove_cvref_t<decltype(field)>::written) {
                    if (!ok) return;
                    auto it = object.find(field.name);
                    if (it == object.end())
                        out.*(field.member) = {};
                    else
                        ok = ReadValue(*it, out.*(field.member), why, field.name);
                }
            };
            (take(f), ...);
        },
        Fields<T>());
    return ok;
}

template <class V>
bool ReadValue(const nlohmann::json& j, V& out, std::string& why, std::string_view where) {
    auto reject = [&](const char* expected) {
        why = "member \"" + std::string(where) + "\" is not " + expected;
        return false;
    };
    if (j.is_null()) {
        out = V{};
        return true;
    }
    if constexpr (Record<V>) {
        if (!j.is_object()) return reject("an object");
        V record{};
        if (!ReadFields(j, record, why)) return false;
        out = std::move(record);
        return true;
    } else if constexpr (IsVector<V>::value) {
        if (!j.is_array()) return reject("an array");
        V list;
        list.reserve(j.size());
        for (const auto& element : j) {
            typename V::value_type item{};
            if (!ReadValue(element, item, why, where)) return false;
            list.push_back(std::move(item));
        }
        out = std::move(list);
        return true;
    } else if constexpr (std::is_same_v<V, std::string>) {
        if (!j.is_string()) return reject("a string");
        out = j.get_ref<const std::string&>();
        return true;
    } else if constexpr (std::is_same_v<V, bool>) {
        if (!j.is_boolean()) return reject("true or false");
        out = j.get<bool>();
        return true;
    } else if constexpr (std::is_integral_v<V>) {
        if (!j.is_number_integer()) return reject("a whole number");
        if (j.is_number_unsigned()) {
            const auto u = j.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<V>::max()))
                return reject("a number in range");
            out = static_cast<V>(u);
        } else {
            const auto s = j.get<std::int64_t>();
            if (s < static_cast<std::int64_t>(std::numeric_limits<V>::min()) ||
                (std::is_signed_v<V> &&
                 s > static_cast<std::int64_t>(std::numeric_limits<V>::max())))
                return reject("a number in range");
            out = static_cast<V>(s);
        }
        return true;
    } else {
        static_assert(std::is_floating_point_v<V>, "no JSON form for this field type");
        if (!j.is_number()) return reject("a number");
        out = j.get<V>();
        return true;
    }
}
}  // namespace detail

// Reads `text` into `out` (left untouched unless the result is Read). `why`, when given, says
// what was wrong with a rejected text.
template <Record T>
ReadResult Read(std::string_view text, T& out, std::string* why = nullptr) {
    std::string reason;
    const auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    ReadResult result = ReadResult::Rejected;
    if (j.is_discarded()) {
        reason = "not valid JSON";
    } else if (j.is_null()) {
        result = ReadResult::Null;
    } else if (!j.is_object()) {
        reason = "not a JSON object";
    } else {
        T record{};
        if (detail::ReadFields(j, record, reason)) {
            out = std::move(record);
            result = ReadResult::Read;
        }
    }
    if (why) *why = std::move(reason);
    return result;
}

// The record when `text` is a readable JSON object; empty otherwise (null included).
template <Record T>
std::optional<T> TryRead(std::string_view text) {
    T record{};
    if (Read(text, record) != ReadResult::Read) return std::nullopt;
    return record;
}

}  // namespace JsonRecord

// Lists the fields of a record whose members are all public, in declaration order. Use at
// namespace scope, after the record.
#define JSON_RECORD_FIELD_(member) ::JsonRecord::MakeField(#member, &Self::member),
#define JSON_RECORD_FIELDS(Type, ...)                                            \
    constexpr auto JsonFields(std::type_identity<Type>) {                        \
        using Self = Type;                                                       \
        return std::tuple{NLOHMANN_JSON_PASTE(JSON_RECORD_FIELD_, __VA_ARGS__)}; \
    }
