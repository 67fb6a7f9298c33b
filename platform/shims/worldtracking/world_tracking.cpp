#include "platform/shims/worldtracking/world_tracking.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/shims/capture/recorded_video.h"
#include "platform/shims/device/device_profile.h"

namespace norvaso::worldtracking {

namespace {

using V3 = std::array<double, 3>;

V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const V3& a) { return std::sqrt(dot(a, a)); }
V3 column(const Matrix4f& m, int c) { return {m[c * 4], m[c * 4 + 1], m[c * 4 + 2]}; }

sdk::Error scriptError(const std::string& message) {
    return sdk::Error(1, SessionScript::kErrorDomain, message, nullptr, true);
}

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = line.find(',', start);
        std::string field =
            line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t first = field.find_first_not_of(" \t\r");
        const std::size_t last = field.find_last_not_of(" \t\r");
        fields.push_back(first == std::string::npos ? std::string()
                                                    : field.substr(first, last - first + 1));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return fields;
}

bool parseNumber(const std::string& text, double& value) {
    if (text.empty() || text.size() > 64) return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(parsed) ||
        std::fabs(parsed) > 1e30)
        return false;
    value = parsed;
    return true;
}

bool parseIndex(const std::string& text, double highest, std::size_t& value) {
    double number = 0;
    if (!parseNumber(text, number) || number != std::floor(number) || number < 0 ||
        number > highest)
        return false;
    value = static_cast<std::size_t>(number);
    return true;
}

bool parseMatrix(const std::vector<std::string>& fields, std::size_t first, Matrix4f& m) {
    for (int i = 0; i < 16; ++i) {
        double v = 0;
        if (!parseNumber(fields[first + static_cast<std::size_t>(i)], v)) return false;
        m[static_cast<std::size_t>(i)] = static_cast<float>(v);
    }
    return true;
}

struct Registry {
    std::mutex mutex;
    std::shared_ptr<const SessionScript> script;
    std::vector<ARSession*> sessions;
};

Registry& registry() {
    static Registry* instance = new Registry();
    return *instance;
}

Float3 eulerAnglesOf(const Matrix4f& m) {
    // R = Ry(yaw) Rx(pitch) Rz(roll); element (row r, column c) is m[c * 4 + r].
    const double r02 = m[8], r22 = m[10], r12 = m[9], r10 = m[1], r11 = m[5];
    Float3 angles;
    angles.x = static_cast<float>(std::asin(std::clamp(-r12, -1.0, 1.0)));
    angles.y = static_cast<float>(std::atan2(r02, r22));
    angles.z = static_cast<float>(std::atan2(r10, r11));
    return angles;
}

// The inverse of a rigid transform applied to a point.
V3 intoLocal(const Matrix4f& m, const V3& point) {
    const V3 d = sub(point, column(m, 3));
    const V3 x = column(m, 0), y = column(m, 1), z = column(m, 2);
    return {dot(d, x) / dot(x, x), dot(d, y) / dot(y, y), dot(d, z) / dot(z, z)};
}

}  // namespace

Matrix4f identityMatrix() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

bool ARWorldTrackingConfiguration::isSupported() {
    return device::deviceFacts()->isWorldTrackingSupported();
}

std::vector<ARHitTestResult> ARFrame::hitTest(double x, double y, long types) const {
    std::vector<ARHitTestResult> results;
    if (!std::isfinite(x) || !std::isfinite(y)) return results;
    const std::array<float, 9>& k = camera.intrinsics;
    const double fx = k[0], fy = k[4], cx = k[6], cy = k[7];
    if (fx == 0 || fy == 0) return results;
    const V3 local = {(x * camera.imageWidth - cx) / fx, -(y * camera.imageHeight - cy) / fy, -1.0};
    const Matrix4f& t = camera.transform;
    const V3 origin = column(t, 3);
    V3 ray{};
    for (int r = 0; r < 3; ++r)
        ray[static_cast<std::size_t>(r)] = t[static_cast<std::size_t>(r)] * local[0] +
                                           t[static_cast<std::size_t>(4 + r)] * local[1] +
                                           t[static_cast<std::size_t>(8 + r)] * local[2];
    const double length = norm(ray);
    if (length == 0) return results;
    for (double& v : ray) v /= length;

    if ((types & ARHitTestResultTypeExistingPlaneUsingExtent) != 0) {
        for (const auto& plane : planes) {
            const Matrix4f& p = plane->transform();
            const V3 normal = column(p, 1);
            const double facing = dot(ray, normal);
            if (std::fabs(facing) < 1e-9) continue;
            const double distance = dot(sub(column(p, 3), origin), normal) / facing;
            if (!(distance > 0)) continue;
            const V3 hit = {origin[0] + distance * ray[0], origin[1] + distance * ray[1],
                            origin[2] + distance * ray[2]};
            const V3 inPlane = intoLocal(p, hit);
            const Float3 extent = plane->extent();
            if (std::fabs(inPlane[0]) > extent.x / 2 || std::fabs(inPlane[2]) > extent.z / 2) continue;
            ARHitTestResult result;
            result.type = ARHitTestResultTypeExistingPlaneUsingExtent;
            result.distance = static_cast<float>(distance);
            result.worldTransform = p;
            for (int r = 0; r < 3; ++r) result.worldTransform[static_cast<std::size_t>(12 + r)] = static_cast<float>(hit[static_cast<std::size_t>(r)]);
            result.anchor = plane;
            results.push_back(result);
        }
    }
    if ((types & ARHitTestResultTypeFeaturePoint) != 0) {
        const double limit = std::cos(2.0 * M_PI / 180.0);
        double best = limit;
        const Float3* nearest = nullptr;
        double nearestDistance = 0;
        for (const Float3& point : rawFeaturePoints) {
            const V3 d = sub({point.x, point.y, point.z}, origin);
            const double distance = norm(d);
            if (distance == 0) continue;
            const double cosine = dot(d, ray) / distance;
            if (cosine >= best) {
                best = cosine;
                nearest = &point;
                nearestDistance = distance;
            }
        }
        if (nearest != nullptr) {
            ARHitTestResult result;
            result.type = ARHitTestResultTypeFeaturePoint;
            result.distance = static_cast<float>(nearestDistance);
            result.worldTransform[12] = nearest->x;
            result.worldTransform[13] = nearest->y;
            result.worldTransform[14] = nearest->z;
            results.push_back(result);
        }
    }
    std::stable_sort(results.begin(), results.end(),
                     [](const ARHitTestResult& a, const ARHitTestResult& b) { return a.distance < b.distance; });
    return results;
}

sdk::CallValue<SessionScript> SessionScript::parse(const std::string& text, const std::string& folder) {
    SessionScript script;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    double lastTime = -std::numeric_limits<double>::infinity();
    std::size_t pointCount = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++lineNumber;
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const auto fail = [&](const std::string& why) {
            return sdk::CallValue<SessionScript>::Failure(
                scriptError("Session script line " + std::to_string(lineNumber) + ": " + why));
        };
        if (lineNumber > kMaximumLines) return fail("too many lines");
        if (line.size() > kMaximumLineLength) return fail("the line is too long");
        if (line.find('\0') != std::string::npos) return fail("the line holds a NUL byte");
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        const std::vector<std::string> f = splitFields(line);
        const std::string& kind = f[0];
        if (kind == "video") {
            if (f.size() != 2 || f[1].empty()) return fail("video takes one path");
            script.videoPath = (f[1][0] == '/' || folder.empty()) ? f[1] : folder + "/" + f[1];
        } else if (kind == "size") {
            std::size_t w = 0, h = 0;
            if (f.size() != 3 || !parseIndex(f[1], kMaximumDimension, w) ||
                !parseIndex(f[2], kMaximumDimension, h) || w < 2 || h < 2)
                return fail("size takes a width and a height of 2 to 4096");
            script.width = static_cast<int>(w);
            script.height = static_cast<int>(h);
        } else if (kind == "unpadded") {
            if (f.size() != 1) return fail("unpadded takes nothing");
            script.unpadded = true;
        } else if (kind == "intrinsics") {
            double v[4];
            if (f.size() != 5) return fail("intrinsics takes four numbers");
            for (int i = 0; i < 4; ++i)
                if (!parseNumber(f[static_cast<std::size_t>(i + 1)], v[i])) return fail("an intrinsic is not a finite number");
            if (v[0] <= 0 || v[1] <= 0) return fail("focal lengths must be above zero");
            script.fx = static_cast<float>(v[0]);
            script.fy = static_cast<float>(v[1]);
            script.cx = static_cast<float>(v[2]);
            script.cy = static_cast<float>(v[3]);
        } else if (kind == "frame") {
            Frame frame;
            std::size_t state = 0;
            if (f.size() != 19) return fail("frame takes a time, a tracking state and 16 numbers");
            if (!parseNumber(f[1], frame.time)) return fail("the time is not a finite number");
            if (frame.time < lastTime) return fail("the time runs backwards");
            if (!parseIndex(f[2], 2, state)) return fail("the tracking state is not 0, 1 or 2");
            if (!parseMatrix(f, 3, frame.transform)) return fail("the transform holds a number that is not finite");
            lastTime = frame.time;
            frame.trackingState = static_cast<int>(state);
            script.frames.push_back(std::move(frame));
        } else if (kind == "plane") {
            Plane plane;
            double ex = 0, ez = 0;
            if (f.size() != 20) return fail("plane takes a frame, 16 numbers and two extents");
            if (!parseIndex(f[1], kMaximumLines, plane.fromFrame)) return fail("the frame is not an index");
            if (!parseMatrix(f, 2, plane.transform)) return fail("the transform holds a number that is not finite");
            if (!parseNumber(f[18], ex) || !parseNumber(f[19], ez) || ex < 0 || ez < 0)
                return fail("the extents are not finite numbers of at least zero");
            plane.extentX = static_cast<float>(ex);
            plane.extentZ = static_cast<float>(ez);
            script.planes.push_back(plane);
        } else if (kind == "points") {
            std::size_t frame = 0;
            if (f.size() < 2 || (f.size() - 2) % 3 != 0) return fail("points takes a frame and triples");
            if (!parseIndex(f[1], static_cast<double>(script.frames.size()) - 1, frame))
                return fail("points name a frame not declared before them");
            pointCount += (f.size() - 2) / 3;
            if (pointCount > 1'000'000) return fail("too many points");
            for (std::size_t i = 2; i + 2 < f.size(); i += 3) {
                double x = 0, y = 0, z = 0;
                if (!parseNumber(f[i], x) || !parseNumber(f[i + 1], y) || !parseNumber(f[i + 2], z))
                    return fail("a point holds a number that is not finite");
                script.frames[frame].points.push_back(
                    {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
            }
        } else if (kind == "fail" || kind == "interrupt" || kind == "resume") {
            Event event;
            event.kind = kind == "fail" ? Event::Kind::Failure
                         : kind == "interrupt" ? Event::Kind::Interruption
                                               : Event::Kind::InterruptionEnded;
            const std::size_t expected = kind == "fail" ? 4 : 2;
            if (f.size() != expected) return fail(kind + " takes " + (kind == "fail" ? "a frame, a code and a message" : "a frame"));
            if (!parseIndex(f[1], kMaximumLines, event.frame)) return fail("the frame is not an index");
            if (kind == "fail") {
                std::size_t code = 0;
                if (!parseIndex(f[2], 1e9, code)) return fail("the code is not a non-negative integer");
                event.code = static_cast<long>(code);
                event.message = f[3];
            }
            script.events.push_back(std::move(event));
        } else {
            return fail("unknown directive '" + kind.substr(0, 32) + "'");
        }
    }
    return sdk::CallValue<SessionScript>::SuccessCallValue(std::move(script));
}

sdk::CallValue<SessionScript> SessionScript::load(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return sdk::CallValue<SessionScript>::Failure(
            scriptError("The session script '" + path + "' cannot be opened: " + std::strerror(errno)));
    }
    struct stat info {};
    std::string text;
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                    info.st_size <= static_cast<off_t>(kMaximumLines * 1024);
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
        return sdk::CallValue<SessionScript>::Failure(
            scriptError("The session script '" + path + "' is not a regular file of a readable size"));
    }
    const std::size_t slash = path.rfind('/');
    return parse(text, slash == std::string::npos ? "." : path.substr(0, slash));
}

void setCurrentScript(std::shared_ptr<const SessionScript> script) {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.script = std::move(script);
}

struct ARSession::Video {
    std::unique_ptr<capture::RecordedVideoReader> reader;
    bool failed = false;
};

ARSession::ARSession() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    script_ = r.script;
    r.sessions.push_back(this);
}

ARSession::~ARSession() {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.sessions.erase(std::remove(r.sessions.begin(), r.sessions.end(), this), r.sessions.end());
}

void ARSession::setDelegate(ARSessionDelegate* delegate) {
    std::lock_guard<std::recursive_mutex> calls(delegateMutex_);
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = delegate;
}

void ARSession::runWithConfiguration(const ARWorldTrackingConfiguration&) {
    running_.store(true);
    ++runCount_;
}

void ARSession::pause() { running_.store(false); }

std::shared_ptr<ARFrame> ARSession::currentFrame() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return currentFrame_;
}

void ARSession::addAnchor(std::shared_ptr<ARAnchor> anchor) {
    if (!anchor) return;
    std::lock_guard<std::mutex> lock(mutex_);
    anchors_.push_back(std::move(anchor));
}

std::vector<std::shared_ptr<ARAnchor>> ARSession::anchors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return anchors_;
}

std::shared_ptr<ARFrame> ARSession::makeFrame(std::size_t index) {
    const SessionScript& script = *script_;
    const SessionScript::Frame& source = script.frames[index];
    if (!video_) {
        video_ = std::make_unique<Video>();
        if (!script.videoPath.empty()) {
            auto opened = capture::RecordedVideoReader::open(script.videoPath);
            if (opened.isSuccess()) {
                video_->reader = std::move(opened.value);
            } else {
                video_->failed = true;
            }
        }
    }
    int width = script.width, height = script.height;
    if (width == 0 || height == 0) {
        width = video_->reader ? video_->reader->width() : 64;
        height = video_->reader ? video_->reader->height() : 48;
    }
    auto image = pixelbuffer::PixelBuffer::create(
        pixelbuffer::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, static_cast<std::size_t>(width),
        static_cast<std::size_t>(height), !script.unpadded);
    if (!image) return nullptr;
    bool decoded = false;
    if (video_->reader) {
        capture::CMTime time{};
        auto result = video_->reader->readFrame(*image, &time);
        if (result == capture::RecordedVideoReader::Result::EndOfFile && video_->reader->rewind())
            result = video_->reader->readFrame(*image, &time);
        decoded = result == capture::RecordedVideoReader::Result::Frame;
    }
    if (!decoded) {
        for (std::size_t plane = 0; plane < 2; ++plane) {
            std::memset(image->baseAddressOfPlane(plane), 128,
                        image->bytesPerRowOfPlane(plane) * image->heightOfPlane(plane));
        }
    }
    auto frame = std::make_shared<ARFrame>();
    frame->timestamp = source.time;
    frame->capturedImage = std::move(image);
    frame->camera.transform = source.transform;
    frame->camera.trackingState = source.trackingState;
    frame->camera.intrinsics = {script.fx, 0, 0, 0, script.fy, 0, script.cx, script.cy, 1};
    frame->camera.eulerAngles = eulerAnglesOf(source.transform);
    frame->camera.imageWidth = width;
    frame->camera.imageHeight = height;
    frame->rawFeaturePoints = source.points;
    for (const SessionScript::Plane& plane : script.planes) {
        if (plane.fromFrame <= index) {
            const std::size_t n = static_cast<std::size_t>(&plane - script.planes.data());
            if (planes_.size() <= n) planes_.resize(script.planes.size());
            if (!planes_[n]) planes_[n] = std::make_shared<ARPlaneAnchor>(plane.transform, plane.extentX, plane.extentZ);
            frame->planes.push_back(planes_[n]);
        }
    }
    return frame;
}

bool ARSession::step() {
    std::lock_guard<std::mutex> stepping(stepMutex_);
    if (!running_.load() || !script_ || nextFrame_ >= script_->frames.size()) return false;
    const std::size_t index = nextFrame_++;
    std::shared_ptr<ARFrame> frame = makeFrame(index);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        currentFrame_ = frame;
    }
    std::lock_guard<std::recursive_mutex> calls(delegateMutex_);
    for (const SessionScript::Event& event : script_->events) {
        ARSessionDelegate* delegate = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            delegate = delegate_;
        }
        if (event.frame != index || delegate == nullptr) continue;
        switch (event.kind) {
            case SessionScript::Event::Kind::Failure: {
                Json::Value info(Json::objectValue);
                info[foundation::PlatformError::kLocalizedDescriptionKey] = event.message;
                running_.store(false);
                delegate->sessionDidFailWithError(*this, foundation::PlatformError(kARErrorDomain, event.code, info));
                break;
            }
            case SessionScript::Event::Kind::Interruption:
                delegate->sessionWasInterrupted(*this);
                break;
            case SessionScript::Event::Kind::InterruptionEnded:
                delegate->sessionInterruptionEnded(*this);
                break;
        }
    }
    return true;
}

int ARSession::stepRunningSessions() {
    std::vector<ARSession*> sessions;
    Registry& r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    sessions = r.sessions;
    int stepped = 0;
    // The registry stays locked so no session goes away while it is stepped; a delegate must
    // not make or destroy a session.
    for (ARSession* session : sessions) stepped += session->step() ? 1 : 0;
    return stepped;
}

}  // namespace norvaso::worldtracking
