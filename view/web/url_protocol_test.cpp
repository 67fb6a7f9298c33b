#include "view/web/url_protocol.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "view/js/quorvel_js.h"

namespace {

namespace fs = std::filesystem;

struct Answer : NVURLProtocolClient {
    void didReceiveResponse(const NVURLResponse& r) override { events.push_back("response"); response = r; }
    void didLoadData(std::string data) override { events.push_back("data"); body += data; }
    void didFinishLoading() override { events.push_back("finish"); }
    void didFailWithError(const norvaso::foundation::PlatformError& e) override {
        events.push_back("error");
        errorCode = e.code();
    }
    std::vector<std::string> events;
    NVURLResponse response;
    std::string body;
    long errorCode = 0;
};

struct Resources {
    Resources() {
        fs::create_directories(root);
        std::ofstream(root / "helpers.js") << "var helpers = true;";
        std::ofstream(outside) << "secret";
        fs::create_symlink(outside, root / "linkout.js");
        fs::create_directory(root / "folder.js");
    }
    ~Resources() {
        fs::remove_all(root);
        fs::remove(outside);
    }
    Answer load(const std::string& url, bool sameOrigin = true) {
        Answer answer;
        NVURLProtocolSettings settings{{root.string()}, sameOrigin};
        NVURLProtocol protocol(NVURLRequest{url, {}}, answer, settings);
        protocol.startLoading();
        return answer;
    }
    fs::path root = fs::temp_directory_path() / ("view_web_res_" + std::to_string(::getpid()));
    fs::path outside = fs::temp_directory_path() / ("view_web_out_" + std::to_string(::getpid()) + ".js");
};

TEST(LibraryServingTest, TheLibraryUrlIsServedByteForByteAlsoWithACapitalScheme) {
    Resources resources;
    for (const char* url : {"quorvel://quorvel.js", "QUORVEL://quorvel.js"}) {
        EXPECT_TRUE(NVURLProtocol::canInitWithRequest({url, {}})) << url;
        const Answer answer = resources.load(url, false);
        EXPECT_EQ(answer.events, (std::vector<std::string>{"response", "data", "finish"})) << url;
        EXPECT_EQ(answer.body, std::string(norvaso::view::quorvelJavaScript()));
        EXPECT_EQ(answer.response.mimeType, "text/javascript");
        EXPECT_EQ(answer.response.textEncodingName, "UTF-8");
        EXPECT_EQ(answer.response.expectedContentLength, static_cast<long long>(answer.body.size()));
        EXPECT_EQ(answer.response.url, url);
    }
    EXPECT_FALSE(NVURLProtocol::canInitWithRequest({"https://quorvel.js", {}}));
}

TEST(LibraryServingTest, SameLengthNamesServePlainResourcesOnlyAndEverythingElseFails) {
    Resources resources;
    const Answer helper = resources.load("quorvel://helpers.js");
    EXPECT_EQ(helper.body, "var helpers = true;");
    EXPECT_EQ(helper.response.mimeType, "text/javascript");
    // Names that leave the folder, links out of it, folders, other lengths, unknown names, and
    // any resource for a page of another origin: an error, never silence.
    for (const auto& [url, sameOrigin] : std::vector<std::pair<std::string, bool>>{
             {"quorvel://../../a.js", true},
             {"quorvel://linkout.js", true},
             {"quorvel://folder.js", true},
             {"quorvel://quorvel.jsx", true},
             {"quorvel://quorvel", true},
             {"quorvel://missing.js", true},
             {"quorvel:/%2e%2e/a.js", true},
             {"quorvel://helpers.js", false}}) {
        const Answer answer = resources.load(url, sameOrigin);
        EXPECT_EQ(answer.events, std::vector<std::string>{"error"}) << url;
        EXPECT_EQ(answer.errorCode, 404) << url;
    }
    EXPECT_EQ(NVURLProtocol::resourcePath({resources.root.string()}, "..", "js"), std::nullopt);
}

TEST(LibraryServingTest, TheHttpsUrlIsTakenExactly) {
    const struct {
        const char* url;
        bool taken;
    } cases[] = {
        {"https://sdk.norvaso.com/libs/quorvel.js", true},
        {"https://sdk.norvaso.com/libs/quorvel.js?v=2", true},
        {"HTTPS://sdk.norvaso.com/libs/quorvel.js", false},
        {"https://other.example.org/libs/quorvel.js", false},
        {"https://SDK.norvaso.com/libs/quorvel.js", false},
        {"https://sdk.norvaso.com/libs/Quorvel.js", false},
        {"http://sdk.norvaso.com/libs/quorvel.js", false},
        {"https://sdk.norvaso.com:443/libs/quorvel.js", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NVHTTPSURLProtocol::canInitWithRequest({c.url, {}}), c.taken) << c.url;
    }
    Answer answer;
    NVHTTPSURLProtocol protocol({cases[0].url, {}}, answer);
    protocol.startLoading();
    EXPECT_EQ(answer.body, std::string(norvaso::view::quorvelJavaScript()));
}

TEST(LibraryServingTest, WorldRequestsCarryTheHeadersOfTheirType) {
    const auto world = NVURLRequestWithURLAugmentedRealityExperienceRequestType(
        "https://w/", std::string(NVAugmentedRealityRequestTypeExternal), "9.1.0");
    ASSERT_EQ(world.headers.size(), 2u);
    EXPECT_EQ(world.headers[0].name, "quorvel-version");
    EXPECT_EQ(world.headers[0].value, "9.1.0");
    EXPECT_EQ(world.headers[1].name, "augmented-reality-experience-request-type");
    EXPECT_EQ(world.headers[1].value, "nvrt-EXTERNAL");
    const auto plain = NVURLRequestWithURLAugmentedRealityExperienceRequestType("https://w/", std::nullopt, "9.1.0");
    ASSERT_EQ(plain.headers.size(), 1u);
    EXPECT_EQ(plain.valueForHTTPHeaderField("QUORVEL-VERSION"), std::optional<std::string>("9.1.0"));
}

}  // namespace
