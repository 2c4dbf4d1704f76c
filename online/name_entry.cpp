/*
 * Carries the anonymous account through a chain of requests, each started by the success handler
 * of the one before: register, fetch the id, log in. The identity passes between the steps in
 * Bridge, and a shared Flow, captured by each handler of the chain, holds the registration flag,
 * the send count and the listener. A stored id goes straight to the login. RenewLogin stands
 * outside the chain and shares only the login request and the remembered code with it.
 */
#include "online/name_entry.h"

#include <nlohmann/json.hpp>

#include "engine/log/log.h"
#include "engine/store/store.h"
#include "engine/time/time.h"
#include "globals/bridge.h"
#include "globals/save_data.h"
#include "online/server_request.h"
#include "ui/widgets.h"

using engine::SaveStore;
using engine::Log::Info;

namespace {
// Counts sends, the first one included: the count rises before a send, so the fifth refusal finds
// 5 < 5 false and ends the flow.
constexpr std::int32_t kMaxEntries = 5;

// The request body as the log may show it: never with the password.
template <class Request>
std::string WithoutPass(const Request& request) {
    auto body = nlohmann::ordered_json::parse(JsonRecord::Write(request), nullptr, false);
    // Erasing by key throws on anything but an object or null, hence the check.
    if (body.is_object()) body.erase("pass");
    return body.dump();
}
}  // namespace

void NameEntry::SetNameEntry() {
    if (Bridge::playerID != 0)
        Login(_flow);
    else
        UserData(_flow);
}

void NameEntry::UserData(const std::shared_ptr<Flow>& flow) {
    // The flag is never reset, so a second start cannot replace the pair in Bridge while a request
    // with the first pair is under way. Retries enter at UserEntry and so pass by this check.
    if (flow->entry) return;
    flow->entry = true;
    flow->osString = std::string(PlatformLabel());
    Bridge::playerName = "PLAYER";
    CreateSerial();
    UserEntry(flow);
}

void NameEntry::CreateSerial() {
    // Local time to the second, as 14 digits: 5 March 2024, 09:07:02 gives "20240305090702".
    const engine::LocalDateTime now = engine::LocalClock::Now();
    Bridge::entry = engine::LocalClock::Format(now, "yyyyMMddHHmmss");
    Bridge::pass = StringUtils::GeneratePassword(40);
}

void NameEntry::UserEntry(const std::shared_ptr<Flow>& flow) {
    ++flow->count;
    const ::UserEntry request{Bridge::playerName, Bridge::pass, Bridge::entry, flow->osString,
                              std::string(SystemLanguageName())};
    Info("UserEntry:" + WithoutPass(request));
    ServerRequest::SendOutlivingScene(request, [flow](const ServerResult<NoReply>& r) {
        switch (r.outcome) {
            case ServerOutcome::Success:
                // The registration reply carries no id, so a second request asks for it with the
                // same pair.
                GetUserEntryID(flow);
                break;
            case ServerOutcome::StatusFailure:
                // A refusal (e.g. a clash of entry and password) is retried with a fresh pair.
                if (flow->count < kMaxEntries) {
                    // Must come before UserEntry, which builds its request from the pair in
                    // Bridge.
                    CreateSerial();
                    UserEntry(flow);
                }
                break;
            // A transport failure or an unreadable reply ends the flow without a retry; nothing
            // has been stored by then.
            default:
                break;
        }
    });
}

void NameEntry::GetUserEntryID(const std::shared_ptr<Flow>& flow) {
    const GetEntry request{Bridge::pass, Bridge::entry};
    Info("Entry:" + WithoutPass(request));
    ServerRequest::SendOutlivingScene(request, [flow](const ServerResult<GetID>& r) {
        if (r.outcome != ServerOutcome::Success) return;
        // One transaction, so a stored id always comes with its own name, pass and entry.
        SaveStore::Save(SaveStore::Writes()
                            .Long("playerID", r.reply.id)
                            .String("playerName", Bridge::playerName)
                            .String("pass", Bridge::pass)
                            .String("entry", Bridge::entry));
        // Needed before Login, whose handler takes the room number only when the reply's id equals
        // this one.
        Bridge::playerID = r.reply.id;
        Login(flow);
    });
}

std::string NameEntry::_loginCode;

UserLogin NameEntry::LoginRequest() {
    return {Bridge::pass, Bridge::entry, Bridge::code, Version::ApplicationVersion()};
}

void NameEntry::RenewLogin() {
    if (Bridge::playerID == 0 || Bridge::code == _loginCode) return;
    Info("Login");
    const UserLogin request = LoginRequest();
    // The code is captured as sent: Bridge::code may change before the reply, and _loginCode must
    // name the one the server received.
    ServerRequest::SendOutlivingScene(request, [code = request.code](const ServerResult<GetID>& r) {
        if (r.outcome == ServerOutcome::Success) _loginCode = code;
    });
}

void NameEntry::Login(const std::shared_ptr<Flow>& flow) {
    Info("Login");
    const UserLogin request = LoginRequest();
    ServerRequest::SendOutlivingScene(
        request, [flow, code = request.code](const ServerResult<GetID>& r) {
            if (r.outcome != ServerOutcome::Success) return;
            _loginCode = code;
            Info("DATA: " + r.body);
            // Id 0 stands for no account, so it never counts as a match.
            if (r.reply.id != 0 && r.reply.id == Bridge::playerID) Bridge::roomNo = r.reply.roomNo;
            if (flow->complete) {
                auto listener = flow->complete;  // it may replace itself
                listener(true);
            }
        });
}
