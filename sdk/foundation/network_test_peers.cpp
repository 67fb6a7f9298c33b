#include "sdk/foundation/network_test_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "testsupport/material.h"

extern char** environ;

namespace norvaso::testing {
namespace {

std::filesystem::path peerScript() {
    return sourceDir() / "sdk" / "foundation" / "testdata" / "http_peer.py";
}

// A self-signed certificate and its key in `directory` ("cert.pem", "key.pem"); false when
// openssl failed.
bool makeCertificate(const std::filesystem::path& directory, const std::string& subjectAltNames) {
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=peer"
                                " -addext subjectAltName=" + subjectAltNames + " -keyout " +
                                (directory / "key.pem").string() + " -out " +
                                (directory / "cert.pem").string() + " >/dev/null 2>&1";
    return runCommand(command) == 0;
}

// Debian's interpreter, which has the Debian packages the peer imports (python3-pil).
std::vector<std::string> peerCommand(HttpPeer::Transport transport,
                                     const std::filesystem::path& directory) {
    std::vector<std::string> command{"/usr/bin/python3", peerScript().string(), "serve"};
    if (transport == HttpPeer::Transport::Tls) {
        if (!makeCertificate(directory, "IP:127.0.0.1")) return {"false"};
        command.push_back((directory / "cert.pem").string());
        command.push_back((directory / "key.pem").string());
    }
    return command;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool quiet) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
}

ChildProcess::~ChildProcess() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) {
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGTERM);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (output_ >= 0) ::close(output_);
}

void ChildProcess::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string ChildProcess::readLine() {
    std::string line;
    char c;
    while (output_ >= 0 && ::read(output_, &c, 1) == 1) {
        if (c == '\n') break;
        line.push_back(c);
    }
    return line;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    while (output_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd ready{output_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return std::nullopt;
        char c;
        if (::read(output_, &c, 1) != 1) return std::nullopt;  // the child closed its output
        if (c == '\n') return line;
        line.push_back(c);
    }
    return std::nullopt;
}

HttpPeer::HttpPeer(Transport transport)
    : transport_(transport), process_(peerCommand(transport, directory_.path())) {
    if (process_.started()) port_ = std::atoi(process_.readLine().c_str());
}

std::filesystem::path HttpPeer::certificate() const {
    return transport_ == Transport::Tls ? directory_ / "cert.pem" : std::filesystem::path();
}

std::string ChildProcess::readAll() {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while (output_ >= 0 && (got = ::read(output_, buffer, sizeof(buffer))) > 0) text.append(buffer, got);
    return text;
}

std::string HttpPeer::url(const std::string& path) const {
    return (transport_ == Transport::Tls ? "https://127.0.0.1:" : "http://127.0.0.1:") +
           std::to_string(port_) + path;
}

std::string HttpPeer::get(const std::string& path) const { return transfer(path, nullptr); }

std::string HttpPeer::post(const std::string& path, const std::string& body) const {
    return transfer(path, &body);
}

std::string HttpPeer::transfer(const std::string& path, const std::string* postBody) const {
    std::string body;
    CURL* handle = curl_easy_init();
    if (handle == nullptr) return body;
    const std::string address = url(path);
    const std::string authority = certificate().string();
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    if (!authority.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, authority.c_str());
    if (postBody != nullptr) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, postBody->data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postBody->size()));
    }
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION,
                     +[](char* data, std::size_t size, std::size_t count, void* target) {
                         static_cast<std::string*>(target)->append(data, size * count);
                         return size * count;
                     });
    if (curl_easy_perform(handle) != CURLE_OK) body.clear();
    curl_easy_cleanup(handle);
    return body;
}

int HttpPeer::hits(const std::string& path) const {
    // {"count": 3}
    const std::string body = get("/hits" + path);
    const std::size_t colon = body.find(':');
    return colon == std::string::npos ? -1 : std::atoi(body.c_str() + colon + 1);
}

bool HttpPeer::waitForHits(const std::string& path, int count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (hits(path) < count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TlsPeer::TlsPeer(const std::string& subjectAltNames) {
    const std::string key = (directory_ / "key.pem").string();
    if (!makeCertificate(directory_.path(), subjectAltNames)) return;
    // Line-buffered, so that what it prints about a client arrives while the test waits.
    process_ = new ChildProcess({"stdbuf", "-oL", "openssl", "s_server", "-www", "-alpn",
                                 "http/1.1", "-accept", "127.0.0.1:0", "-cert",
                                 certificate().string(), "-key", key},
                                /*quiet=*/true);
    // "ACCEPT 127.0.0.1:41234", printed once the socket listens.
    for (int i = 0; i < 20 && port_ == 0; ++i) {
        const std::optional<std::string> line = process_->readLine(std::chrono::seconds(60));
        if (!line) break;
        if (line->rfind("ACCEPT", 0) == 0) {
            port_ = std::atoi(line->substr(line->rfind(':') + 1).c_str());
        }
    }
}

std::optional<std::string> TlsPeer::nextOfferedProtocols() {
    static const std::string offered = "ALPN protocols advertised by the client: ";
    if (process_ == nullptr) return std::nullopt;
    // Each client that offers protocols has the line printed during its handshake.
    for (;;) {
        const std::optional<std::string> line = process_->readLine(std::chrono::seconds(30));
        if (!line) return std::nullopt;
        if (line->rfind(offered, 0) == 0) return line->substr(offered.size());
    }
}

TlsPeer::~TlsPeer() {
    if (process_ != nullptr) process_->stop();
    delete process_;
}

std::string TlsPeer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

int refusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);  // never listened: connecting is refused
    return port;
}

EmailMultipart emailMultipart(const std::string& kind) {
    ChildProcess process({"python3", peerScript().string(), "multipart", kind});
    EmailMultipart result;
    result.contentType = process.readLine();
    const std::string rest = process.readAll();
    result.body.assign(rest.begin(), rest.end());
    return result;
}

std::vector<unsigned char> peerPattern(std::size_t length, unsigned seed) {
    std::vector<unsigned char> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>((i * 31 + seed) % 256);
    return bytes;
}

}  // namespace norvaso::testing
