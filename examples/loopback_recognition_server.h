#pragma once

// A cloud recognition server the example starts on 127.0.0.1 and stops: the scripted
// recognition server of the project's loopback peer (sdk/foundation/testdata/http_peer.py),
// over TLS with a certificate for 127.0.0.1 that `openssl req` makes afresh for each run. It
// knows no images: it answers every recognition with the one target it was given.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace example {

class LoopbackRecognitionServer {
public:
    // `sourceFolder`: the repository; `folder`: where the certificate and key are made.
    LoopbackRecognitionServer(const std::filesystem::path& sourceFolder, const std::filesystem::path& folder);
    // Closes the server's input, on which it ends; SIGTERM after two seconds.
    ~LoopbackRecognitionServer();
    LoopbackRecognitionServer(const LoopbackRecognitionServer&) = delete;
    LoopbackRecognitionServer& operator=(const LoopbackRecognitionServer&) = delete;

    bool running() const { return port_ > 0; }
    std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // The server's certificate, the one authority a client needs to trust it.
    std::filesystem::path certificate() const { return folder_ / "cert.pem"; }

    // Initialisations answer 200 "{}"; every recognition answers `targetName` recognised at
    // `pose` (the "Pose" part's JSON), with `collectionStream` as the answer's collection. false
    // when the server did not take it.
    bool answerEveryRecognitionWith(const std::string& targetName, const std::string& pose,
                                    const std::filesystem::path& collectionStream);
    // How many recognition requests the server received since answers were set; -1 unknown.
    int recognitionRequests() const;

private:
    // The body of the answer to a POST of `body` (GET without one); empty when it failed.
    std::string transfer(const std::string& path, const std::string* body) const;

    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int port_ = 0;
};

}  // namespace example
