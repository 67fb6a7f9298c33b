#include "platform/shims/motion/motion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

#include "platform/shims/device/device_profile.h"

namespace norvaso::motion {

namespace {

sdk::Error replayError(int code, const std::string& message) {
    return sdk::Error(code, MotionReplay::kErrorDomain, message, nullptr, true);
}

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        std::string field = line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t first = field.find_first_not_of(" \t\r");
        const std::size_t last = field.find_last_not_of(" \t\r");
        fields.push_back(first == std::string::npos ? std::string() : field.substr(first, last - first + 1));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return fields;
}

// A finite number and nothing else.
bool parseNumber(const std::string& text, double& value) {
    if (text.empty() || text.size() > 64) return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

bool parseInteger(const std::string& text, long lowest, long highest, long& value) {
    double number = 0;
    if (!parseNumber(text, number) || number != std::floor(number) || number < lowest ||
        number > highest)
        return false;
    value = static_cast<long>(number);
    return true;
}

// The process's replay and the consumers it feeds.
struct Registry {
    std::mutex mutex;
    std::shared_ptr<const MotionReplay> replay;
    ReplayPace pace = ReplayPace::LockStep;
    std::vector<std::weak_ptr<ReplayConsumer>> consumers;
    std::atomic<int> deviceMotionStarts{0};
};

Registry& registry() {
    static Registry* instance = new Registry();
    return *instance;
}

}  // namespace

// One running update of one manager: its cursor into the replay and how a row reaches it.
struct ReplayConsumer {
    enum class Kind { DeviceMotion, Accelerometer, Heading };

    Kind kind = Kind::DeviceMotion;
    std::shared_ptr<const MotionReplay> replay;
    std::size_t next = 0;  // guarded by cursorMutex
    std::mutex cursorMutex;
    std::atomic<bool> active{true};
    OperationQueue* queue = nullptr;  // none: delivered on the replaying thread
    std::function<void(const MotionReplay::Row&)> deliver;
    std::thread thread;
    std::mutex sleepMutex;
    std::condition_variable sleeping;

    // Takes the next row this consumer accepts; false at the end.
    bool take(MotionReplay::Row& row) {
        std::lock_guard<std::mutex> lock(cursorMutex);
        while (replay && next < replay->rows.size()) {
            row = replay->rows[next++];
            if (row.errorCode == 0 || kind == Kind::DeviceMotion) return true;
        }
        return false;
    }

    void hand(const MotionReplay::Row& row) {
        if (!active.load()) return;
        if (queue == nullptr) {
            deliver(row);
            return;
        }
        queue->addOperation([weakSelf = weakSelf, row] {
            if (auto self = weakSelf.lock(); self && self->active.load()) self->deliver(row);
        });
    }

    void startRecordedPace() {
        thread = std::thread([this] {
            MotionReplay::Row row;
            double previous = std::numeric_limits<double>::quiet_NaN();
            while (active.load() && take(row)) {
                if (!std::isnan(previous)) {
                    const double wait = std::clamp(row.time - previous, 0.0, 1.0);
                    std::unique_lock<std::mutex> lock(sleepMutex);
                    sleeping.wait_for(lock, std::chrono::duration<double>(wait),
                                      [this] { return !active.load(); });
                }
                previous = row.time;
                hand(row);
            }
        });
    }

    void finish() {
        {
            std::lock_guard<std::mutex> lock(sleepMutex);
            active.store(false);
        }
        sleeping.notify_all();
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id()) {
                thread.detach();
            } else {
                thread.join();
            }
        }
    }

    std::weak_ptr<ReplayConsumer> weakSelf;
};

namespace {

std::shared_ptr<ReplayConsumer> startConsumer(ReplayConsumer::Kind kind, OperationQueue* queue,
                                              std::function<void(const MotionReplay::Row&)> deliver) {
    auto consumer = std::make_shared<ReplayConsumer>();
    consumer->kind = kind;
    consumer->queue = queue;
    consumer->deliver = std::move(deliver);
    consumer->weakSelf = consumer;
    Registry& r = registry();
    ReplayPace pace;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        consumer->replay = r.replay;
        pace = r.pace;
        r.consumers.erase(std::remove_if(r.consumers.begin(), r.consumers.end(),
                                         [](const auto& weak) { return weak.expired(); }),
                          r.consumers.end());
        r.consumers.push_back(consumer);
    }
    if (pace == ReplayPace::Recorded) consumer->startRecordedPace();
    return consumer;
}

void stopConsumer(std::shared_ptr<ReplayConsumer> consumer) {
    if (consumer) consumer->finish();
}

CMDeviceMotion motionOf(const MotionReplay::Row& row) {
    CMDeviceMotion motion;
    motion.timestamp = row.time;
    motion.attitude = row.attitude;
    motion.magneticFieldAccuracy = row.magneticFieldAccuracy;
    motion.userAcceleration = row.acceleration;
    return motion;
}

}  // namespace

sdk::CallValue<MotionReplay> MotionReplay::parse(const std::string& text) {
    MotionReplay replay;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    double lastTime = -std::numeric_limits<double>::infinity();
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++lineNumber;
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const auto fail = [&](const std::string& why) {
            return sdk::CallValue<MotionReplay>::Failure(
                replayError(1, "Motion replay line " + std::to_string(lineNumber) + ": " + why));
        };
        if (line.size() > kMaximumLineLength) return fail("the line is too long");
        if (line.find('\0') != std::string::npos) return fail("the line holds a NUL byte");
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        if (replay.rows.size() >= kMaximumRows) return fail("too many rows");
        const std::vector<std::string> fields = splitFields(line);
        Row row;
        if (fields[0] == "error") {
            long code = 0;
            if (fields.size() != 3) return fail("an error row has a time and a code");
            if (!parseNumber(fields[1], row.time)) return fail("the time is not a finite number");
            if (!parseInteger(fields[2], 1, 1'000'000, code)) return fail("the error code is not a positive integer");
            row.errorCode = static_cast<int>(code);
        } else {
            if (fields.size() != 15) return fail("a sample row has 15 fields");
            double values[15];
            for (std::size_t i = 0; i < 15; ++i) {
                if (i == 10) continue;
                if (!parseNumber(fields[i], values[i]))
                    return fail("field " + std::to_string(i + 1) + " is not a finite number");
            }
            long accuracy = 0;
            if (!parseInteger(fields[10], -1, 2, accuracy)) return fail("the magnetic accuracy is not one of -1, 0, 1, 2");
            row.time = values[0];
            row.attitude = {values[1], values[2], values[3], values[4], values[5],
                            values[6], values[7], values[8], values[9]};
            row.magneticFieldAccuracy = static_cast<int>(accuracy);
            row.heading = values[11];
            if (row.heading < 0 || row.heading >= 360) return fail("the heading is outside [0, 360)");
            row.acceleration = {values[12], values[13], values[14]};
        }
        if (row.time < lastTime) return fail("the time runs backwards");
        lastTime = row.time;
        row.line = lineNumber;
        replay.rows.push_back(row);
    }
    return sdk::CallValue<MotionReplay>::SuccessCallValue(std::move(replay));
}

sdk::CallValue<MotionReplay> MotionReplay::load(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return sdk::CallValue<MotionReplay>::Failure(
            replayError(2, "The motion replay '" + path + "' cannot be opened: " + std::strerror(errno)));
    }
    struct stat info {};
    std::string text;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              info.st_size <= static_cast<off_t>(kMaximumRows * 256);
    if (ok) {
        text.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        text.resize(done);
    }
    ::close(fd);
    if (!ok) {
        return sdk::CallValue<MotionReplay>::Failure(
            replayError(2, "The motion replay '" + path + "' is not a regular file of a readable size"));
    }
    return parse(text);
}

std::string MotionReplay::toText() const {
    std::ostringstream out;
    out.precision(17);
    for (const Row& row : rows) {
        if (row.errorCode != 0) {
            out << "error," << row.time << ',' << row.errorCode << '\n';
            continue;
        }
        const CMRotationMatrix& m = row.attitude;
        out << row.time << ',' << m.m11 << ',' << m.m12 << ',' << m.m13 << ',' << m.m21 << ','
            << m.m22 << ',' << m.m23 << ',' << m.m31 << ',' << m.m32 << ',' << m.m33 << ','
            << row.magneticFieldAccuracy << ',' << row.heading << ',' << row.acceleration.x << ','
            << row.acceleration.y << ',' << row.acceleration.z << '\n';
    }
    return out.str();
}

void setCurrentReplay(std::shared_ptr<const MotionReplay> replay, ReplayPace pace) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.replay = std::move(replay);
    r.pace = pace;
}

bool stepReplay() {
    std::vector<std::shared_ptr<ReplayConsumer>> consumers;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        for (const auto& weak : r.consumers) {
            if (auto consumer = weak.lock(); consumer && consumer->active.load())
                consumers.push_back(consumer);
        }
    }
    bool any = false;
    for (const auto& consumer : consumers) {
        MotionReplay::Row row;
        if (consumer->take(row)) {
            any = true;
            consumer->hand(row);
        }
    }
    for (const auto& consumer : consumers) {
        if (consumer->queue != nullptr && consumer->active.load())
            consumer->queue->waitUntilAllOperationsAreFinished();
    }
    return any;
}

OperationQueue::OperationQueue(std::string name, dispatch::QualityOfService quality)
    : queue_(dispatch::Queue::createSerial(std::move(name), quality)),
      generation_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

void OperationQueue::addOperation(std::function<void()> operation) {
    const std::uint64_t generation = generation_->load();
    queue_->async([generationNow = generation_, generation, operation = std::move(operation)] {
        if (generationNow->load() == generation) operation();
    });
}

void OperationQueue::cancelAllOperations() { ++*generation_; }

void OperationQueue::waitUntilAllOperationsAreFinished() {
    if (queue_->isCurrent()) return;
    queue_->sync([] {});
}

CMMotionManager::CMMotionManager() = default;

CMMotionManager::~CMMotionManager() {
    stopDeviceMotionUpdates();
    stopAccelerometerUpdates();
}

unsigned CMMotionManager::availableAttitudeReferenceFrames() {
    unsigned frames = kReferenceFrameXArbitraryZVertical | kReferenceFrameXArbitraryCorrectedZVertical;
    if (device::deviceFacts()->isHeadingAvailable())
        frames |= kReferenceFrameXMagneticNorthZVertical | kReferenceFrameXTrueNorthZVertical;
    return frames;
}

void CMMotionManager::startDeviceMotionUpdatesUsingReferenceFrame(unsigned referenceFrame,
                                                                   OperationQueue* queue,
                                                                   DeviceMotionHandler handler) {
    stopDeviceMotionUpdates();
    referenceFrame_.store(referenceFrame);
    ++registry().deviceMotionStarts;
    auto consumer = startConsumer(ReplayConsumer::Kind::DeviceMotion, queue,
                                  [handler = std::move(handler)](const MotionReplay::Row& row) {
                                      if (row.errorCode != 0) {
                                          const foundation::PlatformError error(
                                              kMotionErrorDomain, row.errorCode);
                                          handler(nullptr, &error);
                                          return;
                                      }
                                      const CMDeviceMotion motion = motionOf(row);
                                      handler(&motion, nullptr);
                                  });
    std::lock_guard<std::mutex> lock(mutex_);
    deviceMotion_ = std::move(consumer);
}

void CMMotionManager::stopDeviceMotionUpdates() {
    std::shared_ptr<ReplayConsumer> consumer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        consumer = std::move(deviceMotion_);
    }
    stopConsumer(std::move(consumer));
}

bool CMMotionManager::isDeviceMotionActive() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return deviceMotion_ != nullptr;
}

void CMMotionManager::startAccelerometerUpdatesToQueue(OperationQueue* queue,
                                                       AccelerometerHandler handler) {
    stopAccelerometerUpdates();
    auto consumer = startConsumer(ReplayConsumer::Kind::Accelerometer, queue,
                                  [handler = std::move(handler)](const MotionReplay::Row& row) {
                                      CMAccelerometerData data;
                                      data.timestamp = row.time;
                                      data.acceleration = row.acceleration;
                                      handler(&data, nullptr);
                                  });
    std::lock_guard<std::mutex> lock(mutex_);
    accelerometer_ = std::move(consumer);
}

void CMMotionManager::stopAccelerometerUpdates() {
    std::shared_ptr<ReplayConsumer> consumer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        consumer = std::move(accelerometer_);
    }
    stopConsumer(std::move(consumer));
}

bool CMMotionManager::isAccelerometerActive() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return accelerometer_ != nullptr;
}

int CMMotionManager::deviceMotionStartCount() { return registry().deviceMotionStarts.load(); }

CLLocationManager::CLLocationManager() = default;

CLLocationManager::~CLLocationManager() { stopUpdatingHeading(); }

bool CLLocationManager::headingAvailable() { return device::deviceFacts()->isHeadingAvailable(); }

void CLLocationManager::setDelegate(CLLocationManagerDelegate* delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = delegate;
}

CLLocationManagerDelegate* CLLocationManager::delegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_;
}

void CLLocationManager::startUpdatingHeading() {
    stopUpdatingHeading();
    lastHeading_.store(-1000.0);
    auto consumer = startConsumer(ReplayConsumer::Kind::Heading, nullptr, [this](const MotionReplay::Row& row) {
        const double filter = headingFilter_.load();
        const double last = lastHeading_.load();
        if (last > -1000.0) {
            double change = std::fabs(row.heading - last);
            change = std::min(change, 360.0 - change);
            if (change < filter) return;
        }
        lastHeading_.store(row.heading);
        CLHeading heading;
        heading.timestamp = row.time;
        heading.magneticHeading = row.heading;
        heading.trueHeading = row.heading;
        heading.headingAccuracy = row.magneticFieldAccuracy >= 1 ? 5.0 : -1.0;
        if (CLLocationManagerDelegate* d = delegate()) d->locationManagerDidUpdateHeading(*this, heading);
    });
    std::lock_guard<std::mutex> lock(mutex_);
    heading_ = std::move(consumer);
}

void CLLocationManager::stopUpdatingHeading() {
    std::shared_ptr<ReplayConsumer> consumer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        consumer = std::move(heading_);
    }
    stopConsumer(std::move(consumer));
}

bool CLLocationManager::isUpdatingHeading() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heading_ != nullptr;
}

bool CLLocationManager::requestHeadingCalibration() {
    CLLocationManagerDelegate* d = delegate();
    return d != nullptr && d->locationManagerShouldDisplayHeadingCalibration(*this);
}

}  // namespace norvaso::motion
