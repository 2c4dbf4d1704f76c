#pragma once
// The one frame every server request goes through.
//
//   ServerRequest::Send(gameObject(), GetScoreSendData{std::to_string(Bridge::playerID)},
//                       [this](const ServerResult<GetScoreData>& r) { OnRanking(r); });
//
// Send writes the record as compact JSON and posts it to Bridge::server followed by the
// record's endpoint file, with "Content-Type: application/json; charset=UTF-8". It sets no
// time-out, retry or other option: the HTTP client's defaults hold. It returns at once; the
// handler runs later on the main loop, exactly once, with the outcome - unless the sending
// object has been destroyed by then (its scene was left), in which case the reply is dropped.
// A flow that must go on across a scene change uses SendOutlivingScene; its handler must then
// reach scene objects only through handles that can tell they are gone.
//
// Outcome rule: success only when the client reports the request finished with a status below
// 400; then the body is read into the reply record. A body that is not a readable JSON object
// is an unreadable reply, and the handler must apply none of its success effects.
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/core/core.h"
#include "engine/net/http.h"
#include "online/json_record.h"
#include "online/server_protocol.h"

enum class ServerOutcome {
    Success,           // finished, status 100..399, reply record read (or not read: NoReply)
    StatusFailure,     // finished with a status of 400 or more
    TransportFailure,  // error, aborted, connection time-out, response time-out
    Unreadable,        // success by status, but the body is not the reply record
};

template <class Reply>
struct ServerResult {
    ServerOutcome outcome = ServerOutcome::TransportFailure;
    engine::HttpState state = engine::HttpState::Error;  // tells transport failures apart
    long status = 0;
    std::string body;  // the raw reply body, as received
    Reply reply{};     // read from `body` when outcome is Success; empty otherwise
};

class ServerRequest {
  public:
    ServerRequest() = delete;

    static constexpr std::string_view kContentType = "application/json; charset=UTF-8";

    template <class Request>
    using Handler = std::function<void(const ServerResult<ServerReplyOf<Request>>&)>;

    // `handler` may be empty when the outcome is not read at all.
    template <class Request>
    static void Send(const engine::GameObject& sender, const Request& request,
                     Handler<Request> handler) {
        auto http = Build(request);
        http.owner = sender.Life();
        http.hasOwner = true;
        Post<Request>(std::move(http), std::move(handler));
    }

    template <class Request>
    static void SendOutlivingScene(const Request& request, Handler<Request> handler) {
        Post<Request>(Build(request), std::move(handler));
    }

    // The HTTP request for `request` as it stands now (no owner set).
    template <class Request>
    static engine::HttpRequest Build(const Request& request) {
        return BuildHttp(ServerEndpoint<Request>::file, JsonRecord::Write(request));
    }

    // The outcome rule applied to what the client reported.
    template <class Reply>
    static ServerResult<Reply> Interpret(const engine::HttpResponse& r) {
        ServerResult<Reply> result;
        result.outcome = StatusOutcome(r);
        // A "finished" request without a real status is reported as the error it is.
        result.state = r.state == engine::HttpState::Finished &&
                               result.outcome == ServerOutcome::TransportFailure
                           ? engine::HttpState::Error
                           : r.state;
        result.status = r.status;
        result.body = r.body;
        if constexpr (!std::is_same_v<Reply, NoReply>) {
            if (result.outcome == ServerOutcome::Success &&
                JsonRecord::Read(result.body, result.reply) != JsonRecord::ReadResult::Read)
                result.outcome = ServerOutcome::Unreadable;
        }
        return result;
    }

    // Success, StatusFailure or TransportFailure by the end state and status alone. A finished
    // request without a real HTTP status (below 100) counts as a transport failure.
    static ServerOutcome StatusOutcome(const engine::HttpResponse& r);

  private:
    static engine::HttpRequest BuildHttp(std::string_view endpoint, std::string body);

    template <class Request>
    static void Post(engine::HttpRequest http, Handler<Request> handler) {
        engine::HttpClient::Post(std::move(http),
                                 [handler = std::move(handler)](const engine::HttpResponse& r) {
                                     if (handler) handler(Interpret<ServerReplyOf<Request>>(r));
                                 });
    }
};
