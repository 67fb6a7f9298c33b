#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "scene/media/audio_interface.h"
#include "scene/testing/media_backends.h"
#include "scene/testing/request_table.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core {
namespace {

class AudioTest : public ::testing::Test {
protected:
    AudioTest() : scene(options()) {
        // Each play gets the next handle, from 7 on; a test sets a negative one to fail it.
        scene.platform.hook = [this](const testing::PlatformCall& call) {
            if (call.slot.find("Play") != std::string::npos) {
                scene.platform.results.soundHandle = failPlays ? -1 : nextHandle++;
                if (onPlay) onPlay(call);
            }
        };
    }
    static testing::HarnessOptions options() {
        testing::HarnessOptions o;
        o.extraInterfaces = {{"Audio", [](QuorvelEngine& engine, const sdk::TrackerManager*) {
                                  return std::make_unique<AudioInterface>(engine);
                              }}};
        return o;
    }
    AudioInterface& sounds() {
        return *dynamic_cast<AudioInterface*>(
            scene.engine().getInterfaceReceptionist().getRuntimeInterface("Audio"));
    }
    Audio* create(long id, const std::string& uri = "https://example.com/a.ogg") {
        scene.request(R"({"is":"AR.i.soundInterface.createSound","objectId":)" + std::to_string(id) +
                      R"(,"uri":")" + uri +
                      R"(","onLoadedTriggerActive":true,"onFinishedPlayingTriggerActive":true,)"
                      R"("onErrorTriggerActive":true})");
        return sounds().get(id);
    }
    void script(long id, const std::string& method, const std::string& extra = "") {
        scene.request(R"({"is":"AR.i.soundInterface.)" + method + R"(","objectId":)" +
                      std::to_string(id) + extra + "}");
    }
    void play(long id, int times) { script(id, "play", R"(,"loopTimes":)" + std::to_string(times)); }
    std::vector<std::string> calls() {
        auto texts = scene.platform.platformCalls();
        scene.platform.clear();
        return texts;
    }
    std::vector<std::string> scripts() { return scene.platform.scripts(); }

    int nextHandle = 7;
    bool failPlays = false;
    std::function<void(const testing::PlatformCall&)> onPlay;
    testing::SceneHarness scene;
};

TEST_F(AudioTest, RequestTableRunsAsAPageWould) {
    const auto table = norvaso::testing::sourceDir() / "testdata/scene/media/sounds.jsonl";
    const auto failures = testing::replayRequestTable(scene, testing::loadRequestTable(table));
    for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

TEST_F(AudioTest, LoopCountsChooseThePlatformPlay) {
    struct Case {
        bool loaded;
        int times;
        const char* call;
    };
    const std::string uri = "\"https://example.com/a.ogg\"";
    for (const Case c : {Case{true, 1, "audio_Play(U)"}, Case{true, 3, "audio_PlayLoop(U, 3)"},
                         Case{true, -1, "audio_PlayLoop(U, -1)"},
                         Case{false, 1, "audio_InstantPlay(U)"},
                         Case{false, 3, "audio_InstantPlayLoop(U, 3)"},
                         Case{false, -1, "audio_InstantPlayLoop(U, -1)"}}) {
        SCOPED_TRACE(c.call);
        Audio* a = create(20);
        ASSERT_NE(a, nullptr);
        if (c.loaded) {
            script(20, "load");
            sounds().finishedLoading("https://example.com/a.ogg");
        }
        calls();
        play(20, c.times);
        std::string expected = c.call;
        expected.replace(expected.find('U'), 1, uri);
        EXPECT_EQ(calls(), std::vector<std::string>{expected});
        EXPECT_EQ(a->getState(), Audio::Playing);
        scene.engine().destroyObject(a);
        calls();
    }
}

TEST_F(AudioTest, InstantPlayEndsLoadedAndPlaysDirectlyAgain) {
    Audio* a = create(20);
    play(20, 1);
    EXPECT_EQ(a->getState(), Audio::Playing);
    EXPECT_EQ(a->getPlayHandles(), std::vector<int32_t>{7});
    sounds().finishedPlaying(7);
    EXPECT_EQ(a->getState(), Audio::Loaded);
    EXPECT_EQ(scripts(), std::vector<std::string>{"AR.om.getObjectForID(20).onFinishedPlaying()"});
    calls();
    play(20, 1);
    EXPECT_EQ(calls(), std::vector<std::string>{"audio_InstantPlay(\"https://example.com/a.ogg\")"});
}

TEST_F(AudioTest, TwoPlaysRunSideBySideAndEndApart) {
    Audio* a = create(20);
    script(20, "load");
    sounds().finishedLoading("https://example.com/a.ogg");
    play(20, 1);
    play(20, 2);
    EXPECT_EQ(a->getPlayHandles(), (std::vector<int32_t>{7, 8}));
    scene.platform.clear();
    sounds().finishedPlaying(8);
    EXPECT_EQ(a->getState(), Audio::Playing);
    sounds().finishedPlaying(8);  // already ended: nobody hears it
    sounds().finishedPlaying(7);
    EXPECT_EQ(a->getState(), Audio::Loaded);
    const std::vector<std::string> ends = {"AR.om.getObjectForID(20).onFinishedPlaying()",
                                           "AR.om.getObjectForID(20).onFinishedPlaying()"};
    EXPECT_EQ(scripts(), ends);
    // Pause, resume and stop reach every play; play on a paused sound starts afresh.
    play(20, 1);
    play(20, 1);
    calls();
    script(20, "pause");
    EXPECT_EQ(a->getState(), Audio::PausedState);
    script(20, "resume");
    script(20, "pause");
    play(20, 1);
    const std::vector<std::string> expected = {
        "audio_Pause(9)", "audio_Pause(10)", "audio_Resume(9)", "audio_Resume(10)",
        "audio_Pause(9)", "audio_Pause(10)", "audio_Stop(9)", "audio_Stop(10)",
        "audio_Play(\"https://example.com/a.ogg\")"};
    EXPECT_EQ(calls(), expected);
    script(20, "stop");
    EXPECT_EQ(calls(), std::vector<std::string>{"audio_Stop(11)"});
    EXPECT_EQ(a->getState(), Audio::Loaded);
    script(20, "stop");
    EXPECT_TRUE(calls().empty());
}

TEST_F(AudioTest, ErrorReportedFromInsideThePlayCall) {
    Audio* a = create(20);
    failPlays = true;
    onPlay = [&](const testing::PlatformCall&) {
        EXPECT_EQ(scene.engine().lockDepthOfCurrentThread(), 0);
        sounds().error("https://example.com/a.ogg", "no device");
    };
    play(20, 1);
    EXPECT_EQ(a->getState(), Audio::Error);
    EXPECT_TRUE(a->getPlayHandles().empty());
    EXPECT_EQ(scripts(), std::vector<std::string>{"AR.om.getObjectForID(20).onError(\"no device\")"});
    EXPECT_EQ(scene.engine().lockDepthForTesting(), 0);
}

TEST_F(AudioTest, EngineResumeAlsoResumesAScriptPause) {
    Audio* a = create(20);
    play(20, 1);
    script(20, "pause");
    calls();
    scene.engine().pause();
    scene.engine().resume();
    EXPECT_EQ(calls(), std::vector<std::string>{"audio_Resume(7)"});
    EXPECT_EQ(a->getState(), Audio::Playing);
}

TEST_F(AudioTest, SoundsOfOneUriShareOneLoad) {
    Audio* a = create(20);
    Audio* b = create(21);
    script(20, "load");
    script(21, "load");
    EXPECT_EQ(calls(), std::vector<std::string>{"audio_LoadUrl(\"https://example.com/a.ogg\")"});
    // Every state changes before the first onLoaded is sent.
    std::vector<int> statesAtFirstScript;
    scene.platform.hook = [&](const testing::PlatformCall& call) {
        if (call.slot == "platform_callJavaScript" && statesAtFirstScript.empty())
            statesAtFirstScript = {a->getState(), b->getState()};
    };
    sounds().finishedLoading("https://example.com/a.ogg");
    EXPECT_EQ(statesAtFirstScript, (std::vector<int>{Audio::Loaded, Audio::Loaded}));
    const std::vector<std::string> loaded = {"AR.om.getObjectForID(20).onLoaded()",
                                             "AR.om.getObjectForID(21).onLoaded()"};
    EXPECT_EQ(scripts(), loaded);
    scene.platform.clear();
    Audio* c = create(22);
    script(22, "load");
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(c->getState(), Audio::Loaded);
    EXPECT_EQ(scene.platform.scripts().size(), 0u);  // cleared by calls()
}

TEST_F(AudioTest, FailedLoadRepeatsItsMessageWithoutAPlatformCall) {
    Audio* a = create(20);
    Audio* b = create(21);
    script(20, "load");
    script(21, "load");
    scene.platform.clear();
    sounds().error("https://example.com/a.ogg", "404 \"missing\"");
    EXPECT_EQ(a->getState(), Audio::Error);
    EXPECT_EQ(b->getState(), Audio::Error);
    const std::string onError = ".onError(\"404 \\\"missing\\\"\")";
    EXPECT_EQ(scripts(), (std::vector<std::string>{"AR.om.getObjectForID(20)" + onError,
                                                  "AR.om.getObjectForID(21)" + onError}));
    scene.platform.clear();
    Audio* c = create(22);
    script(22, "load");
    EXPECT_EQ(c->getState(), Audio::Error);
    EXPECT_EQ(scripts(), std::vector<std::string>{"AR.om.getObjectForID(22)" + onError});
    EXPECT_TRUE(calls().empty());
    // Without a resource, every sound of that URI hears the error; others do not.
    Audio* d = create(23, "https://example.com/b.ogg");
    Audio* e = create(24, "https://example.com/c.ogg");
    sounds().error("https://example.com/b.ogg", "bad");
    EXPECT_EQ(d->getState(), Audio::Error);
    EXPECT_EQ(e->getState(), Audio::Initialized);
}

TEST_F(AudioTest, DestroyingTheLastUserDropsTheDataAndEveryUserStopsItsPlays) {
    create(20);
    create(21);
    script(20, "load");
    script(21, "load");
    sounds().finishedLoading("https://example.com/a.ogg");
    play(20, 1);
    play(21, 1);
    calls();
    // Not the last user: the data stays, but its own play stops.
    scene.request(R"({"is":"AR.i.contextInterface.destroy","objectId":20})");
    EXPECT_EQ(calls(), std::vector<std::string>{"audio_Stop(7)"});
    EXPECT_EQ(sounds().getResource("https://example.com/a.ogg")->state, AudioResource::LoadedState);
    scene.request(R"({"is":"AR.i.contextInterface.destroy","objectId":21})");
    const std::vector<std::string> last = {"audio_Stop(8)",
                                           "audio_Destroy(\"https://example.com/a.ogg\")"};
    EXPECT_EQ(calls(), last);
    EXPECT_EQ(sounds().getResource("https://example.com/a.ogg")->state, AudioResource::Released);
    // A sound that played without loading stops its play too.
    create(22);
    play(22, 1);
    calls();
    scene.request(R"({"is":"AR.i.contextInterface.destroy","objectId":22})");
    EXPECT_EQ(calls(), std::vector<std::string>{"audio_Stop(9)"});
    // The next load of the URI loads it again.
    create(23);
    script(23, "load");
    EXPECT_EQ(calls(), std::vector<std::string>{"audio_LoadUrl(\"https://example.com/a.ogg\")"});
    EXPECT_EQ(scene.engine().lockDepthForTesting(), 0);
}

TEST_F(AudioTest, SoundDestroyedDuringItsPlayCallIsNotTouchedAfterwards) {
    create(20);
    onPlay = [&](const testing::PlatformCall&) {
        scene.request(R"({"is":"AR.i.contextInterface.destroy","objectId":20})");
    };
    play(20, 1);
    EXPECT_EQ(sounds().get(20), nullptr);
    EXPECT_EQ(scene.engine().getObject(20), nullptr);
    EXPECT_EQ(scene.engine().lockDepthForTesting(), 0);
}

TEST_F(AudioTest, ScriptedDeviceLoadsTheWorldsOwnFilesAndEndsPlaysOnTheClock) {
    const std::filesystem::path folder = testing::mediaMaterial();
    scene.engine().getResourceManager().setLocalFileRoots({folder.string()});
    const std::string wav = "file://" + (folder / "tone.wav").string();
    const std::string ogg = "file://" + (folder / "tone.ogg").string();
    testing::ScriptedSoundBackend device(
        scene.platform, *scene.clock,
        {[&](const std::string& uri) { sounds().finishedLoading(uri); },
         [&](const std::string& uri, const std::string& message) { sounds().error(uri, message); },
         [&](int handle) { sounds().finishedPlaying(handle); }},
        [&](const std::string& uri) -> int64_t { return uri == wav || uri == ogg ? 500 : -1; });
    scene.platform.hook = [&](const testing::PlatformCall& call) { device.serve(call); };
    Audio* a = create(20, wav);
    Audio* b = create(21, ogg);
    Audio* c = create(22, "https://example.com/missing.ogg");
    for (long id : {20, 21, 22}) script(id, "load");
    EXPECT_EQ(calls().size(), 3u);
    device.advance();
    EXPECT_EQ(a->getState(), Audio::Loaded);
    EXPECT_EQ(b->getState(), Audio::Loaded);
    EXPECT_EQ(c->getState(), Audio::Error);
    const std::vector<std::string> told = {
        "AR.om.getObjectForID(20).onLoaded()", "AR.om.getObjectForID(21).onLoaded()",
        "AR.om.getObjectForID(22).onError(\"cannot load https://example.com/missing.ogg\")"};
    EXPECT_EQ(scripts(), told);
    scene.platform.clear();
    // Two loops of 500 ms with a pause of a second in the middle.
    play(20, 2);
    EXPECT_EQ(a->getPlayHandles(), std::vector<int32_t>{1});
    scene.clock->advanceMicroseconds(600000);
    device.advance();
    EXPECT_EQ(a->getState(), Audio::Playing);
    script(20, "pause");
    scene.clock->advanceMicroseconds(1000000);
    device.advance();
    EXPECT_EQ(a->getState(), Audio::PausedState);
    script(20, "resume");
    scene.clock->advanceMicroseconds(399000);
    device.advance();
    EXPECT_EQ(a->getState(), Audio::Playing);
    scene.clock->advanceMicroseconds(2000);
    device.advance();
    EXPECT_EQ(a->getState(), Audio::Loaded);
    EXPECT_EQ(scripts(), std::vector<std::string>{"AR.om.getObjectForID(20).onFinishedPlaying()"});
    // An endless loop runs until stopped; a play the device cannot start reports why.
    play(21, -1);
    scene.clock->advanceMicroseconds(10000000);
    device.advance();
    EXPECT_EQ(b->getState(), Audio::Playing);
    script(21, "stop");
    EXPECT_EQ(device.runningPlays(), 0u);
    // A failed load holds the request: its play does nothing. Played directly, a sound the
    // device cannot play hears why from inside the play call.
    scene.platform.clear();
    play(22, 1);
    EXPECT_TRUE(calls().empty());
    Audio* d = create(23, "https://example.com/other.ogg");
    play(23, 1);
    EXPECT_EQ(d->getState(), Audio::Error);
    EXPECT_TRUE(d->getPlayHandles().empty());
    EXPECT_EQ(scripts(), std::vector<std::string>{
                             "AR.om.getObjectForID(23).onError(\"cannot play https://example.com/other.ogg\")"});
    scene.platform.hook = nullptr;
}

// Sound requests against load, error and end reports from the platform's thread: sounds that go
// meanwhile leave no stale user behind (ASan would see one) and the lock is free at the end.
TEST_F(AudioTest, RequestsAndReportsOnTwoThreads) {
    std::atomic<bool> stop{false};
    std::thread platform([&] {
        for (int i = 0; !stop; ++i) {
            sounds().finishedLoading("https://example.com/a.ogg");
            sounds().finishedPlaying(7 + i % 50);
            if (i % 7 == 0) sounds().error("https://example.com/a.ogg", "flaky");
        }
    });
    for (int i = 0; i < 400; ++i) {
        const long id = i % 5;
        create(id);
        script(id, "load");
        play(id, i % 3 - 1);
        if (i % 4 == 0) script(id, "pause");
        if (i % 2 == 0) scene.request(R"({"is":"AR.i.contextInterface.destroy","objectId":)" + std::to_string(id) + "}");
    }
    stop = true;
    platform.join();
    EXPECT_EQ(scene.engine().lockDepthForTesting(), 0);
}

}  // namespace
}  // namespace norvaso::sdk_core
