// Model archives as a world names them: the input is written as an .nv3 file and unpacked by
// the archive loader into a fresh folder; a folder that loads goes on to the 3D engine's scene
// loader over the no-op GL table, as the model manager would read it. Nothing may appear beside
// the folder (a sentinel folder next to it stays empty), a failed load leaves no folder, and
// what is written stays within the extraction limits.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "engine3d/base/vector3.h"
#include "engine3d/core/loading/scene_initializer.h"
#include "engine3d/core/material/render_state.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/testing/engine_state.h"
#include "engine3d/testing/gl_no_op.h"
#include "fuzz/fuzz_workspace.h"
#include "scene/media/nv3_model_loader.h"
#include "sdk/foundation/logger.h"

namespace {

namespace fs = std::filesystem;
using norvaso::sdk_core::ModelLoaderListener;
using norvaso::sdk_core::Nv3ModelLoader;

constexpr std::uint64_t kMaxEntryBytes = 1 << 20;
constexpr std::uint64_t kMaxTotalBytes = 3 << 20;
constexpr std::uint64_t kMaxEntries = 64;

// <work>/archive.nv3 is the input; <work>/fence/out the folder. Only "out" and "sentinel" may
// ever be in the fence, and the sentinel stays empty.
struct Workspace {
    norvaso::fuzzing::FuzzWorkspace folder{"scene-nv3-fuzz"};
    fs::path archive = folder.folder() / "archive.nv3";
    fs::path fence = folder.folder() / "fence";
    fs::path out = fence / "out";
    fs::path sentinel = fence / "sentinel";

    Workspace() {
        // Every refused entry logs a warning; at fuzzing rates that is all the fuzzer would do.
        norvaso::common_code::Logger::setParams(0);
        fs::create_directories(sentinel);
    }
};

Workspace& workspace() {
    static Workspace instance;
    return instance;
}

class Outcome : public ModelLoaderListener {
public:
    void modelLoaded(const std::string&) override { set(1); }
    void errorLoading(const std::string&, const std::string& message) override {
        set(message == norvaso::sdk_core::kNv3VersionMessage ? 2 : 3);
    }
    // 1 loaded, 2 refused version (the folder stays), 3 failed (the folder is gone).
    int wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return result_ != 0; });
        return result_;
    }

private:
    void set(int result) {
        std::lock_guard<std::mutex> lock(mutex_);
        result_ = result;
        done_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable done_;
    int result_ = 0;
};

std::uint64_t bytesBelow(const fs::path& folder, std::uint64_t& files) {
    std::uint64_t total = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_symlink()) std::abort();  // the loader never leaves a link behind
        if (it->is_regular_file()) {
            total += it->file_size();
            ++files;
        }
    }
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Workspace& w = workspace();
    norvaso::fuzzing::writeInputFile(w.archive, data, size);
    fs::create_directories(w.out);

    Outcome outcome;
    int result = 0;
    {
        Nv3ModelLoader loader(w.archive.string(), w.out.string() + "/", outcome);
        norvaso::common_code::ZipExtractionLimits limits;
        limits.maxEntryBytes = kMaxEntryBytes;
        limits.maxTotalBytes = kMaxTotalBytes;
        limits.maxEntries = kMaxEntries;
        loader.setLimits(limits);
        loader.load();
        result = outcome.wait();
    }

    for (const auto& entry : fs::directory_iterator(w.fence)) {
        if (entry.path() != w.out && entry.path() != w.sentinel) std::abort();
    }
    if (!fs::is_empty(w.sentinel)) std::abort();
    if (result == 3 && fs::exists(w.out)) std::abort();
    if (result != 3) {
        std::uint64_t files = 0;
        if (bytesBelow(w.out, files) > kMaxTotalBytes || files > kMaxEntries) std::abort();
    }
    if (result == 1) {
        gameplay::testkit::resetEngineState();
        {
            const gameplay::testkit::NoOpGl noOpGl;
            gameplay::RenderState::initialize();
            gameplay::Vector3 ambient;
            const std::string model = w.out.string() + "/model/";
            if (gameplay::Node* root = gameplay::SceneInitializer::load(model.c_str(), nullptr, &ambient)) {
                (void)gameplay::SceneInitializer::getBoundingSphere(root);
                root->release();
            }
            gameplay::RenderState::finalize();
        }
        gameplay::testkit::resetEngineState();
        if (!fs::is_empty(w.sentinel)) std::abort();
    }
    std::error_code ignored;
    fs::remove_all(w.out, ignored);
    return 0;
}
