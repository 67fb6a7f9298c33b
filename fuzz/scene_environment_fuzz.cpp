// The environment and the context interface under a sequence of location fixes, device
// orientation, acceleration and heading samples, location trigger flips, compass corrections
// and cloud recognition region requests, all with arbitrary values. Each step must end (a
// non-finite heading once made the compass wrap loop for ever), nothing may crash, and every
// statement sent to the page must be one well-formed call expression.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "scene/core/environment.h"
#include "scene/core/location_service.h"
#include "scene/testing/scene_fakes.h"
#include "scene/testing/statement_checker.h"
#include "sdk/runtime/service_manager.h"

namespace {

namespace fakes = norvaso::sdk_core::testing;
using norvaso::sdk_core::Environment;
using norvaso::sdk_core::GPSLocation;
using norvaso::sdk_core::GPSLocationEvent;
using norvaso::sdk_core::LocationService;

// A location source that delivers nothing by itself: the input hands its fixes over.
class QuietLocationSource : public norvaso::sdk_core::PlatformLocationInterface {
public:
    void setup() override {}
    void start(std::function<void(bool)> completion) override { completion(true); }
    void stop(std::function<void(bool)> completion) override { completion(true); }
    void teardown() override {}
};

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool empty() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    template <class T>
    T value() {
        T v{};
        if (at + sizeof(T) <= size) {
            std::memcpy(&v, data + at, sizeof(T));
            at += sizeof(T);
        } else {
            at = size;
        }
        return v;
    }
    std::string text() {
        const size_t length = byte();
        const size_t take = length < size - at ? length : size - at;
        std::string t(reinterpret_cast<const char*>(data + at), take);
        at += take;
        return t;
    }
};

std::string jsonNumber(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    const std::string text = buffer;
    // JSON has no NaN or infinity: such values are sent as text, as a broken page would.
    if (text.find_first_of("ni") != std::string::npos) {
        return "\"" + text + "\"";
    }
    return text;
}

std::string jsonText(const std::string& raw) {
    std::string out = "\"";
    for (const unsigned char c : raw) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x80) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fakes::HarnessOptions options;
    options.realEnvironment = true;
    options.location = std::make_shared<QuietLocationSource>();
    fakes::SceneHarness harness(options);
    harness.engine().resume();
    auto& environment = *dynamic_cast<Environment*>(harness.engine().getEnvironment());
    auto& services = harness.engine().getServiceManager();
    Input in{data, size};
    for (int step = 0; step < 64 && !in.empty(); ++step) {
        switch (in.byte() % 8) {
        case 0: {
            GPSLocation fix{in.value<float>(), in.value<float>(), in.value<float>(), in.value<float>()};
            auto service = std::dynamic_pointer_cast<LocationService>(
                services.getServiceForName(norvaso::universal_sdk::ServiceIdentifier::Location));
            if (service) {
                service->newLocationEventAvailable(GPSLocationEvent(fix));
            }
            break;
        }
        case 1: {
            float m[16];
            for (float& v : m) v = in.value<float>();
            environment.sensorEvent(norvaso::sdk::DeviceOrientationEvent(
                norvaso::sdk::DeviceMotionData::copyOf(m)));
            break;
        }
        case 2: {
            norvaso::sdk::AccelerationData a;
            for (double& v : a.values) v = in.value<double>();
            environment.sensorEvent(norvaso::sdk::AccelerationEvent(a));
            break;
        }
        case 3: {
            norvaso::sdk::HeadingData h;
            for (double& v : h.values) v = in.value<double>();
            environment.sensorEvent(norvaso::sdk::HeadingEvent(h));
            break;
        }
        case 4:
            harness.request(std::string(R"({"is":"AR.i.contextInterface.setOnLocationChangedTriggerActive","onLocationChangedTriggerActive":)") +
                            ((in.byte() & 1) != 0 ? "true" : "false") + "}");
            break;
        case 5: {
            const uint8_t flags = in.byte();
            const int region = static_cast<int8_t>(in.byte());
            harness.request(std::string(R"({"is":"AR.i.setCloudRecognitionServerRegion","region":)") +
                            std::to_string(region) + R"(,"url":)" + jsonText(in.text()) +
                            R"(,"onSuccessTriggerActive":)" + ((flags & 1) ? "true" : "false") +
                            R"(,"onErrorTriggerActive":)" + ((flags & 2) ? "true" : "false") + "}");
            break;
        }
        case 6:
            harness.request(R"({"is":"AR.i.hardwareInterface.compass_setCorrectionAngle","correctionAngle":)" +
                            jsonNumber(in.value<double>()) + "}");
            break;
        default:
            harness.engine().calculateOrientationMatrix();
            break;
        }
        for (const std::string& statement : harness.platform.scripts()) {
            const fakes::StatementCheck check = fakes::checkStatement(statement);
            if (!check.ok) {
                std::fprintf(stderr, "not one call expression: %s\n%s\n", statement.c_str(),
                             check.error.c_str());
                std::abort();
            }
        }
        harness.platform.clear();
    }
    return 0;
}
