// Any URL text through the library's scheme and the bundle scheme over a temporary bundle: what
// is served is the library, the one resource, or a file inside the web folder; a file outside
// the roots (reached by "..", an encoded one, or a link) is never opened.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/fuzz_workspace.h"
#include "view/js/quorvel_js.h"
#include "view/web/url_protocol.h"

namespace {
struct Bundle {
    Bundle() : workspace("view_scheme_url") {
        const auto& root = workspace.folder();
        std::filesystem::create_directories(root / "resources");
        std::filesystem::create_directories(root / "www" / "sub");
        std::ofstream(root / "resources" / "helpers.js") << "var helpers = 1;";
        std::ofstream(root / "www" / "index.html") << "<html></html>";
        std::ofstream(root / "www" / "sub" / "a.js") << "var a = 1;";
        std::ofstream(root / "secret.js") << "SECRET";
        std::filesystem::create_symlink(root / "secret.js", root / "www" / "link.js");
        std::filesystem::create_symlink(root / "secret.js", root / "resources" / "linkout.js");
    }
    norvaso::fuzzing::FuzzWorkspace workspace;
};

struct Answer : NVURLProtocolClient {
    void didReceiveResponse(const NVURLResponse&) override { ++responses; }
    void didLoadData(std::string data) override { body += data; }
    void didFinishLoading() override { ++ends; }
    void didFailWithError(const norvaso::foundation::PlatformError&) override { ++errors; }
    int responses = 0, ends = 0, errors = 0;
    std::string body;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Bundle bundle;
    const std::string raw(reinterpret_cast<const char*>(data), size);
    const auto& root = bundle.workspace.folder();
    for (const std::string& url : {raw, "quorvel://" + raw, "quorvelbundle://bundle/" + raw}) {
        Answer library;
        NVURLProtocol protocol({url, {}}, library, {{(root / "resources").string()}, true});
        protocol.startLoading();
        if (library.errors + library.ends != 1) std::abort();
        if (library.ends == 1 && library.body != std::string(norvaso::view::quorvelJavaScript()) &&
            library.body != "var helpers = 1;")
            std::abort();

        Answer files;
        NVBundleURLProtocol served({url, {}}, files, (root / "www").string());
        served.startLoading();
        if (files.errors + files.ends != 1) std::abort();
        if (files.ends == 1 && files.body != "<html></html>" && files.body != "var a = 1;") std::abort();
        if (auto file = NVBundleURLProtocol::fileForURL((root / "www").string(), url)) {
            if (file->find("/www/") == std::string::npos || file->find("secret") != std::string::npos) std::abort();
        }
    }
    return 0;
}
