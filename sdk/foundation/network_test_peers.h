#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"

// Real peers of the network tests, started by the test on 127.0.0.1 and stopped by it.
namespace norvaso::testing {

// A child process with pipes on its standard input and output (standard error goes to
// /dev/null when `quiet`). The destructor closes its input, then ends it (SIGTERM after a grace
// period) and reaps it.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv, bool quiet = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Ends the child now (SIGTERM) and reaps it.
    void stop();
    // One line of the child's output without its line feed; empty at its end.
    std::string readLine();
    // The same, waiting at most `timeout` for the whole line; none when it does not come.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);
    // Everything the child writes until it closes its output.
    std::string readAll();

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

// The Python peer (testdata/http_peer.py serve): echo, chosen statuses, multipart answers made
// by Python's email package, a fixed Date, slow answers, a count of TCP connections, hits per
// path, large bodies, downloads held open until released, redirects, and a scripted cloud
// recognition server. Plain HTTP, or HTTPS with a fresh self-signed certificate for 127.0.0.1
// made by `openssl req`.
class HttpPeer {
public:
    enum class Transport { Plain, Tls };

    explicit HttpPeer(Transport transport = Transport::Plain);
    bool running() const { return port_ > 0; }
    int port() const { return port_; }
    std::string url(const std::string& path) const;
    // The TLS peer's certificate, usable as a CA file; empty for a plain peer.
    std::filesystem::path certificate() const;

    // The body of a GET of `path` (over a connection of its own); empty when it fails.
    std::string get(const std::string& path) const;
    // The body of the answer to a POST of `body` to `path`; empty when it fails.
    std::string post(const std::string& path, const std::string& body) const;
    // How many requests the peer received for `path` so far.
    int hits(const std::string& path) const;
    // Waits (bounded, 10 s) until the peer received `count` requests for `path`.
    bool waitForHits(const std::string& path, int count) const;
    // Lets the held download /gate/<name> finish.
    void openGate(const std::string& name) const { get("/open/" + name); }

private:
    std::string transfer(const std::string& path, const std::string* postBody) const;

    Transport transport_;
    TempDir directory_;
    ChildProcess process_;
    int port_ = 0;
};

// `openssl s_server -www` with a fresh self-signed certificate for the given subject
// alternative names (e.g. "IP:127.0.0.1,DNS:localhost"). It is running once it listens. It
// selects "http/1.1" by ALPN and records the protocols each client offers.
class TlsPeer {
public:
    explicit TlsPeer(const std::string& subjectAltNames);
    ~TlsPeer();
    bool running() const { return port_ > 0; }
    std::string url(const std::string& path) const;
    // The certificate, usable as a CA file.
    std::filesystem::path certificate() const { return directory_ / "cert.pem"; }
    // The ALPN protocols the next client that offered any (in connection order) offered, as
    // the server prints them ("h2, http/1.1"); none when no such client came within 30 s.
    std::optional<std::string> nextOfferedProtocols();

private:
    TempDir directory_;
    ChildProcess* process_ = nullptr;
    int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (bound, then released).
int refusedPort();

// The peer script's multipart body of `kind`: its content type and its bytes.
struct EmailMultipart {
    std::string contentType;
    std::vector<unsigned char> body;
};
EmailMultipart emailMultipart(const std::string& kind);

// The bytes the peer script calls pattern(length, seed).
std::vector<unsigned char> peerPattern(std::size_t length, unsigned seed);

}  // namespace norvaso::testing
