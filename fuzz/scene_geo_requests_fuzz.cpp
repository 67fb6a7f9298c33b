// World pages place content at geographic places: any sequence of location, geo object, action
// range and radar requests (any numbers, any id lists), user fixes with any floats (NaN and the
// infinities included) and frames reaches the geo interfaces over a scene renderer on the no-op
// GL table. One line is one step: "fix <lat> <lon> <alt>", "frame", or a request text. Nothing
// crashes or hangs, the engine lock is free after each input, every text sent to the world's
// script is a well-formed statement, and the interfaces' maps agree with the engine's registry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "scene/animation_geo/geo/geo_test_support.h"
#include "scene/testing/statement_checker.h"

namespace {

using namespace norvaso::sdk_core;

template <class Interface>
void checkMap(QuorvelEngine& engine, Interface& interface) {
    for (const auto& [id, object] : interface.getObjects()) {
        if (object == nullptr || engine.getObject(id) != object || object->getId() != id) std::abort();
    }
}

void step(geo_testing::GeoScene& geo, const std::string& line) {
    if (line.rfind("fix", 0) == 0) {
        std::istringstream in(line.substr(3));
        std::string a, b, c;
        in >> a >> b >> c;
        const auto number = [](const std::string& s) { return std::strtod(s.c_str(), nullptr); };
        geo.fix(number(a), number(b), number(c));
    } else if (line == "frame") {
        geo.frame();
    } else if (!line.empty()) {
        geo.request(line);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static geo_testing::GeoScene* geo = [] {
        auto* scene = new geo_testing::GeoScene();
        scene->request(R"({"is":"AR.i.contextInterface.setOnLocationChangedTriggerActive","onLocationChangedTriggerActive":true})");
        scene->request(R"({"is":"AR.i.circleInterface.createCircle","objectId":1000001,"radius":1})");
        scene->request(R"({"is":"AR.i.circleInterface.createCircle","objectId":1000002,"radius":2})");
        return scene;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream lines(text);
    std::string line;
    for (int steps = 0; steps < 64 && std::getline(lines, line); ++steps) {
        step(*geo, line);
    }
    QuorvelEngine& engine = geo->engine();
    if (engine.lockDepthForTesting() != 0) std::abort();
    for (const std::string& script : geo->scripts()) {
        if (!norvaso::sdk_core::testing::checkStatement(script).ok) std::abort();
    }
    checkMap(engine, geo->locations());
    checkMap(engine, geo->geoLocations());
    checkMap(engine, geo->relativeLocations());
    checkMap(engine, geo->geoObjects());
    checkMap(engine, geo->ranges());
    geo->scene.log.clear();
    geo->scene.platform.clear();
    if (engine.objectCount() > 1000) {
        engine.destroyAll();
    }
    return 0;
}
