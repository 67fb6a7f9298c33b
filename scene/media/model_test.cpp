#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render/scene/models/model_manager.h"
#include "render/scene/models/procedural_models.h"
#include "scene/media/model_scene_testing.h"
#include "scene/testing/request_table.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core {
namespace {

namespace fs = std::filesystem;
using sdk_render_core::RenderableInstance;

class ModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = std::make_unique<testing::ArchiveServer>(testing::modelArchives(true));
    }
    static void TearDownTestSuite() { server.reset(); }

    std::string createModel(long id, const std::string& archive, const char* kind = "modelInterface.createModel") {
        std::ostringstream text;
        text << R"({"is":"AR.i.)" << kind << R"(","objectId":)" << id << R"(,"uri":")"
             << server->url(archive)
             << R"(","enabled":true,"scaleX":1,"scaleY":1,"scaleZ":1,"onLoadedTriggerActive":true,)"
             << R"("onInitializedTriggerActive":true,"onErrorTriggerActive":true,"callType":"async"})";
        return text.str();
    }
    Model* model(long id) { return scene.models().get(id); }
    Occluder* occluder(long id) { return scene.occluders().get(id); }
    std::vector<std::string> scripts() { return scene.harness().platform.scripts(); }
    static std::string loaded(long id) { return "AR.om.getObjectForID(" + std::to_string(id) + ").onLoaded()"; }
    static std::string initialized(long id) {
        return "AR.om.getObjectForID(" + std::to_string(id) + ").onInitialized()";
    }

    static inline std::unique_ptr<testing::ArchiveServer> server;
    testing::ModelScene scene;
};

// What a model told one listener, in order.
struct StateRecorder : ModelStateListener {
    void modelLoaded(AnimatableModel&) override { events.push_back("loaded"); }
    void modelFullyInitialized(AnimatableModel&) override { events.push_back("initialized"); }
    void modelFailedToInitialize(AnimatableModel&, const std::string& message) override {
        events.push_back("failed " + message);
    }
    std::vector<std::string> events;
};

struct ChangeCounter : RenderableChangedListener {
    void renderableChanged(Drawable&) override { ++count; }
    int count = 0;
};

TEST_F(ModelTest, RequestTableRunsAsAPageWould) {
    // The table names the server as "{server}"; its port is chosen at run time.
    std::ifstream in(norvaso::testing::sourceDir() / "testdata/scene/media/models.jsonl");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = text.find("{server}"); at != std::string::npos; at = text.find("{server}", at)) {
        text.replace(at, 8, server->base());
    }
    norvaso::testing::TempDir folder;
    std::ofstream(folder / "models.jsonl") << text;
    const auto failures = testing::replayRequestTable(scene.harness(), testing::loadRequestTable(folder / "models.jsonl"));
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
    // Everything the table created is gone, and with it the cache's hold on nothing else.
    EXPECT_EQ(scene.engine().objectCount(), 0u);
}

TEST_F(ModelTest, LoadedThenInitialisedByTheFirstInstanceAndReplayedToALateListener) {
    scene.request(createModel(1, "skinned.nv3"));
    ASSERT_TRUE(scene.awaitScripts(1));
    Model* m = model(1);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->isLoaded());
    EXPECT_FALSE(m->isInitialized());
    const std::string folder = m->getModelFolder();
    EXPECT_EQ(folder.rfind(scene.modelsFolder().string() + "/", 0), 0u) << folder;
    EXPECT_EQ(folder.back(), '/');
    ASSERT_NE(m->getRenderCoreModel(), nullptr);
    EXPECT_EQ(m->getRenderCoreModel()->getModelPath(), folder);
    EXPECT_FALSE(m->getRenderCoreModel()->isOccluder());
    EXPECT_EQ(m->getArRenderable(), m->getRenderCoreModel());
    EXPECT_EQ(m->getRadarRenderable(), nullptr);

    // An AR object's instance: the renderer reports it ready in its next frame, once.
    {
        EngineLockGuard lock(scene.engine());
        ASSERT_NE(m->createArRenderableInstance(7, RenderableInstance::WORLD_PLACED, nullptr, 0), nullptr);
    }
    scene.frame();
    EXPECT_EQ(scripts(), (std::vector<std::string>{loaded(1), initialized(1)}));
    EXPECT_TRUE(m->isInitialized());
    {
        EngineLockGuard lock(scene.engine());
        m->createArRenderableInstance(7, RenderableInstance::WORLD_PLACED, nullptr, 0);
    }
    scene.frame();
    EXPECT_EQ(scripts().size(), 2u);

    StateRecorder late;
    m->addObserver(late);
    EXPECT_EQ(late.events, (std::vector<std::string>{"loaded", "initialized"}));
    m->removeObserver(late);
    EXPECT_NE(m->printObject().find(" - uri: " + server->url("skinned.nv3") + "<br/>\n"), std::string::npos);
}

TEST_F(ModelTest, PauseAndResumeMakeANewRenderCoreModelAndSendNothing) {
    scene.request(createModel(1, "box.nv3"));
    ASSERT_TRUE(scene.awaitScripts(1));
    Model* m = model(1);
    ChangeCounter changes;
    m->addRenderableListener(changes);
    sdk_render_core::Renderable3dModel* before = m->getRenderCoreModel();
    // Paused before its first instance was ready: whoever holds instances of the destroyed
    // render-core model is told all the same.
    scene.harness().quorvel().pause();
    EXPECT_EQ(m->getRenderCoreModel(), nullptr);
    EXPECT_EQ(changes.count, 1);
    scene.harness().quorvel().resume();
    ASSERT_NE(m->getRenderCoreModel(), nullptr);
    EXPECT_NE(m->getRenderCoreModel(), before);
    EXPECT_EQ(m->getRenderCoreModel()->getModelPath(), m->getModelFolder());
    // Told of the new render-core model, then of the resume.
    EXPECT_EQ(changes.count, 3);
    scene.frame();
    EXPECT_EQ(scripts(), std::vector<std::string>{loaded(1)});
    m->removeRenderableListener(changes);
}

TEST_F(ModelTest, OccludersAndAModelOfOneArchiveShareAFolderButNotTheirRenderCoreModels) {
    scene.request("[" + createModel(10, "box.nv3", "occluderInterface.createOccluder") + "," +
                  createModel(11, "box.nv3", "occluderInterface.createOccluder") + "," +
                  createModel(12, "box.nv3") + "]");
    ASSERT_TRUE(scene.awaitScripts(3));
    // In the order their downloads arrived, which a file-cache hit can change.
    std::vector<std::string> heard = scripts();
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string>{loaded(10), loaded(11), loaded(12)}));
    const std::string folder = model(12)->getModelFolder();
    EXPECT_EQ(occluder(10)->getModelFolder(), folder);
    EXPECT_EQ(occluder(11)->getModelFolder(), folder);
    EXPECT_EQ(std::distance(fs::directory_iterator(scene.modelsFolder()), fs::directory_iterator()), 1);
    EXPECT_TRUE(occluder(10)->getRenderCoreModel()->isOccluder());
    EXPECT_TRUE(occluder(11)->getRenderCoreModel()->isOccluder());
    EXPECT_FALSE(model(12)->getRenderCoreModel()->isOccluder());
    EXPECT_NE(occluder(10)->getRenderCoreModel(), occluder(11)->getRenderCoreModel());
    scene.frame();
    // The renderer keeps the plain and the occluder scene of the folder apart.
    EXPECT_EQ(scene.modelManager().getModelCache().count(folder), 1u);
    EXPECT_EQ(scene.modelManager().getModelCache().count(folder + "_occluder"), 1u);
}

TEST_F(ModelTest, AnArchiveOccluderPausedBeforeItsFirstInstanceComesBack) {
    scene.request(createModel(10, "box.nv3", "occluderInterface.createOccluder"));
    ASSERT_TRUE(scene.awaitScripts(1));
    Occluder* o = occluder(10);
    ASSERT_FALSE(o->isInitialized());
    o->pause();
    EXPECT_EQ(o->getRenderCoreModel(), nullptr);
    o->resume();
    ASSERT_NE(o->getRenderCoreModel(), nullptr);
    EXPECT_TRUE(o->getRenderCoreModel()->isOccluder());
    // Its first instance makes it initialised as a model's does.
    {
        EngineLockGuard lock(scene.engine());
        o->createArRenderableInstance(3, RenderableInstance::WORLD_PLACED, nullptr, 0);
    }
    scene.frame();
    EXPECT_EQ(scripts(), (std::vector<std::string>{loaded(10), initialized(10)}));
}

TEST_F(ModelTest, AnOccluderBoxKeepsItsSizesAcrossPauseAndResume) {
    scene.request(R"({"is":"AR.i.occluderInterface.createOccluderBox","objectId":5,"width":1.5,)"
                  R"("height":2,"depth":0.25,"enabled":true,"translateX":0.5,"callType":"async"})");
    Occluder* o = occluder(5);
    ASSERT_NE(o, nullptr);
    auto* box = dynamic_cast<sdk_render_core::RenderableBoxModel*>(o->getRenderCoreModel());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isOccluder());
    EXPECT_EQ(box->translationX, 0.5f);
    scene.harness().quorvel().pause();
    scene.harness().quorvel().resume();
    auto* again = dynamic_cast<sdk_render_core::RenderableBoxModel*>(o->getRenderCoreModel());
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, box);
    EXPECT_EQ(again->width, 1.5f);
    EXPECT_EQ(again->height, 2.0f);
    EXPECT_EQ(again->depth, 0.25f);
    EXPECT_EQ(again->translationX, 0.5f);
    EXPECT_TRUE(again->isOccluder());
    EXPECT_TRUE(o->isLoaded());
    EXPECT_TRUE(o->isInitialized());
    scene.frame();
    EXPECT_TRUE(scripts().empty());
}

TEST_F(ModelTest, DeletingTheOnlyModelWhileItUnpacksSendsNothingAndRemovesTheFolder) {
    scene.request(createModel(1, "large.nv3"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool unpacking = false;
    while (!unpacking && std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(scene.modelsFolder())) {
            for (const auto& entry : fs::directory_iterator(scene.modelsFolder())) {
                unpacking = unpacking || fs::exists(entry.path() / "model" / "padding0.bin");
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(unpacking);
    scene.request(R"({"is":"AR.i.contextInterface.destroy","objectId":1,"callType":"async"})");
    EXPECT_TRUE(fs::is_empty(scene.modelsFolder()));
    EXPECT_EQ(scene.cache().entryCount(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(scripts().empty());
}

// The world's archives share budgets of archives, entries and bytes on disk: an archive past
// one fails with a text that says which and frees what it took; archives the world holds
// still serve every model of theirs.
TEST_F(ModelTest, ArchivesPastTheWorldsBudgetsFailWithATextThatSaysWhich) {
    const auto heard = [&](const std::string& script) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto all = scripts();
            if (std::find(all.begin(), all.end(), script) != all.end()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    const auto error = [](long id, const std::string& what) {
        return "AR.om.getObjectForID(" + std::to_string(id) +
               ").onError(\"The .nv3 file was refused: the world's model archives reach their "
               "limit of " + what + ".\")";
    };
    SceneBudgets& budgets = scene.harness().engine().getBudgets();
    SceneBudgetSettings settings;
    settings.maxModelArchives = 2;
    budgets.setSettings(settings);
    scene.request(createModel(1, "box_v4.nv3"));
    ASSERT_TRUE(heard(loaded(1)));
    scene.request(createModel(2, "box.nv3"));
    ASSERT_TRUE(heard(loaded(2)));
    scene.request(createModel(3, "skinned.nv3"));
    ASSERT_TRUE(heard(error(3, "2 archives")));
    scene.request(createModel(4, "box.nv3"));
    ASSERT_TRUE(heard(loaded(4)));
    const ModelCache::Holdings held = scene.cache().holdings();
    EXPECT_EQ(held.archives, 2u);
    EXPECT_GE(held.entries, 4u);
    EXPECT_GT(held.bytes, 0u);

    // Too few entries left: refused before anything is written.
    settings.maxModelArchives = 100;
    settings.maxModelArchiveEntries = held.entries + 1;
    budgets.setSettings(settings);
    scene.request(createModel(5, "skinned_stored.nv3"));
    ASSERT_TRUE(heard(error(5, std::to_string(held.entries + 1) + " entries")));
    // Too few bytes left: the unpacking stops there and its folder goes.
    settings.maxModelArchiveEntries = 1000;
    settings.maxModelArchiveBytes = held.bytes + 10;
    budgets.setSettings(settings);
    scene.request(createModel(6, "box_vminus1.nv3"));
    ASSERT_TRUE(heard(error(6, std::to_string(held.bytes + 10) + " bytes")));
    EXPECT_EQ(scene.cache().holdings().archives, 2u);
    EXPECT_EQ(scene.cache().holdings().bytes, held.bytes);
    size_t folders = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(scene.modelsFolder())) ++folders;
    EXPECT_EQ(folders, 2u);
    // A refused archive failed for good, as any failed archive; with room again, others come.
    budgets.setSettings(SceneBudgetSettings());
    scene.request(createModel(7, "skinned.nv3"));
    ASSERT_TRUE(heard("AR.om.getObjectForID(7).onError(\"" +
                      std::string(kModelCachingErrorMessage) + "\")"));
    scene.request(createModel(8, "box_v0.nv3"));
    ASSERT_TRUE(heard(loaded(8)));
    EXPECT_EQ(scene.cache().holdings().archives, 3u);
}

TEST_F(ModelTest, ADownloadErrorReachesOnErrorWithTheResourceManagersMessage) {
    scene.request(createModel(6, "missing.nv3"));
    ASSERT_TRUE(scene.awaitScripts(1));
    EXPECT_EQ(scripts()[0].rfind("AR.om.getObjectForID(6).onError(\"", 0), 0u) << scripts()[0];
    EXPECT_FALSE(model(6)->isLoaded());
}

}  // namespace
}  // namespace norvaso::sdk_core
