#include "examples/loopback_recognition_server.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <json/json.h>

extern char** environ;

namespace example {
namespace {

// A self-signed certificate for 127.0.0.1 and its key in `folder` ("cert.pem", "key.pem").
bool makeCertificate(const std::filesystem::path& folder) {
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
        " -keyout '" + (folder / "key.pem").string() + "' -out '" + (folder / "cert.pem").string() +
        "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The first line the server writes (its port), waiting at most `seconds`; empty when none came.
std::string firstLine(int output, int seconds) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{output, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        char c;
        if (::read(output, &c, 1) != 1) return {};
        if (c == '\n') return line;
        line.push_back(c);
    }
    return {};
}

std::string compact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

}  // namespace

LoopbackRecognitionServer::LoopbackRecognitionServer(const std::filesystem::path& sourceFolder,
                                                     const std::filesystem::path& folder)
    : folder_(folder) {
    std::filesystem::create_directories(folder_);
    if (!makeCertificate(folder_)) return;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    const std::vector<std::string> command{"/usr/bin/python3",
                                           (sourceFolder / "sdk" / "foundation" / "testdata" / "http_peer.py").string(),
                                           "serve", certificate().string(), (folder_ / "key.pem").string()};
    std::vector<char*> argv;
    for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);  // its request log
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (pid_ > 0) port_ = std::atoi(firstLine(output_, 20).c_str());
}

LoopbackRecognitionServer::~LoopbackRecognitionServer() {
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

bool LoopbackRecognitionServer::answerEveryRecognitionWith(const std::string& targetName, const std::string& pose,
                                                           const std::filesystem::path& collectionStream) {
    Json::Value initialization;
    initialization["status"] = 200;
    initialization["content_type"] = "application/json";
    initialization["body"] = "{}";
    Json::Value recognition;
    recognition["status"] = 200;
    Json::Value& parts = recognition["parts"] = Json::Value(Json::arrayValue);
    Json::Value posePart;
    posePart["name"] = "Pose";
    posePart["json"] = pose;
    parts.append(posePart);
    Json::Value collection;
    collection["name"] = "NVC";
    collection["file"] = collectionStream.string();
    parts.append(collection);
    Json::Value data;
    data["name"] = "RecognitionData";
    data["json"] = R"({"targetInfo": {"name": ")" + targetName + R"(", "rating": 2}})";
    parts.append(data);
    Json::Value script;
    script["initialization"].append(initialization);
    script["recognition"].append(recognition);
    const std::string body = compact(script);
    return transfer("/cloud/script", &body) == "{}";
}

int LoopbackRecognitionServer::recognitionRequests() const {
    Json::Value requests;
    std::string errors;
    const std::string text = transfer("/cloud/requests", nullptr);
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &requests, &errors) || !requests.isArray()) return -1;
    int count = 0;
    for (const Json::Value& request : requests)
        count += request["path"].asString().find("/recognition") != std::string::npos ? 1 : 0;
    return count;
}

std::string LoopbackRecognitionServer::transfer(const std::string& path, const std::string* body) const {
    std::string answer;
    if (!running()) return answer;
    CURL* handle = curl_easy_init();
    if (handle == nullptr) return answer;
    const std::string url = baseUrl() + path;
    const std::string authority = certificate().string();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(handle, CURLOPT_CAINFO, authority.c_str());
    if (body != nullptr) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* into) {
        static_cast<std::string*>(into)->append(data, size * count);
        return size * count;
    });
    if (curl_easy_perform(handle) != CURLE_OK) answer.clear();
    curl_easy_cleanup(handle);
    return answer;
}

}  // namespace example
