/*
 * Checks how JSON text becomes records, and how bad text is reported. ParseList cuts an array into
 * element texts, FromJsonArray reads each of those as a record, and FromJSON reads one record and
 * then checks its NotNull fields; their failures arrive as JsonDecodeException, whose message the
 * tests compare through MessageOf. JsonHelper and JsonRecordExtension are the plainer way in: they
 * return records directly and let std::invalid_argument through. Most edge cases sit in tables
 * whose rows name the input and the expected result.
 */
#include "online/json_deserializer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "online/json_helper.h"

using Utils::JsonDecodeException;
using Utils::JsonDeserializer;
using Utils::NotNull;

namespace {

struct Cat {
    std::string name;
    std::int64_t level = 0;
};
// The order given here is also the order in which the fields are written, as the last test shows.
JSON_RECORD_FIELDS(Cat, name, level)

// A record with marked fields, public and not.
class Marked {
  public:
    std::string title;  // NotNull
    std::string note;   // unmarked: may be empty
    const std::string& secret() const { return _secret; }
    const std::string& hidden() const { return _hidden; }

  private:
    std::string _secret;  // NotNull, SerializeField
    std::string _hidden;  // NotNull without SerializeField: never read, never checked

    // Defined as a friend inside the class so that it may take pointers to private members. It is
    // found by argument-dependent lookup, because Marked is the template argument of the
    // type_identity parameter.
    friend constexpr auto JsonFields(std::type_identity<Marked>) {
        using JsonRecord::NonPublic;
        using JsonRecord::SerializeField;
        // title stands before _secret, yet an input where both are empty reports _secret, so the
        // order of checking does not follow this tuple.
        return std::tuple{
            JsonRecord::MakeField<NotNull>("title", &Marked::title),
            JsonRecord::MakeField("note", &Marked::note),
            JsonRecord::MakeField<NonPublic, SerializeField, NotNull>("_secret", &Marked::_secret),
            JsonRecord::MakeField<NonPublic, NotNull>("_hidden", &Marked::_hidden),
        };
    }
};

// Catches only JsonDecodeException; another type escapes and fails the test. The fallback text
// matches no expected message, so a call that raises nothing fails the comparison too.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const JsonDecodeException& e) {
        return e.what();
    }
    return "(nothing raised)";
}

}  // namespace

TEST(JsonDeserializer, ParseListSplitsAnArrayIntoElementTexts) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<std::string> elements;
    };
    const Case cases[] = {
        {"empty", "[]", {}},
        {"empty with white space", " [ \n\t ] ", {}},
        {"two objects, no white space", R"([{"a":1},{"b":2}])", {R"({"a":1})", R"({"b":2})"}},
        {"white space before skipped, after kept, inside kept",
         "[ \n{ \"a\" : 1 } ,\t{\"b\":2}\n]",
         {"{ \"a\" : 1 } ", "{\"b\":2}\n"}},
        {"comma and brackets inside strings",
         R"([{"s":"a,b]}["},{"t":1}])",
         {R"({"s":"a,b]}["})", R"({"t":1})"}},
        {"nested objects and arrays",
         R"([{"a":{"b":[1,[2,3]]}},[4,[5]],{}])",
         {R"({"a":{"b":[1,[2,3]]}})", "[4,[5]]", "{}"}},
        {"escaped quote comes out bare", R"([{"q":"say \"hi\""}])", {R"({"q":"say "hi""})"}},
        {"escapes decoded", R"([{"e":"\/\\\b\f\n\r\t"}])", {"{\"e\":\"/\\\b\f\n\r\t\"}"}},
        {"unicode escapes",
         R"([{"n":"\u732b\u0041\ud83d\udc31"}])",
         {"{\"n\":\"猫A\xF0\x9F\x90\xB1\"}"}},
        {"lone surrogate half", R"([{"n":"\ud83dx"}])", {"{\"n\":\"\xEF\xBF\xBDx\"}"}},
        {"unicode escape without hex digits decodes to nothing",
         R"([{"n":"a\uZZZZb"}])",
         {R"({"n":"ab"})"}},
        {"unknown escape decodes to nothing", R"([{"n":"a\qb"}])", {R"({"n":"ab"})"}},
        {"scalars give their own text",
         R"([null, true,12, -3.5, "s,t"])",
         {"null", "true", "12", "-3.5", R"("s,t")"}},
        {"text after the closing bracket is ignored", R"([{"a":1}] [{"b":2}])", {R"({"a":1})"}},
        {"text that ends inside the array", R"([{"a":1}, )", {R"({"a":1})"}},
        {"text that ends inside an element", R"([{"a":1)", {R"({"a":1)"}},
        {"text that ends inside a unicode escape", R"([{"a":"\u73)", {R"({"a":")"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JsonDeserializer::Parser::ParseList(c.text), c.elements);
    }
}

TEST(JsonDeserializer, ParseListRefusesAnythingButAnArray) {
    // The first character after white space must be an opening bracket; a string that merely
    // contains brackets does not count.
    for (const char* text : {"", "   ", R"({"a":1})", "null", "12", R"("[]")", "]"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(MessageOf([&] { JsonDeserializer::Parser::ParseList(text); }),
                  "ParseList must list.");
    }
}

TEST(JsonDeserializer, FromJsonArrayReadsEveryElementInOrder) {
    const auto cats = JsonDeserializer::FromJsonArray<Cat>(
        R"([{"name":"Tama","level":3}, {"level":9,"extra":[1]} ,null,{"name":"Mike"}])");
    ASSERT_EQ(cats.size(), 4u);
    // The elements are nullable and are dereferenced below, so a missing one has to end the test
    // here. The null at index 2 keeps its place in the list.
    ASSERT_TRUE(cats[0] && cats[1] && cats[3]);
    EXPECT_EQ(cats[0]->name, "Tama");
    EXPECT_EQ(cats[0]->level, 3);
    EXPECT_EQ(cats[1]->name, "");
    EXPECT_EQ(cats[1]->level, 9);
    EXPECT_FALSE(cats[2]);  // a null element is read with errorIfNull false
    EXPECT_EQ(cats[3]->name, "Mike");

    // The splitter decodes escapes, so an element with an escaped quote no longer reads.
    EXPECT_EQ(MessageOf([] { JsonDeserializer::FromJsonArray<Cat>(R"([{"name":"a\"b"}])"); }),
              "failed to parse json.");
    // The splitter accepts this array; the failure comes later, when 12 is read as a Cat. The
    // object in the next check already fails in the splitter, hence the other message.
    EXPECT_EQ(MessageOf([] { JsonDeserializer::FromJsonArray<Cat>(R"([12])"); }),
              "failed to parse json.");
    EXPECT_EQ(MessageOf([] { JsonDeserializer::FromJsonArray<Cat>(R"({"name":"x"})"); }),
              "ParseList must list.");
}

TEST(JsonDeserializer, FromJsonReadsAndValidates) {
    const auto read = JsonDeserializer::FromJSON<Marked>(
        R"({"title":"T","_secret":"S","_hidden":"ignored","note":""})", true);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title, "T");
    EXPECT_EQ(read->secret(), "S");
    EXPECT_EQ(read->hidden(), "");  // not serialised, so not read

    struct Case {
        const char* text;
        bool errorIfNull;
        const char* message;
    };
    // An empty, a missing and a null title all give the same message. A value of the wrong type
    // fails while reading, before the field checks, and "null" is an error only when errorIfNull
    // is set.
    const Case cases[] = {
        {R"({"title":"","_secret":"S"})", false, "title is null."},
        {R"({"_secret":"S"})", false, "title is null."},
        {R"({"title":null,"_secret":"S"})", false, "title is null."},
        // Non-public fields are checked first.
        {R"({"title":"","_secret":""})", false, "_secret is null."},
        {R"({"title":"T"})", false, "_secret is null."},
        {"null", true, "failed to parse json."},
        {"not json", false, "failed to parse json."},
        {R"({"title":5,"_secret":"S"})", false, "failed to parse json."},
        {"[]", false, "failed to parse json."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MessageOf([&] { JsonDeserializer::FromJSON<Marked>(c.text, c.errorIfNull); }),
                  c.message);
    }
    // With errorIfNull false, "null" gives an empty result, and the NotNull fields are not checked
    // because there is no record.
    EXPECT_FALSE(JsonDeserializer::FromJSON<Marked>("null", false));

    // A rejected text carries the reader's error.
    try {
        JsonDeserializer::FromJSON<Cat>(R"({"level":"high"})", false);
        FAIL() << "nothing raised";
    } catch (const JsonDecodeException& e) {
        // Rethrowing an empty exception_ptr is undefined behaviour, so its presence is asserted
        // first.
        ASSERT_TRUE(e.innerException());
        EXPECT_THROW(std::rethrow_exception(e.innerException()), std::invalid_argument);
    }
}

TEST(JsonHelper, ReadsTopLevelArraysThroughTheWrapper) {
    const auto cats = JsonHelper::FromJson<Cat>(R"([{"name":"Tama","level":2},{"name":"Kuro"}])");
    ASSERT_EQ(cats.size(), 2u);
    EXPECT_EQ(cats[0].name, "Tama");
    EXPECT_EQ(cats[0].level, 2);
    EXPECT_EQ(cats[1].name, "Kuro");
    EXPECT_TRUE(JsonHelper::FromJson<Cat>("[]").empty());

    // Not beginning with "[": read as the wrapper object itself.
    EXPECT_EQ(JsonHelper::FromJson<Cat>(R"({"Items":[{"name":"Mike"}]})").at(0).name, "Mike");
    EXPECT_TRUE(JsonHelper::FromJson<Cat>(R"({"other":1})").empty());
    // One leading space is enough to miss the wrapping: the text is then read as the wrapper
    // object, and an array is not one. ParseList, by contrast, skips leading white space.
    EXPECT_THROW(JsonHelper::FromJson<Cat>(R"( [{"name":"Mike"}])"), std::invalid_argument);
    EXPECT_THROW(JsonHelper::FromJson<Cat>(R"([{"name":1}])"), std::invalid_argument);

    EXPECT_EQ(JsonRecordExtension::FromJsonArray<Cat>(R"([{"name":"Hachi"}])").at(0).name, "Hachi");
}

TEST(JsonRecordExtension, ReadsAndWritesOneRecord) {
    const auto cat = JsonRecordExtension::FromJson<Cat>(R"({"level":4,"name":"Tora"})");
    ASSERT_TRUE(cat);
    EXPECT_EQ(cat->name, "Tora");
    EXPECT_EQ(cat->level, 4);
    EXPECT_FALSE(JsonRecordExtension::FromJson<Cat>("null"));
    EXPECT_THROW(JsonRecordExtension::FromJson<Cat>("{"), std::invalid_argument);

    // The same name also writes: given a record instead of text, FromJson returns JSON, with name
    // first although the input above had level first.
    EXPECT_EQ(JsonRecordExtension::FromJson(Cat{"Tora", 4}), R"({"name":"Tora","level":4})");
}
