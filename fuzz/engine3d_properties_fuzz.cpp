// The properties reader of the 3D engine on untrusted files (materials and scenes come out of
// downloaded model archives): the input is read as a file through Properties::create, with and
// without a cache and with namespace paths made of its own first ids, and every namespace and
// property is then read with every getter, paths under a confinement root on the folder.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine3d/base/file_system.h"
#include "engine3d/base/matrix.h"
#include "engine3d/base/properties.h"
#include "engine3d/base/properties_cache.h"
#include "engine3d/base/quaternion.h"
#include "engine3d/base/vector2.h"
#include "engine3d/base/vector3.h"
#include "engine3d/base/vector4.h"
#include "engine3d/testing/engine_state.h"
#include "fuzz/fuzz_workspace.h"

namespace {

using gameplay::Properties;

void readEveryValue(Properties* p) {
    p->rewind();
    while (const char* name = p->getNextProperty()) {
        const std::string key = name;
        p->getType(key.c_str());
        p->getType();
        p->getString(key.c_str(), "default");
        p->getBool(key.c_str(), true);
        p->getInt(key.c_str());
        p->getLong(key.c_str());
        p->getFloat(key.c_str());
        gameplay::Vector2 v2;
        gameplay::Vector3 v3;
        gameplay::Vector4 v4;
        gameplay::Matrix m;
        gameplay::Quaternion q;
        p->getVector2(key.c_str(), &v2);
        p->getVector3(key.c_str(), &v3);
        p->getVector4(key.c_str(), &v4);
        p->getMatrix(key.c_str(), &m);
        p->getQuaternionFromAxisAngle(key.c_str(), &q);
        p->getColor(key.c_str(), &v3);
        p->getColor(key.c_str(), &v4);
        std::string path;
        p->getPath(key.c_str(), &path);
        p->getVariable(key.c_str());
        p->exists(key.c_str());
    }
}

// Depth-first over the tree; its depth is bounded by the reader.
void walk(Properties* p) {
    readEveryValue(p);
    p->getNamespace(p->getId());
    p->getNamespace(p->getNamespace(), true, false);
    p->rewind();
    while (Properties* child = p->getNextNamespace()) walk(child);
}

// Urls of the first namespaces down the first children: "file#id", "file#id/id", ...
std::vector<std::string> urlsOf(const std::string& file, Properties* root) {
    std::vector<std::string> urls = {file, file + "#"};
    std::string path;
    Properties* level = root;
    for (int depth = 0; depth < 3 && level != nullptr; ++depth) {
        level->rewind();
        Properties* child = level->getNextNamespace();
        if (child == nullptr) break;
        path += (depth > 0 ? "/" : "") + std::string(child->getId());
        urls.push_back(file + "#" + path);
        // The second child too, so that a non-first selection is tried.
        if (Properties* second = level->getNextNamespace()) urls.push_back(file + "#" + second->getId());
        level = child;
    }
    return urls;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static norvaso::fuzzing::FuzzWorkspace workspace("engine3d-properties");
    const std::string folder = workspace.folder().string();
    const std::string file = folder + "/input.material";
    norvaso::fuzzing::writeInputFile(file, data, size);
    gameplay::testkit::resetEngineState();
    gameplay::FileSystem::setResourcePath((folder + "/").c_str());

    std::unique_ptr<Properties> root(Properties::create(file.c_str()));
    if (!root) return 0;
    walk(root.get());
    std::unique_ptr<Properties> copy(root->clone());

    gameplay::PropertiesCache cache;
    const gameplay::FileSystem::Root confinement(folder);
    for (const std::string& url : urlsOf(file, root.get())) {
        std::unique_ptr<Properties> direct(Properties::create(url.c_str()));
        if (direct) walk(direct.get());
        std::unique_ptr<Properties> cached(Properties::create(url.c_str(), &cache));
        if (cached) walk(cached.get());
    }
    return 0;
}
