// The pawsdrop-server program itself: its certificate, its arguments, its port and its log.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/http.h"
#include "server/server.h"
#include "support/loopback_port.h"
#include "support/temp_folder.h"

using engine::HttpClient;
using engine::HttpResponse;
using engine::HttpState;
using namespace std::chrono_literals;

namespace {

// Runs the server binary as a child process and judges it by its exit code, its output and the
// files it leaves. Spawn points the data folder and both output streams into a temporary folder,
// ExitCode waits for the child, and Run joins the two for runs that end by themselves. Each run
// overwrites the output files of the one before, so they must be read in between. The last test
// keeps the program running and talks to it through the shared HTTP client.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives 0 when the file cannot be examined, so a missing file fails a comparison with 0600. The
// mask drops the file type: 0100600 becomes 0600.
unsigned Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

class ProgramTest : public ::testing::Test {
  protected:
    // The client's settings are static and outlive the fixture; without this the extra CA file
    // would carry over into the next test.
    void TearDown() override {
        HttpClient::Reset();
        HttpClient::Configure({});
    }
    std::string data() const { return (_dir.path() / "data").string(); }
    std::string out() const { return (_dir.path() / "out.txt").string(); }
    std::string err() const { return (_dir.path() / "err.txt").string(); }

    // Starts the program with the data folder in XDG_DATA_HOME and its output in files.
    pid_t Spawn(const std::vector<std::string>& args) {
        const pid_t pid = ::fork();
        // The child never returns into the test code: execv replaces it, or _exit ends it without
        // running the exit handlers it inherited. Exit code 127 therefore points to a program that
        // could not be started.
        if (pid == 0) {
            ::setenv("XDG_DATA_HOME", data().c_str(), 1);
            std::freopen(out().c_str(), "w", stdout);
            std::freopen(err().c_str(), "w", stderr);
            // execv wants the program's name first, mutable pointers and a null at the end. The
            // pointers refer to strings in `args`, which stay alive until the call.
            std::vector<char*> argv{const_cast<char*>(SERVER_PROGRAM)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(SERVER_PROGRAM, argv.data());
            ::_exit(127);
        }
        return pid;
    }
    // The exit code; -1 (and the program killed) when it has not ended within 10 s.
    static int ExitCode(pid_t pid) {
        int status = 0;
        // 1000 polls 10 ms apart make the 10 s. A child ended by a signal also gives -1, and the
        // one killed here is waited for, so no zombie stays behind.
        for (int i = 0; i < 1000; ++i) {
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(10ms);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    int Run(const std::vector<std::string>& args) { return ExitCode(Spawn(args)); }

    // gtest builds a new fixture for each test, so each starts without a certificate or a
    // database.
    TempFolder _dir{"server-program"};
};

TEST_F(ProgramTest, TheCertificateIsMadeOnTheFirstRunAndPrintCaNamesIt) {
    const std::string cert = data() + "/pawsdrop/server-cert.pem";
    const std::string key = data() + "/pawsdrop/server-key.pem";
    ASSERT_EQ(Run({"--print-ca"}), 0);
    // Standard output holds the path and nothing else, so a script can use it as it is; the notice
    // about the new certificate goes to standard error.
    EXPECT_EQ(ReadAll(out()), cert + "\n");
    EXPECT_NE(ReadAll(err()).find("made a self-signed certificate"), std::string::npos);
    EXPECT_EQ(ReadAll(cert).rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
    // Only the end of the label is checked, since PEM may name the key type before it.
    EXPECT_NE(ReadAll(key).find("PRIVATE KEY-----"), std::string::npos);
    EXPECT_EQ(Mode(cert), 0600u);
    EXPECT_EQ(Mode(key), 0600u);
    EXPECT_EQ(Mode(data() + "/pawsdrop"), 0700u);

    // Later runs keep it.
    const std::string first = ReadAll(cert);
    ASSERT_EQ(Run({"--print-ca"}), 0);
    EXPECT_EQ(ReadAll(out()), cert + "\n");
    EXPECT_EQ(ReadAll(err()), "");
    EXPECT_EQ(ReadAll(cert), first);
}

TEST_F(ProgramTest, BadArgumentsAreRefusedWithUsage) {
    // 0 and 65536 lie just outside the valid ports. "12x" and " 80" catch a lenient parser, which
    // would read them as 12 and 80.
    const std::vector<std::vector<std::string>> cases = {
        {"--port", "0"},  {"--port", "65536"},
        {"--port", "-1"}, {"--port", "12x"},
        {"--port", ""},   {"--port", " 80"},
        {"--port"},       {"--db"},
        {"--nonsense"},   {"--cert", "c.pem"} /* without --key */,
    };
    for (const auto& args : cases) {
        std::string shown;
        // Brackets keep an empty argument visible: [--port][].
        for (const auto& a : args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        // 2 stands for bad usage, apart from the 1 that a taken port gives in the next test.
        EXPECT_EQ(Run(args), 2);
        EXPECT_FALSE(ReadAll(err()).empty());
    }
}

TEST_F(ProgramTest, ASecondServerOnATakenPortExitsWithOneClearLine) {
    std::string error;
    const std::string cert = (_dir.path() / "cert.pem").string();
    const std::string key = (_dir.path() / "key.pem").string();
    ASSERT_TRUE(server::MakeSelfSignedCertificate(cert, key, "localhost", "IP:127.0.0.1", &error));
    server::ServerOptions options;
    options.dbPath = (_dir.path() / "first.db").string();
    options.certPath = cert;
    options.keyPath = key;
    options.logRequests = false;
    server::Server first(options);
    // Port 0 lets the system choose a free port, which `first` then holds until the test ends, so
    // the clash below is certain.
    ASSERT_TRUE(first.Start("127.0.0.1", 0, &error)) << error;

    // The second server gets its own database and a working certificate, which leaves the port as
    // the only thing to fail on.
    EXPECT_EQ(Run({"--port", std::to_string(first.port()), "--db",
                   (_dir.path() / "second.db").string(), "--cert", cert, "--key", key}),
              1);
    const std::string said = ReadAll(err());
    EXPECT_NE(said.find("already in use"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

TEST_F(ProgramTest, TheLogNamesEachRequestButHoldsNoBody) {
    ASSERT_EQ(Run({"--print-ca"}), 0);  // the certificate, before the port is taken
    const std::string cert = data() + "/pawsdrop/server-cert.pem";
    const int port = FreePort();
    const pid_t pid =
        Spawn({"--port", std::to_string(port), "--db", (_dir.path() / "server.db").string()});
    engine::HttpSettings settings;
    // The certificate is self-signed, so the client refuses the connection unless it is told to
    // trust this file.
    settings.extraCaFile = cert;
    HttpClient::Configure(settings);
    // Makes the callback client synchronous: pumping runs the callback that fills `out` before it
    // is returned.
    auto post = [&](const std::string& endpoint, const std::string& body) {
        HttpResponse out;
        HttpClient::Post("https://127.0.0.1:" + std::to_string(port) + "/php/" + endpoint,
                         {{"Content-Type", "application/json; charset=UTF-8"}}, body, {},
                         [&](const HttpResponse& r) { out = r; });
        HttpClient::PumpUntilIdle(5s);
        return out;
    };
    bool up = false;
    // The child needs time to open its port, so failed tries are repeated, up to 100 with 50 ms
    // between them.
    for (int i = 0; i < 100 && !up; ++i) {
        up = post("getRanking.php", R"({"playerID":"0"})").status == 200;
        if (!up) std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(up) << ReadAll(err());
    // The values sent are distinctive enough that finding one in the log means a body was written
    // there.
    const std::string pass = "LogSecretPass0123456789abcdefghijklmnopq";
    const std::string pair = R"("pass":")" + pass + R"(","entry":"20261226235959")";
    EXPECT_EQ(
        post("setEntry.php", R"({"name":"SecretName","os":"other","lang":"English",)" + pair + "}")
            .status,
        200);
    EXPECT_EQ(post("login.php", "{" + pair + R"(,"code":"SecretCode000001","version":"1"})").status,
              200);
    // A parse error is another way for a body to reach the log, so "not json" is among the texts
    // searched for below.
    EXPECT_EQ(post("login.php", "{ not json").status, 400);
    // Drops the kept connection first, as a stopping server would wait it out.
    HttpClient::Reset();
    ::kill(pid, SIGTERM);
    // A process that merely died of the signal would give -1; 0 needs a handled SIGTERM. The log
    // is read only after this, when nothing more can be added.
    EXPECT_EQ(ExitCode(pid), 0) << "stops cleanly on SIGTERM";

    const std::string log = ReadAll(err());
    EXPECT_NE(log.find("POST /php/setEntry.php 200"), std::string::npos) << log;
    EXPECT_NE(log.find("POST /php/login.php 200"), std::string::npos) << log;
    EXPECT_NE(log.find("POST /php/login.php 400"), std::string::npos) << log;
    for (const std::string& secret :
         {pass, std::string("SecretName"), std::string("SecretCode000001"),
          std::string("20261226235959"), std::string("not json")})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

}  // namespace
