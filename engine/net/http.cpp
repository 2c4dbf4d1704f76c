#include "engine/net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "engine/core/engine.h"
#include "engine/log/log.h"

namespace engine {
namespace {

struct Transfer {
    HttpClient::RequestId id = 0;
    CURL* easy = nullptr;  // null: failed before it could start; completes on the next Pump
    curl_slist* headers = nullptr;
    std::string url;
    std::string requestBody;  // curl reads it in place (CURLOPT_POSTFIELDS), so it must not move
    std::weak_ptr<void> owner;
    bool hasOwner = false;
    HttpClient::Completion completion;
    std::string replyBody;
    std::size_t maxReplyBytes = 0;
    bool overCap = false;
    bool cancelled = false;
    char errorText[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
    }
};

struct Done {
    HttpClient::Completion completion;
    HttpResponse response;
    std::weak_ptr<void> owner;
    bool hasOwner = false;
};

// Pumps the client at the start of every frame, so completions run on the main loop.
class NetSystem final : public EngineSystem {
  public:
    void BeginFrame() override { HttpClient::Pump(); }
    void Reset() override { HttpClient::Reset(); }
};

struct State {
    HttpSettings settings;
    CURLM* multi = nullptr;
    // Ordered by id, so requests that fail before starting complete in the order they were made.
    std::map<HttpClient::RequestId, std::unique_ptr<Transfer>> transfers;
    HttpClient::RequestId nextId = 1;
    bool pumping = false;
    bool systemAdded = false;
    NetSystem system;
    // The system CA bundle followed by the extra CA file, built on first use after Configure.
    std::string caBundle;
    bool caBundleBuilt = false;

    ~State() {
        for (auto& [id, t] : transfers)
            if (t->easy && multi) curl_multi_remove_handle(multi, t->easy);
        transfers.clear();
        if (multi) curl_multi_cleanup(multi);
    }
};

State& S() {
    static State state;
    return state;
}

bool EnsureCurl() {
    auto& s = S();
    if (s.multi) return true;
    static const bool globalOk = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!globalOk) return false;
    s.multi = curl_multi_init();
    return s.multi != nullptr;
}

std::string ReadFile(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    if (!ok) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// CURLOPT_CAINFO_BLOB replaces the default CA file, so the blob carries the system bundle
// too; this keeps public servers verifiable while the extra file adds our own server's
// certificate. Works on every TLS backend that takes a CA blob.
const std::string& CaBundle(CURL* easy) {
    auto& s = S();
    if (s.caBundleBuilt) return s.caBundle;
    s.caBundleBuilt = true;
    s.caBundle.clear();
    char* systemPath = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &systemPath) == CURLE_OK && systemPath) {
        bool ok = false;
        s.caBundle = ReadFile(systemPath, ok);
        if (!s.caBundle.empty() && s.caBundle.back() != '\n') s.caBundle += '\n';
    }
    bool ok = false;
    const std::string extra = ReadFile(s.settings.extraCaFile, ok);
    if (!ok || extra.empty()) {
        Log::UserError("The CA file " + s.settings.extraCaFile +
                       " cannot be read; only the system's certificates are trusted.");
        s.caBundle.clear();
        return s.caBundle;
    }
    s.caBundle += extra;
    return s.caBundle;
}

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->replyBody.size() + n > t->maxReplyBytes) {
        t->overCap = true;
        return 0;  // makes curl stop with CURLE_WRITE_ERROR
    }
    t->replyBody.append(data, n);
    return n;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Sets the transfer up; false leaves it to complete with Error.
bool Prepare(Transfer& t, const std::vector<std::pair<std::string, std::string>>& headers) {
    const auto& settings = S().settings;
    t.maxReplyBytes = settings.maxReplyBytes;
    for (const auto& [name, value] : headers) {
        // A line break would let a value smuggle in further header lines.
        if (name.empty() || HasLineBreak(name) || HasLineBreak(value)) {
            Log::Warning("http: request " + std::to_string(t.id) + " has a malformed header");
            return false;
        }
        t.headers = curl_slist_append(t.headers, (name + ": " + value).c_str());
    }
    // No "Expect: 100-continue" round trip: some servers never answer it.
    t.headers = curl_slist_append(t.headers, "Expect:");

    t.easy = curl_easy_init();
    if (!t.easy) return false;
    CURL* e = t.easy;
    bool ok = true;
    auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(curl_easy_setopt(e, CURLOPT_URL, t.url.c_str()));
    set(curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https,http"));
    set(curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https,http"));
    set(curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl_easy_setopt(e, CURLOPT_POST, 1L));
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(t.requestBody.size())));
    set(curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.requestBody.data()));
    set(curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers));
    set(curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, WriteBody));
    set(curl_easy_setopt(e, CURLOPT_WRITEDATA, &t));
    set(curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(settings.maxReplyBytes)));
    set(curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(settings.connectTimeout.count())));
    set(curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.totalTimeout.count())));
    set(curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L));
    set(curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorText));
    set(curl_easy_setopt(e, CURLOPT_PRIVATE, &t));
    if (!settings.extraCaFile.empty()) {
        const std::string& bundle = CaBundle(e);
        if (!bundle.empty()) {
            curl_blob blob{const_cast<char*>(bundle.data()), bundle.size(), CURL_BLOB_COPY};
            set(curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob));
        }
    }
    if (!ok) return false;
    return curl_multi_add_handle(S().multi, e) == CURLM_OK;
}

void Detach(Transfer& t) {
    if (t.easy) curl_multi_remove_handle(S().multi, t.easy);
}

Done Finish(Transfer& t, HttpResponse response) {
    return Done{std::move(t.completion), std::move(response), t.owner, t.hasOwner};
}

HttpResponse Outcome(Transfer& t, CURLcode code) {
    HttpResponse r;
    if (code == CURLE_OK) {
        r.state = HttpState::Finished;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &r.status);
        r.body = std::move(t.replyBody);
        return r;
    }
    if (code == CURLE_OPERATION_TIMEDOUT) {
        // Connected means the whole connect phase is done: TCP, and for https the TLS
        // handshake, which the connect time-out covers too.
        curl_off_t tcp = 0, tls = 0;
        curl_easy_getinfo(t.easy, CURLINFO_CONNECT_TIME_T, &tcp);
        curl_easy_getinfo(t.easy, CURLINFO_APPCONNECT_TIME_T, &tls);
        char* scheme = nullptr;
        curl_easy_getinfo(t.easy, CURLINFO_SCHEME, &scheme);
        std::string lower = scheme ? scheme : "";
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const bool connected = lower == "https" ? tls > 0 : tcp > 0;
        r.state = connected ? HttpState::TimeOut : HttpState::ConnectionTimeOut;
    } else {
        r.state = HttpState::Error;
    }
    const std::string why = t.overCap        ? std::string("reply over the size cap")
                            : t.errorText[0] ? std::string(t.errorText)
                                             : std::string(curl_easy_strerror(code));
    Log::Warning("http: request " + std::to_string(t.id) + " failed: " + why);
    return r;
}

void RunCompletion(Done& d) {
    if (d.hasOwner && d.owner.expired()) return;
    if (!d.completion) return;
    try {
        d.completion(d.response);
    } catch (const std::exception& e) {
        Log::Error(std::string("http: a completion threw: ") + e.what());
    } catch (...) {
        Log::Error("http: a completion threw");
    }
}

}  // namespace

void HttpClient::Configure(const HttpSettings& settings) {
    auto& s = S();
    s.settings = settings;
    s.caBundleBuilt = false;
    s.caBundle.clear();
}

const HttpSettings& HttpClient::settings() { return S().settings; }

HttpClient::RequestId HttpClient::Post(HttpRequest request, Completion completion) {
    auto& s = S();
    if (!s.systemAdded) {
        Engine::AddSystem(&s.system);
        s.systemAdded = true;
    }
    auto t = std::make_unique<Transfer>();
    t->id = s.nextId++;
    t->url = std::move(request.url);
    t->requestBody = std::move(request.body);
    t->owner = std::move(request.owner);
    t->hasOwner = request.hasOwner;
    t->completion = std::move(completion);
    if (!EnsureCurl() || !Prepare(*t, request.headers)) {
        if (t->easy) {
            curl_easy_cleanup(t->easy);
            t->easy = nullptr;
        }
        Log::Warning("http: request " + std::to_string(t->id) + " could not be started");
    }
    const RequestId id = t->id;
    s.transfers.emplace(id, std::move(t));
    return id;
}

HttpClient::RequestId HttpClient::Post(const std::string& url,
                                       std::vector<std::pair<std::string, std::string>> headers,
                                       std::string body, std::weak_ptr<void> owner,
                                       Completion completion) {
    HttpRequest request;
    request.url = url;
    request.headers = std::move(headers);
    request.body = std::move(body);
    // An empty token (never bound to an object) means "no owner"; an expired one does not.
    const std::weak_ptr<void> empty;
    request.hasOwner = owner.owner_before(empty) || empty.owner_before(owner);
    request.owner = std::move(owner);
    return Post(std::move(request), std::move(completion));
}

void HttpClient::Cancel(RequestId id) {
    auto& s = S();
    if (auto it = s.transfers.find(id); it != s.transfers.end()) it->second->cancelled = true;
}

std::size_t HttpClient::pending() { return S().transfers.size(); }

void HttpClient::Pump() {
    auto& s = S();
    if (s.pumping) return;  // a completion that pumps must not re-enter
    s.pumping = true;
    std::vector<Done> done;

    // Cancelled or never started: settle these before moving the rest on. A transfer whose
    // owner has gone runs on to its end (the time-outs bound it); only its completion is dropped.
    for (auto it = s.transfers.begin(); it != s.transfers.end();) {
        Transfer& t = *it->second;
        if (t.cancelled || !t.easy) {
            Detach(t);
            HttpResponse r;
            r.state = t.cancelled ? HttpState::Aborted : HttpState::Error;
            done.push_back(Finish(t, std::move(r)));
            it = s.transfers.erase(it);
            continue;
        }
        ++it;
    }

    if (s.multi && !s.transfers.empty()) {
        int running = 0;
        curl_multi_perform(s.multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(s.multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            char* priv = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
            auto* raw = reinterpret_cast<Transfer*>(priv);
            const CURLcode code = msg->data.result;  // msg is invalid once the handle is removed
            if (!raw) continue;
            auto it = s.transfers.find(raw->id);
            if (it == s.transfers.end()) continue;
            Transfer& t = *it->second;
            HttpResponse r = Outcome(t, code);
            Detach(t);
            done.push_back(Finish(t, std::move(r)));
            s.transfers.erase(it);
        }
    }

    // Completions may post, cancel or reset; nothing above is iterated any more.
    for (auto& d : done) RunCompletion(d);
    s.pumping = false;
}

void HttpClient::PumpUntilIdle(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        Pump();
        if (pending() == 0 || std::chrono::steady_clock::now() >= deadline) return;
        if (S().multi) {
            curl_multi_poll(S().multi, nullptr, 0, 10, nullptr);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

void HttpClient::Reset() {
    auto& s = S();
    for (auto& [id, t] : s.transfers) Detach(*t);
    s.transfers.clear();
    // Also closes the connections kept for reuse, so servers see them go now.
    if (s.multi) curl_multi_cleanup(s.multi);
    s.multi = nullptr;
}

}  // namespace engine
