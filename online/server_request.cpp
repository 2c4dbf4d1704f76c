/*
 * Builds the HTTP request that the header's templates post, and sorts each reply by end state and
 * status before its body is read as JSON.
 */
#include "online/server_request.h"

#include "globals/bridge.h"

ServerOutcome ServerRequest::StatusOutcome(const engine::HttpResponse& r) {
    if (r.state != engine::HttpState::Finished || r.status < 100)
        return ServerOutcome::TransportFailure;
    // A 302 gives Success, a 404 StatusFailure.
    return r.status < 400 ? ServerOutcome::Success : ServerOutcome::StatusFailure;
}

engine::HttpRequest ServerRequest::BuildHttp(std::string_view endpoint, std::string body) {
    engine::HttpRequest http;
    http.url = Bridge::server + std::string(endpoint);
    http.headers = {{"Content-Type", std::string(kContentType)}};
    http.body = std::move(body);
    return http;
}
