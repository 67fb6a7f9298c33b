#include "sdk/runtime/service_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdk/runtime/camera_service.h"
#include "sdk/runtime/device_motion_service.h"
#include "sdk/runtime/scheduling_service.h"
#include "sdk/runtime/testing/fake_sdk.h"

namespace norvaso::universal_sdk {
namespace {

using Log = std::vector<std::string>;

// A service that logs its life as "<id> <operation>" and can run a hook from update() or from
// its destructor.
class LoggingService : public Service {
public:
    struct Options {
        bool startPaused = true;
        bool completesInit = true;
        bool resumeResult = true;
    };

    LoggingService(const std::string& id, Options options, ServiceManager& manager, Log& log)
        : Service(ServiceIdentifier(id), options.startPaused, false, manager),
          options_(options),
          log_(log) {}
    ~LoggingService() override {
        record("destroyed");
        if (onDestroy) onDestroy();
    }

    void surfaceChanged(int width, int height) override {
        record("surface " + std::to_string(width) + "x" + std::to_string(height));
    }
    void update() override {
        record("update");
        if (onUpdate) onUpdate();
    }
    void startRender() override { record("startRender"); }
    void endRender() override { record("endRender"); }
    void platformServiceStarted() override { record("platformServiceStarted"); }
    void platformServiceFailed() override { record("platformServiceFailed"); }

    std::function<void()> onUpdate;
    std::function<void()> onDestroy;

protected:
    void doInit() override {
        record("doInit");
        if (options_.completesInit) didInit();
    }
    void doInitialized() override { record("doInitialized"); }
    bool doResume() override {
        record("doResume");
        return options_.resumeResult;
    }
    bool doPause() override {
        record("doPause");
        return true;
    }
    void doSuspend() override { record("doSuspend"); }

private:
    void record(const std::string& operation) {
        log_.push_back(getIdentifier().toString() + " " + operation);
    }

    Options options_;
    Log& log_;
};

// Makes a LoggingService for every identifier it is configured with.
class LoggingWorker : public ServiceManagerWorker {
public:
    explicit LoggingWorker(Log& log) : log_(log) {}
    std::unique_ptr<Service> instantiateService(const ServiceIdentifier& identifier,
                                                ServiceManager& manager) const override {
        const auto it = makes.find(identifier.toString());
        if (it == makes.end()) return nullptr;
        return std::make_unique<LoggingService>(identifier.toString(), it->second, manager, log_);
    }

    std::map<std::string, LoggingService::Options> makes;

private:
    Log& log_;
};

class LoggingObserver : public ServiceManagerObserver {
public:
    LoggingObserver(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    void serviceIsInitialized(const ServiceIdentifier& id, Service& service) override {
        log_.push_back(name_ + " initialized '" + id.toString() + "' " +
                       service.getIdentifier().toString());
    }
    bool proceedServiceTermination(const ServiceIdentifier& id) override {
        log_.push_back(name_ + " proceed? " + id.toString());
        return proceed;
    }
    void serviceIsUninitialized(const ServiceIdentifier& id, Service&) override {
        log_.push_back(name_ + " uninitialized " + id.toString());
    }
    bool proceed = true;

private:
    std::string name_;
    Log& log_;
};

struct Fixture {
    Fixture() : worker(log), manager(worker) {}
    LoggingService& service(const std::string& id) {
        return dynamic_cast<LoggingService&>(*manager.getServiceForName(ServiceIdentifier(id)));
    }
    Log log;
    LoggingWorker worker;
    ServiceManager manager;
};

TEST(ServiceManagerTest, RegistrationInitialisesSizesAndResumesOnlyWhenRunning) {
    struct Case {
        const char* name;
        bool startPaused;
        bool managerRunning;
        int state;
        Log calls;
    };
    const std::vector<Case> cases = {
        {"start-paused, manager stopped",
         true,
         false,
         ServiceState::Paused,
         {"s doInit", "s doInitialized", "watch initialized 's' s", "s surface 640x480"}},
        {"start-paused, manager running",
         true,
         true,
         ServiceState::Running,
         {"s doInit", "s doInitialized", "watch initialized 's' s", "s surface 640x480",
          "s doResume"}},
        {"running from the start, manager stopped",
         false,
         false,
         ServiceState::Running,
         {"s doInit", "s doInitialized", "watch initialized 's' s", "s surface 640x480"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.worker.makes["s"] = {c.startPaused, true, true};
        LoggingObserver watch("watch", f.log);
        f.manager.addObserver(watch);
        f.manager.surfaceChanged(640, 480);
        if (c.managerRunning) f.manager.resume();
        EXPECT_TRUE(f.manager.registerService(ServiceIdentifier("s")));
        EXPECT_EQ(f.log, c.calls);
        EXPECT_EQ(f.service("s").getState(), c.state);
        f.manager.removeObserver(watch);
    }
}

TEST(ServiceManagerTest, RegistrationRefusesDuplicatesUnknownIdentifiersAndProxies) {
    Fixture f;
    f.worker.makes["s"] = {};
    ASSERT_TRUE(f.manager.registerService(ServiceIdentifier("s")));
    f.log.clear();
    EXPECT_FALSE(f.manager.registerService(ServiceIdentifier("s")));
    EXPECT_FALSE(f.manager.registerService(ServiceIdentifier("unknown")));
    EXPECT_FALSE(f.manager.registerPlatformProxyService(ServiceIdentifier("s2")));
    EXPECT_TRUE(f.log.empty()) << "the stored service is not initialised again";
    EXPECT_FALSE(f.manager.isServiceRegistered(ServiceIdentifier("unknown")));
    EXPECT_EQ(f.manager.getServiceForName(ServiceIdentifier("unknown")), nullptr);
}

TEST(ServiceManagerTest, GivenServiceIsInitialisedAndSizedButNeverResumed) {
    Fixture f;
    f.manager.resume();
    f.manager.surfaceChanged(10, 20);
    EXPECT_FALSE(f.manager.registerService(std::unique_ptr<Service>()));
    EXPECT_TRUE(f.manager.registerService(
        std::make_unique<LoggingService>("given", LoggingService::Options{}, f.manager, f.log)));
    EXPECT_EQ(f.log, (Log{"given doInit", "given doInitialized", "given surface 10x20"}));
    EXPECT_EQ(f.service("given").getState(), ServiceState::Paused);

    // A second service under a taken identifier is dropped, the first stays.
    f.log.clear();
    EXPECT_FALSE(f.manager.registerService(
        std::make_unique<LoggingService>("given", LoggingService::Options{}, f.manager, f.log)));
    EXPECT_EQ(f.log, (Log{"given destroyed"}));
    EXPECT_EQ(f.service("given").getState(), ServiceState::Paused);
}

TEST(ServiceManagerTest, UnregistrationAsksEveryObserverAndTellsThemBeforeDestroying) {
    struct Case {
        const char* name;
        bool completesInit;
        bool firstProceeds;
        bool remains;
        Log calls;
    };
    const std::vector<Case> cases = {
        {"both agree",
         true,
         true,
         false,
         {"a proceed? s", "b proceed? s", "a uninitialized s", "b uninitialized s", "s destroyed"}},
        {"one objects: all asked, nothing more",
         true,
         false,
         true,
         {"a proceed? s", "b proceed? s"}},
        {"still initialising: no trace", false, true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.worker.makes["s"] = {true, c.completesInit, true};
        ASSERT_TRUE(f.manager.registerService(ServiceIdentifier("s")));
        LoggingObserver a("a", f.log);
        LoggingObserver b("b", f.log);
        a.proceed = c.firstProceeds;
        f.manager.addObserver(a);
        f.manager.addObserver(b);
        f.log.clear();
        f.manager.unregisterService(ServiceIdentifier("s"));
        EXPECT_EQ(f.log, c.calls);
        EXPECT_EQ(f.manager.isServiceRegistered(ServiceIdentifier("s")), c.remains);
        f.log.clear();
        f.manager.unregisterService(ServiceIdentifier("never registered"));
        EXPECT_TRUE(f.log.empty());
        f.manager.removeObserver(a);
        f.manager.removeObserver(b);
    }
}

TEST(ServiceManagerTest, EnablingAndDisablingFollowTheErrorTable) {
    struct Case {
        const char* name;
        bool registered;
        bool pausedFirst;
        bool suspendedFirst;
        bool enable;
        int code;  // 0: success
        int stateAfter;
    };
    const std::vector<Case> cases = {
        {"enable paused", true, true, false, true, 0, ServiceState::Running},
        {"enable running", true, false, false, true, 1003, ServiceState::Running},
        {"enable suspended", true, false, true, true, 1003, ServiceState::Suspended},
        {"enable missing", false, false, false, true, 1001, -1},
        {"disable running", true, false, false, false, 0, ServiceState::Paused},
        {"disable paused", true, true, false, false, 1004, ServiceState::Paused},
        {"disable missing", false, false, false, false, 1002, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.worker.makes["s"] = {false, true, true};
        const ServiceIdentifier id("s");
        if (c.registered) {
            ASSERT_TRUE(f.manager.registerService(id));
            if (c.pausedFirst) f.service("s").pause();
            if (c.suspendedFirst) f.service("s").suspend();
        }
        const sdk::CallStatus status = f.manager.setServiceEnabled(id, c.enable);
        EXPECT_EQ(status.success, c.code == 0);
        if (c.code != 0) {
            EXPECT_EQ(status.error.getCode(), c.code);
            EXPECT_EQ(status.error.getDomain(), "com.norvaso.internal.services");
            EXPECT_EQ(status.error.getUnderlyingError(), nullptr);
        }
        if (c.registered) {
            EXPECT_EQ(f.service("s").getState(), c.stateAfter);
            EXPECT_EQ(f.manager.isServiceEnabled(id), c.stateAfter == ServiceState::Running);
        }
    }
}

TEST(ServiceManagerTest, ErrorMessagesAreTheSystemsOwn) {
    Fixture f;
    const ServiceIdentifier id("s");
    EXPECT_EQ(f.manager.setServiceEnabled(id, true).error.getMessage(),
              "Unable to enable service. The service is not registered at the moment.");
    EXPECT_EQ(f.manager.setServiceEnabled(id, false).error.getMessage(),
              "The service is not registered at the moment and therefore, can't be disabled.");
    f.worker.makes["s"] = {false, true, true};
    ASSERT_TRUE(f.manager.registerService(id));
    EXPECT_EQ(f.manager.setServiceEnabled(id, true).error.getMessage(),
              "The service is already enabled.");
    f.service("s").pause();
    EXPECT_EQ(f.manager.setServiceEnabled(id, false).error.getMessage(),
              "The service is already disabled.");
}

TEST(ServiceManagerTest, KeepAliveNeedsARegisteredService) {
    Fixture f;
    const ServiceIdentifier id("s");
    EXPECT_FALSE(f.manager.setKeepServiceAlive(id, true));
    const sdk::CallValue<bool> missing = f.manager.getKeepServiceAlive(id);
    EXPECT_FALSE(missing.isSuccess());
    EXPECT_EQ(missing.status.error.getCode(), 1001);
    EXPECT_EQ(missing.status.error.getDomain(), "com.norvaso.service_manager");
    EXPECT_EQ(missing.status.error.getMessage(), "Could not find the requested Service.");

    f.worker.makes["s"] = {};
    ASSERT_TRUE(f.manager.registerService(id));
    EXPECT_FALSE(f.manager.getKeepServiceAlive(id).value);
    EXPECT_TRUE(f.manager.setKeepServiceAlive(id, true));
    const sdk::CallValue<bool> kept = f.manager.getKeepServiceAlive(id);
    EXPECT_TRUE(kept.isSuccess());
    EXPECT_TRUE(kept.value);
}

TEST(ServiceManagerTest, NewObserverHearsEveryRegisteredServiceEvenWhenListedAlready) {
    Fixture f;
    f.worker.makes = {{"camera", {}}, {"scheduling", {}}, {"custom", {}}};
    for (const char* id : {"camera", "scheduling", "custom"}) {
        ASSERT_TRUE(f.manager.registerService(ServiceIdentifier(id)));
    }
    f.service("custom").suspend();
    LoggingObserver late("late", f.log);
    for (int round = 0; round < 2; ++round) {
        f.log.clear();
        f.manager.addObserver(late);
        std::sort(f.log.begin(), f.log.end());
        // The announced identifier comes from the static table: a custom name is UNKNOWN.
        EXPECT_EQ(f.log, (Log{"late initialized '' custom", "late initialized 'camera' camera",
                              "late initialized 'scheduling' scheduling"}));
    }
    EXPECT_EQ(f.manager.getObserverCount(), 1u);
    f.manager.removeObserver(late);
}

TEST(ServiceManagerTest, FromStringKnowsOnlyTheStaticIdentifiers) {
    const std::vector<std::pair<std::string, const ServiceIdentifier*>> cases = {
        {"camera", &ServiceIdentifier::Camera},
        {"html", &ServiceIdentifier::HtmlRenderer},
        {"computer_vision", &ServiceIdentifier::ComputerVision},
        {"location", &ServiceIdentifier::Location},
        {"device_motion", &ServiceIdentifier::DeviceMotion},
        {"scheduling", &ServiceIdentifier::Scheduling},
        {"", &ServiceIdentifier::UNKNOWN},
        {"Camera", &ServiceIdentifier::UNKNOWN},
        {"camera ", &ServiceIdentifier::UNKNOWN},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(&ServiceIdentifier::fromString(text), expected) << "'" << text << "'";
    }
}

TEST(ServiceManagerTest, WalksReachTheStatesTheyAreFor) {
    Fixture f;
    f.worker.makes = {{"init", {true, false, true}},
                      {"paused", {true, true, true}},
                      {"running", {false, true, true}},
                      {"suspended", {false, true, true}}};
    for (const char* id : {"init", "paused", "running", "suspended"}) {
        ASSERT_TRUE(f.manager.registerService(ServiceIdentifier(id)));
    }
    f.service("suspended").suspend();
    const auto sortedLog = [&] {
        Log sorted = f.log;
        std::sort(sorted.begin(), sorted.end());
        f.log.clear();
        return sorted;
    };
    f.log.clear();
    f.manager.update();
    f.manager.startRender();
    f.manager.endRender();
    EXPECT_EQ(sortedLog(), (Log{"running endRender", "running startRender", "running update"}));

    f.manager.surfaceChanged(3, 4);
    EXPECT_EQ(sortedLog(), (Log{"init surface 3x4", "paused surface 3x4", "running surface 3x4",
                                "suspended surface 3x4"}));

    // Pause reaches every state, the initialising and the suspended one included.
    f.manager.pause();
    EXPECT_FALSE(f.manager.isRunning());
    EXPECT_EQ(sortedLog(),
              (Log{"init doPause", "paused doPause", "running doPause", "suspended doPause"}));

    // Pause left every service paused; resume reaches the paused ones only.
    f.service("init").suspend();
    f.log.clear();
    f.manager.resume();
    EXPECT_TRUE(f.manager.isRunning());
    EXPECT_EQ(sortedLog(), (Log{"paused doResume", "running doResume", "suspended doResume"}));
}

TEST(ServiceManagerTest, ServicesMayRegisterAndUnregisterFromInsideUpdate) {
    Fixture f;
    f.worker.makes = {{"a", {false, true, true}}, {"b", {false, true, true}}};
    ASSERT_TRUE(f.manager.registerService(ServiceIdentifier("a")));
    f.service("a").onUpdate = [&] {
        f.manager.unregisterService(ServiceIdentifier("a"));
        f.manager.registerService(ServiceIdentifier("b"));
        f.log.push_back("a still alive after unregistering itself");
    };
    f.log.clear();
    f.manager.update();
    EXPECT_EQ(f.log, (Log{"a update", "b doInit", "b doInitialized", "b surface 0x0",
                          "a still alive after unregistering itself", "a destroyed"}));
    EXPECT_FALSE(f.manager.isServiceRegistered(ServiceIdentifier("a")));

    // b unregisters a service that the same walk has not reached yet: it is skipped.
    ASSERT_TRUE(f.manager.registerService(ServiceIdentifier("a")));
    f.service("b").onUpdate = [&] { f.manager.unregisterService(ServiceIdentifier("a")); };
    f.service("a").onUpdate = [&] { f.manager.unregisterService(ServiceIdentifier("b")); };
    f.log.clear();
    f.manager.update();
    // Whichever runs first removes the other, which then gets no update.
    ASSERT_EQ(f.log.size(), 2u);
    EXPECT_EQ(f.log[0].substr(2), "update");
    EXPECT_EQ(f.log[1].substr(2), "destroyed");
    EXPECT_NE(f.log[0][0], f.log[1][0]);
}

TEST(ServiceManagerTest, UnregisteringAllEmptiesTheTableBeforeDestroyingAnyService) {
    Fixture f;
    f.worker.makes = {{"a", {}}, {"b", {}}, {"late", {}}};
    ASSERT_TRUE(f.manager.registerService(ServiceIdentifier("a")));
    ASSERT_TRUE(f.manager.registerService(ServiceIdentifier("b")));
    LoggingObserver watch("watch", f.log);
    f.manager.addObserver(watch);
    for (const char* id : {"a", "b"}) {
        f.service(id).onDestroy = [&f] {
            f.log.push_back(f.manager.isServiceRegistered(ServiceIdentifier("a")) ||
                                    f.manager.isServiceRegistered(ServiceIdentifier("b"))
                                ? "table still holds services"
                                : "table empty");
            f.manager.unregisterService(ServiceIdentifier("a"));
            f.manager.unregisterService(ServiceIdentifier("b"));
        };
    }
    f.log.clear();
    f.manager.unregisterAllServices();
    std::sort(f.log.begin(), f.log.end());
    EXPECT_EQ(f.log, (Log{"a destroyed", "b destroyed", "table empty", "table empty"}))
        << "no observer is asked or told";
    f.manager.removeObserver(watch);
}

TEST(ServiceManagerTest, DestroyingTheManagerDestroysWhatIsLeft) {
    Log log;
    LoggingWorker worker(log);
    worker.makes = {{"a", {}}};
    {
        ServiceManager manager(worker);
        ASSERT_TRUE(manager.registerService(ServiceIdentifier("a")));
        log.clear();
    }
    EXPECT_EQ(log, (Log{"a destroyed"}));
}

TEST(ServiceManagerTest, AServiceThatIsNotRegisteredIsNotAnnounced) {
    Fixture f;
    LoggingObserver watch("watch", f.log);
    f.manager.addObserver(watch);
    LoggingService stray("stray", {}, f.manager, f.log);
    stray.init();
    EXPECT_EQ(f.log, (Log{"stray doInit", "stray doInitialized"}));
    f.manager.serviceIsInitialized(nullptr);
    f.manager.removeObserver(watch);
}

TEST(ServiceManagerTest, PlatformStartIsDroppedWhileTheEngineIsBeingDestroyed) {
    Fixture f;
    f.worker.makes = {{"s", {}}};
    ASSERT_TRUE(f.manager.registerService(ServiceIdentifier("s")));
    const ServiceIdentifier id("s");
    f.log.clear();
    f.manager.engineWillBeDestroyed();
    f.manager.platformServiceStarted(id);
    f.manager.platformServiceFailed(id, "ignored");
    f.manager.engineDestroyed();
    f.manager.platformServiceStarted(id);
    f.manager.platformServiceStarted(ServiceIdentifier("missing"));
    EXPECT_EQ(f.log, (Log{"s platformServiceFailed", "s platformServiceStarted"}));
}

TEST(ServiceManagerTest, TheRuntimesWorkerMakesCameraDeviceMotionAndScheduling) {
    runtime_testing::FakeSdk sdk;
    ServiceManager& manager = sdk.serviceManager;
    EXPECT_TRUE(manager.registerService(ServiceIdentifier::Camera));
    EXPECT_TRUE(manager.registerService(ServiceIdentifier::DeviceMotion));
    EXPECT_TRUE(manager.registerService(ServiceIdentifier::Scheduling));
    EXPECT_NE(
        dynamic_cast<CameraService*>(manager.getServiceForName(ServiceIdentifier::Camera).get()),
        nullptr);
    EXPECT_NE(dynamic_cast<DeviceMotionService*>(
                  manager.getServiceForName(ServiceIdentifier::DeviceMotion).get()),
              nullptr);
    const auto scheduling = manager.getServiceForName(ServiceIdentifier::Scheduling);
    ASSERT_NE(dynamic_cast<SchedulingService*>(scheduling.get()), nullptr);
    EXPECT_EQ(scheduling->getState(), ServiceState::Running) << "scheduling runs from the start";
    EXPECT_EQ(manager.getServiceForName(ServiceIdentifier::Camera)->getState(),
              ServiceState::Paused);
    for (const ServiceIdentifier* id :
         {&ServiceIdentifier::HtmlRenderer, &ServiceIdentifier::Location,
          &ServiceIdentifier::UNKNOWN}) {
        EXPECT_FALSE(manager.registerService(*id)) << id->toString();
    }
}

}  // namespace
}  // namespace norvaso::universal_sdk
