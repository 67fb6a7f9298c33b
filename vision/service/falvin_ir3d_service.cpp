// Construction, life cycle, the own thread, render hand-off, commands and modes of the engine
// service.
#include "vision/service/falvin_ir3d_service.h"

#include <exception>
#include <utility>

#include "sdk/foundation/free_image_users.h"
#include "sdk/foundation/logger.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/config/configuration_file_loader.h"
#include "vision/mapping/planes/reconstruction_service.h"
#include "vision/imagetracking/tracker_base.h"
#include "vision/map/datasets/map_manager.h"
#include "vision/service/map_commands.h"
#include "vision/slam/initializer.h"

namespace ostrel {

namespace logging = norvaso::common_code;

std::unique_ptr<FalvinIr3dInterface> FalvinIr3dInterface::createFalvinIr3dService(bool synchronous) {
    return std::make_unique<FalvinIr3dService>(synchronous);
}

norvaso::sdk::CallStatus FalvinIr3dInterface::loadConfigurationFile(std::istream& text) {
    return ostrel::loadConfigurationFile(text);
}

FalvinIr3dService::FalvinIr3dService(bool synchronous) : synchronous_(synchronous) {
    logging::InitializeFreeImageIfNeeded();
    try {
        datasetManager_ = std::make_shared<MapManager>();
        maskLayer_ = std::make_shared<Image<unsigned char>>(0, 0, nullptr, FrameColorSpaceGreyscale);
        maskRectangle_ = std::make_shared<norvaso::sdk::Rectangle<int>>();
        recognizer_ = std::make_shared<RecognizerService>(datasetManager_, *this);
        planeDetection_ = std::make_shared<ReconstructionService>(synchronous);
        commandFactory_ = std::make_unique<FvCommandFactory>(this, datasetManager_.get(), planeDetection_.get(),
                                                             recognizer_.get());
        initInternal();
    } catch (...) {
        logging::DeInitialiseFreeImageIfNeeded();
        throw;
    }
}

FalvinIr3dService::~FalvinIr3dService() {
    // The own thread reads every member: it must be gone before any of them.
    stop();
    stopRecognitionService();
    planeDetection_.reset();
    logging::DeInitialiseFreeImageIfNeeded();
}

bool FalvinIr3dService::start() {
    if (started_.exchange(true)) return false;
    {
        std::lock_guard lock(wakeMutex_);
        waiting_ = false;
    }
    wakeCondition_.notify_all();
    try {
        startInternalThread();
    } catch (...) {
        started_ = false;
        throw;
    }
    return true;
}

void FalvinIr3dService::stop() {
    requestInternalThreadStop();
    started_ = false;
    {
        std::lock_guard lock(wakeMutex_);
        waiting_ = false;
    }
    wakeCondition_.notify_all();
    // The trackers are stopped once the loop has ended: until then a pass may still be using
    // them.
    joinInternalThread();
    forEachTracker([](TrackerBase& tracker) { tracker.stop(); });
}

bool FalvinIr3dService::isStarted() const { return started_; }

void FalvinIr3dService::internalThreadEntry() {
    while (!internalThreadStopRequested()) {
        // Nothing may end the process from here: a failed pass is logged, and the loop waits for
        // the next frame as after any pass.
        try {
            processFrame(false);
            continue;
        } catch (const std::exception& error) {
            logging::Logger::log(logging::LoggerLevelError, logging::category::Service,
                                 "engine step failed: %s", error.what());
        } catch (...) {
            logging::Logger::log(logging::LoggerLevelError, logging::category::Service,
                                 "engine step failed with an exception of unknown type");
        }
        if (!synchronous_) waitForNextFrame();
    }
}

void FalvinIr3dService::registerCallback(UpdateCallback* callback) { updateCallback_ = callback; }

void FalvinIr3dService::processSync() { processFrame(true); }

template <typename Action>
void FalvinIr3dService::forEachTracker(Action action) {
    for (auto& [id, trackers] : tables_.trackers) {
        for (const std::shared_ptr<TrackerBase>& tracker : trackers) action(*tracker);
    }
}

void FalvinIr3dService::prepareForNextFrame() {
    if (lastStepRepeated_) return;
    forEachTracker([this](TrackerBase& tracker) {
        if (tracker.isTrackerActive()) tracker.prepareForNextFrame(*maskLayer_);
    });
}

void FalvinIr3dService::startRender() {
    if (renderHandOffMode_ == 0) prepareForNextFrame();
}

void FalvinIr3dService::endRender() {
    if (renderHandOffMode_ == 1) prepareForNextFrame();
}

void FalvinIr3dService::pauseRender() {
    forEachTracker([](TrackerBase& tracker) { tracker.pauseRender(); });
}

void FalvinIr3dService::resumeRender() {
    forEachTracker([](TrackerBase& tracker) { tracker.resumeRender(); });
}

FvBaseCommandFactory* FalvinIr3dService::getCommandFactory() { return commandFactory_.get(); }

void FalvinIr3dService::sendCommand(std::unique_ptr<FvBaseCommand> command) {
    if (!command) return;
    // The queue locks for itself. Never the command mutex here: commands run their completions
    // under it, and a client sends from inside locks that its completions take.
    commandQueue_.push(std::move(command));
}

void FalvinIr3dService::executeCommandSync(std::unique_ptr<FvBaseCommand> command) {
    if (!command) return;
    std::lock_guard lock(commandMutex_);
    command->execute();
    command.reset();
    commandRanOutsideStep_ = true;
}

bool FalvinIr3dService::processQueue() {
    std::lock_guard lock(commandMutex_);
    std::unique_ptr<FvBaseCommand> command = commandQueue_.pop();
    if (!command) return false;
    command->execute();
    command.reset();
    return true;
}

std::shared_ptr<CollectionManager> FalvinIr3dService::getCollectionManager() { return datasetManager_; }

long FalvinIr3dService::getDatasetIdInstant() const { return instantDatasetId_; }

void FalvinIr3dService::startMap(long datasetId) { instantDatasetId_ = datasetId; }

void FalvinIr3dService::instantMapDropped(long datasetId) {
    if (UpdateCallback* const callback = updateCallback_) callback->FalvinIr_onInstantMapDropped(datasetId);
}

void FalvinIr3dService::setHDTracking(bool enabled) { hdTrackingRequested_ = enabled; }

void FalvinIr3dService::setRecognitionOnly(bool enabled) { recognitionOnly_ = enabled; }

void FalvinIr3dService::setLowPowerMode(bool enabled) {
    lowPowerMode_ = enabled;
    recognizer_->setLowPowerMode(enabled);
    forEachTracker([enabled](TrackerBase& tracker) { tracker.setLowPowerMode(enabled); });
    ResetCommand([] {}, this, datasetManager_.get()).execute();
}

void FalvinIr3dService::resetService() {
    trackerCounter_ = 0;
    rememberedFieldOfView_ = 0.0f;
    rememberedWidth_ = 0;
    rememberedHeight_ = 0;
    featureBudget_ = {4, 4, 4, 4};
    if (planeDetection_) planeDetection_->reset();
}

void FalvinIr3dService::stopRecognitionService() {
    recognizer_->setStopped(true);
    cmp::ComputeEngine::get_instance()->getThreadPool()->stopForId(kRecognitionOwnerId);
}

int FalvinIr3dService::howManyTrackersActive() const {
    int count = 0;
    for (const auto& [id, trackers] : tables_.trackers) count += static_cast<int>(trackers.size());
    return count;
}

void FalvinIr3dService::updateAlignmentPose(const TooN::SE3<float>& pose) {
    std::unique_lock lock(alignmentLock_);
    alignmentPose_ = pose;
}

void FalvinIr3dService::readAlignmentPose(TooN::SE3<float>& pose) const {
    std::shared_lock lock(alignmentLock_);
    pose = alignmentPose_;
}

}  // namespace ostrel
