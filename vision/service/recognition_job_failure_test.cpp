// A recognition job the vision pool cannot take: the pool is stopped and the system refuses it
// the threads to start again. The camera thread must not see the failure. The binary stands in
// for the system's thread creation, so it runs alone.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "testsupport/capture.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/service/service_testing.h"

namespace {

std::atomic<bool> refuseThreads{false};

}  // namespace

// Every thread of the process starts here; while refuseThreads is set the system "has no
// resources" for one.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    // A sanitizer runtime linked into the executable (clang's) has its own pthread_create, which
    // this definition replaces: calling past it to the C library would hide the threads from
    // the sanitizer (the leak check would not scan their stacks). Its interceptor is called
    // where there is one.
    static const Create create = [] {
        if (void* interceptor = dlsym(RTLD_DEFAULT, "__interceptor_pthread_create")) {
            return reinterpret_cast<Create>(interceptor);
        }
        return reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    }();
    if (refuseThreads.load()) return EAGAIN;
    return create(thread, attributes, start, argument);
}

namespace ostrel {
namespace {

TEST(RecognitionJobFailureTest, AJobThePoolCannotTakeIsDroppedAndLogged) {
    ThreadPool& pool = *cmp::ComputeEngine::get_instance()->getThreadPool();
    FalvinIr3dService service(false);
    auto manager = service.getCollectionManager();
    ASSERT_TRUE(manager->setCollection(1, testing::goodMapCollection()).success);
    ASSERT_TRUE(manager->activateDataset(1).success);
    norvaso::sdk::ManagedCameraFrame frame = testing::greyFrameOfSize(64, 48);

    pool.stop();
    std::string errors;
    {
        norvaso::testing::CapturedOutput output;
        refuseThreads = true;
        EXPECT_NO_THROW(service.newCameraFrameAvailable(frame));
        refuseThreads = false;
        errors = output.err();
    }
    EXPECT_NE(errors.find("recognition job dropped: enqueue on stopped ThreadPool"), std::string::npos) << errors;
    EXPECT_TRUE(pool.isStopped());

    // Once threads can be had again, the next frame restarts the pool and queues its job.
    service.newCameraFrameAvailable(frame);
    EXPECT_FALSE(pool.isStopped());
}

}  // namespace
}  // namespace ostrel
