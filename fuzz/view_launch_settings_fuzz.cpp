// Any bytes as the bundle's Info.json and any environment texts, through the launch settings
// and the simulator settings: bad settings leave the defaults, a resolved path stays inside the
// bundle, and the boolean reading agrees with its definition.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_workspace.h"
#include "platform/ios/base/console.h"
#include "view/callbacks/launch_arguments.h"

namespace {

using norvaso::ios_sdk::NVLaunchArgumentParser;

class Target : public NVLaunchArgumentParser::Target {
  public:
    void setCloudRecognitionBaseURL(const std::string& url) override {
        if (url.empty()) std::abort();
        baseURL = url;
    }
    void setSimulatorVideoInputPluginAssetURL(const std::optional<std::string>& url) override { video = url; }
    std::optional<std::string> baseURL;
    std::optional<std::string> video;
};

// The definition written out once more, independently of the parser's loop.
bool expectedBool(const std::string& text) {
    size_t i = text.find_first_not_of(" \t\n\r\v\f");
    if (i == std::string::npos) return false;
    if (text[i] == '+' || text[i] == '-') ++i;
    i = text.find_first_not_of('0', i);
    if (i == std::string::npos) return false;
    return std::string("YyTt123456789").find(text[i]) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static norvaso::fuzzing::FuzzWorkspace workspace("norvaso-fuzz-launch");
    static const bool prepared = [] {
        norvaso::ios::setConsoleSink([](const std::string&) {});
        std::ofstream(workspace.folder() / "clip.mp4") << "x";
        std::filesystem::create_directories(workspace.folder().parent_path() / "outside");
        return true;
    }();
    (void)prepared;
    // The input: Info.json, then after the first NUL byte an environment text.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t split = bytes.find('\0');
    const std::string info = bytes.substr(0, split);
    const std::string environment = split == std::string::npos ? std::string() : bytes.substr(split + 1);

    norvaso::fuzzing::writeInputFile(workspace.folder() / "Info.json", reinterpret_cast<const uint8_t*>(info.data()),
                                     info.size());
    std::optional<norvaso::foundation::Bundle> bundle;
    auto opened = norvaso::foundation::Bundle::bundleWithPath(workspace.folder().string());
    if (opened.isSuccess()) bundle = opened.value;
    Target target;
    NVLaunchArgumentParser::processInfoDictionary(bundle, target);
    const std::string inside = workspace.folder().string() + "/";
    if (target.video && target.video->compare(0, inside.size(), inside) != 0) std::abort();
    if (auto video = norvaso::ios_sdk::NVSimulatorSettings::cameraReplacementVideoURL(bundle)) {
        if (video->compare(0, inside.size(), inside) != 0) std::abort();
    }

    const std::string value = environment.substr(0, environment.find('\0'));
    if (NVLaunchArgumentParser::boolValue(value) != expectedBool(value)) std::abort();
    setenv("NORVASO_FUZZ_LAUNCH_SWITCH", value.c_str(), 1);
    if (NVLaunchArgumentParser::environmentVariableAsBOOL(std::string("NORVASO_FUZZ_LAUNCH_SWITCH")) !=
        expectedBool(value)) {
        std::abort();
    }
    // Names the environment cannot hold answer none.
    if (NVLaunchArgumentParser::environmentVariableValueForKey(environment.empty() ? std::string("=") : "A=" + value)) {
        std::abort();
    }
    return 0;
}
