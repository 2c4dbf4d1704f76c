#include "online/server_protocol.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "engine/platform/platform.h"
#include "globals/bridge.h"
#include "online/room_feed_records.h"
#include "online/server_request.h"

using engine::HttpState;

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ServerOutcome and outside the anonymous one. The names are indexed by the enumerator's value:
// they must follow the order of the enum, and a new outcome needs a name here too.
void PrintTo(ServerOutcome o, std::ostream* os) {
    constexpr const char* kNames[] = {"Success", "StatusFailure", "TransportFailure", "Unreadable"};
    *os << kNames[static_cast<int>(o)];
}

namespace {

// The request is held as a function so that records of different types fit into one table and each
// is built only when its row runs, under that row's trace.
struct RequestCase {
    const char* name;
    std::function<engine::HttpRequest()> build;
    const char* endpoint;
    const char* body;
};

// Captures the record by value because the argument is a temporary that is gone by the time the
// function is called.
template <class T>
std::function<engine::HttpRequest()> Req(T record) {
    return [record] { return ServerRequest::Build(record); };
}

}  // namespace

// Bodies are compared byte for byte, so a change in member order, a space or a number written as
// text fails the row.
TEST(ServerProtocol, EveryRequestGoesToItsEndpointAsCompactJsonInDeclarationOrder) {
    // The base address ends in a slash and the endpoint is appended directly to it.
    Bridge::server = "https://scores.example/php/";
    // 9007199254740993 is 2^53 + 1; a detour through double would turn it into 9007199254740992.
    // In the raw strings a backslash stands for itself, so the password pw\1 is expected as pw\\1
    // in the JSON. The byte 0xFF becomes the three bytes EF BF BD, the UTF-8 form of the
    // replacement character U+FFFD.
    const RequestCase cases[] = {
        {"UserEntry", Req(UserEntry{"PLAYER", "Pa55", "20261226093005", "other", "Japanese"}),
         "setEntry.php",
         R"({"name":"PLAYER","pass":"Pa55","entry":"20261226093005","os":"other","lang":"Japanese"})"},
        {"GetEntry", Req(GetEntry{"Pa55", "20261226093005"}), "getEntry.php",
         R"({"pass":"Pa55","entry":"20261226093005"})"},
        {"UserLogin", Req(UserLogin{"Pa55", "20261226093005", "AbCd", "1.0.0"}), "login.php",
         R"({"pass":"Pa55","entry":"20261226093005","code":"AbCd","version":"1.0.0"})"},
        // The one number id, beyond what a double holds exactly; `player` always present.
        {"UserNameChange", Req(UserNameChange{{}, "AbCd", 9007199254740993, "たま"}),
         "changeName.php",
         R"({"player":"","code":"AbCd","playerID":9007199254740993,"cName":"たま"})"},
        {"UserNameChange id 0", Req(UserNameChange{{}, "AbCd", 0, "x"}), "changeName.php",
         R"({"player":"","code":"AbCd","playerID":0,"cName":"x"})"},
        {"RoomData empty description and password",
         Req(RoomData{"12", "AbCd", "Cat \"club\"", "", ""}), "setRoom.php",
         R"({"playerID":"12","code":"AbCd","roomName":"Cat \"club\"","explanation":"","password":""})"},
        {"JoinRoomData", Req(JoinRoomData{"12", "AbCd", "12345678", "pw\\1"}), "joinRoom.php",
         R"({"playerID":"12","code":"AbCd","roomNo":"12345678","password":"pw\\1"})"},
        {"ExitRoom", Req(ExitRoom{"12", "AbCd", "12345678"}), "exitRoom.php",
         R"({"playerID":"12","code":"AbCd","roomNo":"12345678"})"},
        {"DelRoom", Req(DelRoom{"12", "AbCd", "12345678"}), "delRoom.php",
         R"({"playerID":"12","code":"AbCd","roomNo":"12345678"})"},
        {"GetScoreSendData unregistered", Req(GetScoreSendData{std::to_string(0)}),
         "getRanking.php", R"({"playerID":"0"})"},
        {"RankingData",
         Req(RankingData{"-3", "3", "1200", "59", "4", "31", "12", "2", "1", "1.0.0"}),
         "setRanking.php",
         R"({"playerID":"-3","block":"3","score_data":"1200","play_time":"59","max_combo":"4",)"
         R"("create_block":"31","erase_block":"12","cucumber":"2","shake":"1","ver":"1.0.0"})"},
        // A line break and bytes that are not UTF-8: escaped and replaced, never a throw.
        {"control and broken bytes", Req(UserNameChange{{}, "c", 1, "a\nb\xff"}), "changeName.php",
         "{\"player\":\"\",\"code\":\"c\",\"playerID\":1,\"cName\":\"a\\nb\xEF\xBF\xBD\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const engine::HttpRequest r = c.build();
        EXPECT_EQ(r.url, std::string("https://scores.example/php/") + c.endpoint);
        ASSERT_EQ(r.headers.size(), 1u);
        EXPECT_EQ(r.headers[0].first, "Content-Type");
        EXPECT_EQ(r.headers[0].second, "application/json; charset=UTF-8");
        EXPECT_EQ(r.body, c.body);
        EXPECT_FALSE(r.hasOwner);
    }
}

// Some ids are JSON numbers and others are text, depending on the record: PlayerID writes -7
// without quotes, while GetRoomData writes its playerID as "1". The largest 64-bit value must
// appear with all its digits.
TEST(ServerProtocol, RepliesAndFeedRecordsWriteTheirMembersInOrder) {
    const std::pair<std::string, const char*> cases[] = {
        {JsonRecord::Write(GetID{-1, "00000001"}), R"({"id":-1,"roomNo":"00000001"})"},
        {JsonRecord::Write(RoomID{std::numeric_limits<std::int64_t>::max(), "87654321"}),
         R"({"id":9223372036854775807,"roomNo":"87654321"})"},
        {JsonRecord::Write(JoinSuccessData{true}), R"({"success":true})"},
        {JsonRecord::Write(GetScoreData{"w", 10, "m", 20}),
         R"({"weekBetween":"w","weekScore":10,"monthBetween":"m","monthScore":20})"},
        {JsonRecord::Write(PlayerID{-7, "n", "p", "e", "c"}),
         R"({"playerID":-7,"name":"n","pass":"p","entry":"e","code":"c"})"},
        {JsonRecord::Write(GetRoomData{"1", "c", "r", "p"}),
         R"({"playerID":"1","code":"c","roomNo":"r","password":"p"})"},
        {JsonRecord::Write(ReceiveRoomData{"r", "n", "10", "20", "m"}),
         R"({"roomNo":"r","roomName":"n","ownerMaxScore":"10","roomMaxScore":"20","roomMaxName":"m"})"},
        {JsonRecord::Write(SetSituationData{"1", "c", "n", "r", "hi"}),
         R"({"playerID":"1","code":"c","playerName":"n","roomNo":"r","content":"hi"})"},
        {JsonRecord::Write(ReceiveSituationData{5, "1", "n", "r", "hi", "d"}),
         R"({"id":5,"playerID":"1","playerName":"n","roomNo":"r","content":"hi","date":"d"})"},
        {JsonRecord::Write(SetGameOverData{"1", "c", "n", "r", "99"}),
         R"({"playerID":"1","code":"c","playerName":"n","roomNo":"r","score":"99"})"},
        {JsonRecord::Write(ReceiveScoreUpdateData{"1", "2"}),
         R"({"roomMaxScore":"1","ownerMaxScore":"2"})"},
    };
    for (const auto& [written, expected] : cases) EXPECT_EQ(written, expected);
}

// Reading: names in any order, extra members ignored, missing or null members empty; any
// member of the wrong type, or a text that is not one JSON object, makes the reply unreadable.
TEST(ServerProtocol, GetIdReading) {
    // The expected id and roomNo count only for rows that are Read; in the other rows they are
    // placeholders that are not compared.
    struct Case {
        std::string body;
        JsonRecord::ReadResult result;
        std::int64_t id;
        const char* roomNo;
    };
    // Used twice below: closed and inside an ignored member, where the rest must still be read,
    // and unclosed as the whole text, which is rejected. A reader that recursed once per bracket
    // would go 400000 calls deep.
    const std::string deep(400000, '[');
    using R = JsonRecord::ReadResult;
    // The smallest 64-bit value is read, but 9223372036854775808, one above the largest, is
    // rejected rather than wrapped. A leading byte order mark is accepted. Numbers are not
    // converted from text, fractions or booleans. The text null has a result of its own, apart
    // from Rejected.
    const Case cases[] = {
        {R"({"id":42,"roomNo":"12345678"})", R::Read, 42, "12345678"},
        {R"({"roomNo":"12345678","id":42})", R::Read, 42, "12345678"},
        {R"({"id":42})", R::Read, 42, ""},
        {R"({"roomNo":"12345678"})", R::Read, 0, "12345678"},
        {R"({"id":null,"roomNo":null})", R::Read, 0, ""},
        {R"({"id":7,"roomNo":"a","extra":{"deep":[1,{"x":null}]},"more":"text"})", R::Read, 7, "a"},
        {R"({"id":-9223372036854775808})", R::Read, std::numeric_limits<std::int64_t>::min(), ""},
        {"\xEF\xBB\xBF{\"id\":3}", R::Read, 3, ""},
        {"{ \"id\" : 3 ,\n \"roomNo\" : \"\\u732b\" }", R::Read, 3, "猫"},
        {R"({"id":"42"})", R::Rejected, 0, ""},
        {R"({"id":4.5})", R::Rejected, 0, ""},
        {R"({"id":9223372036854775808})", R::Rejected, 0, ""},
        {R"({"id":true})", R::Rejected, 0, ""},
        {R"({"id":1,"roomNo":12345678})", R::Rejected, 0, ""},
        {R"({"id":1,"roomNo":["1"]})", R::Rejected, 0, ""},
        {"{\"roomNo\":\"\xff\"}", R::Rejected, 0, ""},
        {R"({"id":1,})", R::Rejected, 0, ""},
        {R"({"id":1} {"id":2})", R::Rejected, 0, ""},
        {R"([{"id":1}])", R::Rejected, 0, ""},
        {R"("id")", R::Rejected, 0, ""},
        {"12", R::Rejected, 0, ""},
        {"", R::Rejected, 0, ""},
        {"<html>502 Bad Gateway</html>", R::Rejected, 0, ""},
        {"null", R::Null, 0, ""},
        // Huge nesting must not exhaust the stack, ignored or not.
        {"{\"x\":" + deep + std::string(deep.size(), ']') + ",\"id\":4}", R::Read, 4, ""},
        {deep, R::Rejected, 0, ""},
    };
    for (const auto& c : cases) {
        // Cut to 80 characters because the nested bodies run to hundreds of thousands.
        SCOPED_TRACE(c.body.substr(0, 80));
        // The starting values serve both branches. On success a missing member must be
        // overwritten, so {"id":42} leaves roomNo empty and not "untouched"; on any other result
        // both values must survive.
        GetID reply{99, "untouched"};
        const auto result = JsonRecord::Read(c.body, reply);
        EXPECT_EQ(result, c.result);
        if (result == R::Read) {
            EXPECT_EQ(reply.id, c.id);
            EXPECT_EQ(reply.roomNo, c.roomNo);
        } else {  // a record is never half-read
            EXPECT_EQ(reply.id, 99);
            EXPECT_EQ(reply.roomNo, "untouched");
        }
    }
}

// A missing or null success reads as false, which is a readable refusal. A 1 or "true" is not
// converted and makes the reply unreadable, so the caller can tell the two apart.
TEST(ServerProtocol, JoinAndScoreReplies) {
    struct JoinCase {
        const char* body;
        bool readable;
        bool success;
    };
    const JoinCase joins[] = {
        {R"({"success":true})", true, true},
        {R"({"success":false})", true, false},
        {R"({})", true, false},
        {R"({"success":null})", true, false},
        {R"({"success":1})", false, false},
        {R"({"success":"true"})", false, false},
    };
    for (const auto& c : joins) {
        SCOPED_TRACE(c.body);
        const auto reply = JsonRecord::TryRead<JoinSuccessData>(c.body);
        // Checked before the value is looked at, since an unreadable reply holds none.
        ASSERT_EQ(reply.has_value(), c.readable);
        if (reply) {
            EXPECT_EQ(reply->success, c.success);
        }
    }

    // The members come in a different order from the one they are written in, so they have to be
    // matched by name.
    const auto full = JsonRecord::TryRead<GetScoreData>(
        R"({"monthScore":3400,"monthBetween":"2026/12/01 - 2026/12/31","weekScore":1200,)"
        R"("weekBetween":"2026/12/21 - 2026/12/27"})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->weekBetween, "2026/12/21 - 2026/12/27");
    EXPECT_EQ(full->weekScore, 1200);
    EXPECT_EQ(full->monthBetween, "2026/12/01 - 2026/12/31");
    EXPECT_EQ(full->monthScore, 3400);

    // weekScore is missing and weekBetween is null; they become 0 and an empty text, and the
    // monthScore next to them is still read.
    const auto partial =
        JsonRecord::TryRead<GetScoreData>(R"({"monthScore":5,"weekBetween":null})");
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->weekScore, 0);
    EXPECT_EQ(partial->weekBetween, "");
    EXPECT_EQ(partial->monthScore, 5);

    const auto room = JsonRecord::TryRead<RoomID>(R"({"id":3})");
    ASSERT_TRUE(room);
    EXPECT_EQ(room->roomNo, "");
}

// The outcome rule: success only for a finished request with a status below 400, and only then
// is the body read; a reply record that cannot be read is its own outcome.
TEST(ServerProtocol, OutcomeRule) {
    const std::string scores =
        R"({"weekBetween":"w","weekScore":1200,"monthBetween":"m","monthScore":3400})";
    // Each response is interpreted twice, once for a record with a reply to read and once for one
    // without, so that the effect of the body shows on its own.
    struct Case {
        HttpState state;
        long status;
        std::string body;
        ServerOutcome withReply;  // for "getRanking.php" (reply read)
        ServerOutcome noReply;    // for "setEntry.php" (body never read)
        // The state handed to the caller. It differs from the incoming one in a single row: a
        // finished request with status 0 is reported as Error.
        HttpState reportedState;
    };
    using O = ServerOutcome;
    // The checks apply in order: state, status, body. TimeOut with status 200 and a complete body
    // is still a transport failure, and 500 with a complete body is a status failure. 399 and 400
    // mark the border, and an unfollowed redirect such as 302 counts as success where no reply is
    // read. With a reply expected, an empty body, "OK", null or a score sent as text is
    // Unreadable.
    const Case cases[] = {
        {HttpState::Finished, 200, scores, O::Success, O::Success, HttpState::Finished},
        {HttpState::Finished, 100, scores, O::Success, O::Success, HttpState::Finished},
        {HttpState::Finished, 399, scores, O::Success, O::Success, HttpState::Finished},
        {HttpState::Finished, 302, "", O::Unreadable, O::Success, HttpState::Finished},
        {HttpState::Finished, 204, "", O::Unreadable, O::Success, HttpState::Finished},
        {HttpState::Finished, 200, "OK", O::Unreadable, O::Success, HttpState::Finished},
        {HttpState::Finished, 200, "null", O::Unreadable, O::Success, HttpState::Finished},
        {HttpState::Finished, 200, R"({"weekScore":"1200"})", O::Unreadable, O::Success,
         HttpState::Finished},
        {HttpState::Finished, 400, scores, O::StatusFailure, O::StatusFailure, HttpState::Finished},
        {HttpState::Finished, 500, scores, O::StatusFailure, O::StatusFailure, HttpState::Finished},
        {HttpState::Finished, 0, scores, O::TransportFailure, O::TransportFailure,
         HttpState::Error},
        {HttpState::Error, 0, "", O::TransportFailure, O::TransportFailure, HttpState::Error},
        {HttpState::Aborted, 0, "", O::TransportFailure, O::TransportFailure, HttpState::Aborted},
        {HttpState::ConnectionTimeOut, 0, "", O::TransportFailure, O::TransportFailure,
         HttpState::ConnectionTimeOut},
        {HttpState::TimeOut, 200, scores, O::TransportFailure, O::TransportFailure,
         HttpState::TimeOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.state)) + " " + std::to_string(c.status) +
                     " " + c.body);
        const engine::HttpResponse response{c.state, c.status, c.body};

        const auto scored = ServerRequest::Interpret<GetScoreData>(response);
        EXPECT_EQ(scored.outcome, c.withReply);
        EXPECT_EQ(scored.state, c.reportedState);
        // Status and body are passed on unchanged even for failures, so a handler can still look
        // at them.
        EXPECT_EQ(scored.status, c.status);
        EXPECT_EQ(scored.body, c.body);
        // The reply's values reach the handler only on success.
        EXPECT_EQ(scored.reply.weekScore, c.withReply == O::Success ? 1200 : 0);
        // In the 500 row the body does contain 3400, yet the reply must keep its default of 0.
        EXPECT_EQ(scored.reply.monthScore, c.withReply == O::Success ? 3400 : 0);

        // With NoReply an empty body at 204 is a success, where GetScoreData finds it unreadable.
        EXPECT_EQ(ServerRequest::Interpret<NoReply>(response).outcome, c.noReply);
    }
}

// Every one of the server's 43 names, each from a locale of its own, and the forms a system
// writes its locale in.
TEST(ServerProtocol, SystemLanguageNamesFollowTheLocale) {
    const std::pair<const char*, std::string_view> cases[] = {
        {"af", "Afrikaans"},
        {"ar_EG", "Arabic"},
        {"eu", "Basque"},
        {"be_BY", "Belarusian"},
        {"bg", "Bulgarian"},
        {"ca_ES", "Catalan"},
        {"zh", "Chinese"},
        {"cs_CZ", "Czech"},
        {"da", "Danish"},
        {"nl_BE", "Dutch"},
        {"en_US", "English"},
        {"et", "Estonian"},
        {"fo", "Faroese"},
        {"fi_FI", "Finnish"},
        {"fr_CA", "French"},
        {"de_AT", "German"},
        {"el", "Greek"},
        {"he_IL", "Hebrew"},
        {"hu", "Hungarian"},
        {"is", "Icelandic"},
        {"id_ID", "Indonesian"},
        {"it", "Italian"},
        {"ja_JP", "Japanese"},
        {"ko_KR", "Korean"},
        {"lv", "Latvian"},
        {"lt", "Lithuanian"},
        {"nb_NO", "Norwegian"},
        {"pl", "Polish"},
        {"pt_BR", "Portuguese"},
        {"ro", "Romanian"},
        {"ru_RU", "Russian"},
        {"sr_RS", "SerboCroatian"},
        {"sk", "Slovak"},
        {"sl", "Slovenian"},
        {"es_MX", "Spanish"},
        {"sv_SE", "Swedish"},
        {"th", "Thai"},
        {"tr_TR", "Turkish"},
        {"uk_UA", "Ukrainian"},
        {"vi", "Vietnamese"},
        {"zh_CN", "ChineseSimplified"},
        {"zh_TW", "ChineseTraditional"},
        {"", "Unknown"},
        // Chinese by region and by script; a script outweighs a region.
        {"zh_SG", "ChineseSimplified"},
        {"zh-Hans", "ChineseSimplified"},
        {"zh_HK", "ChineseTraditional"},
        {"zh_MO", "ChineseTraditional"},
        {"zh-Hant", "ChineseTraditional"},
        {"zh-Hant-CN", "ChineseTraditional"},
        {"zh_Hans_HK", "ChineseSimplified"},
        {"zh-hant", "ChineseTraditional"},
        {"zh_US", "Chinese"},
        // Older codes, a codeset or modifier, codes the server does not list.
        {"iw", "Hebrew"},
        {"in", "Indonesian"},
        {"nn_NO", "Norwegian"},
        {"hr_HR", "SerboCroatian"},
        {"zh_TW.UTF-8", "ChineseTraditional"},
        {"sr_RS@latin", "SerboCroatian"},
        {"xx", "Unknown"},
        {"_CN", "Unknown"},
    };
    std::set<std::string_view> names;
    for (const auto& [locale, name] : cases) {
        EXPECT_EQ(SystemLanguageName(locale), name) << locale;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 43u) << "every name of the list has a case";
}

// What the registration sends comes from the system's locale settings, as a program run sees
// them; LC_ALL outweighs LC_MESSAGES, which outweighs LANG.
TEST(ServerProtocol, TheSentLanguageNameIsTheSystemLocales) {
    const struct {
        const char *lcAll, *lcMessages, *lang;
        std::string_view name;
    } cases[] = {
        {"", "", "zh_TW.UTF-8", "ChineseTraditional"},
        {"", "", "zh_CN.UTF-8", "ChineseSimplified"},
        {"", "", "zh_HK.UTF-8", "ChineseTraditional"},
        {"", "zh_SG.UTF-8", "en_US.UTF-8", "ChineseSimplified"},
        {"ja_JP.UTF-8", "zh_TW.UTF-8", "en_US.UTF-8", "Japanese"},
        {"", "", "C.UTF-8", "Unknown"},
        {"", "", "", "Unknown"},
    };
    const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::optional<std::string> saved[3];
    for (int i = 0; i < 3; ++i)
        if (const char* v = std::getenv(vars[i])) saved[i] = v;
    for (const auto& c : cases) {
        const char* values[] = {c.lcAll, c.lcMessages, c.lang};
        for (int i = 0; i < 3; ++i) setenv(vars[i], values[i], 1);
        EXPECT_EQ(SystemLanguageName(), c.name)
            << c.lcAll << " / " << c.lcMessages << " / " << c.lang;
    }
    for (int i = 0; i < 3; ++i) {
        if (saved[i])
            setenv(vars[i], saved[i]->c_str(), 1);
        else
            unsetenv(vars[i]);
    }
}
