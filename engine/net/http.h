#pragma once
// HttpClient: asynchronous HTTPS POST over libcurl's multi interface.
//
// Requests run without blocking the frame; Pump() (the engine calls it once per frame on the
// main thread, in the frame's first phase) moves transfers on and runs completions there, on
// the main thread. Every request has connect and total time-outs and a cap on the reply size,
// so none can hang for ever. TLS peer and host are always verified; HttpSettings.extraCaFile
// adds a CA certificate file (for a self-hosted server) to the system's trusted set. Only
// http and https URLs are fetched; redirects are not followed. Main thread only. Nothing is
// logged of a request but its id and curl's error text: never a header or a body.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {

enum class HttpState {
    Finished,           // a reply arrived (any status)
    Error,              // refused, unreachable, TLS failure, reply over the cap ...
    Aborted,            // cancelled
    ConnectionTimeOut,  // no connection within the connect time-out
    TimeOut,            // connected, but the whole exchange took too long
};

struct HttpResponse {
    HttpState state = HttpState::Error;
    long status = 0;   // HTTP status; 0 when no reply arrived
    std::string body;  // raw reply body (UTF-8 expected, not checked)
};

struct HttpRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When set, the completion is dropped (not run) if this has expired by then; the transfer
    // itself still runs to its end, so a sent-and-forgotten request still arrives.
    // Leave empty for a request whose completion must outlive its scene.
    std::weak_ptr<void> owner;
    bool hasOwner = false;
};

struct HttpSettings {
    // A window that waits on a reply behind its busy overlay gives up within totalTimeout.
    std::chrono::milliseconds connectTimeout{5'000};
    std::chrono::milliseconds totalTimeout{10'000};
    std::size_t maxReplyBytes = 1 << 20;
    // Empty: the system CAs only. Otherwise the system bundle and this PEM file are joined
    // into one in-memory bundle (CURLOPT_CAINFO_BLOB), read at the first request after
    // Configure; a file that cannot be read is reported once and the system CAs stay.
    std::string extraCaFile;
};

class HttpClient {
  public:
    using Completion = std::function<void(const HttpResponse&)>;
    using RequestId = std::uint64_t;

    // A request keeps the settings in force when it is posted.
    static void Configure(const HttpSettings& settings);
    static const HttpSettings& settings();

    // Starts a POST. The completion runs later on the main thread, never inside Post, exactly
    // once, unless the request's owner has expired by then (then it is dropped; the transfer
    // itself is not stopped). A request that cannot start (bad header, no curl) completes with
    // Error. A completion may post or cancel; one that throws is logged and the others still run.
    static RequestId Post(HttpRequest request, Completion completion);
    // Convenience: owner is the given liveness token (see GameObject::Life()); an empty
    // weak_ptr (never bound to an object) means no owner.
    static RequestId Post(const std::string& url,
                          std::vector<std::pair<std::string, std::string>> headers,
                          std::string body, std::weak_ptr<void> owner, Completion completion);
    static void Cancel(RequestId id);  // completes with Aborted on the next Pump
    static std::size_t pending();

    // Engine loop (and tests): advance transfers and run completions that are due.
    static void Pump();
    // Tests: pump until nothing is pending or `limit` passes.
    static void PumpUntilIdle(std::chrono::milliseconds limit);
    // Drops everything without running completions and closes kept connections (shutdown,
    // tests).
    static void Reset();
};

}  // namespace engine
