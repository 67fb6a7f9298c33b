#include "app/quorvel_view_adapter.h"

#include <mutex>

using norvaso::foundation::PlatformError;

namespace {

std::mutex& serviceMutex() {
    static std::mutex mutex;
    return mutex;
}
NVQuorvelViewAdapter::ScreenshotService& serviceSlot() {
    static NVQuorvelViewAdapter::ScreenshotService service;
    return service;
}

}  // namespace

Json::Value NVErrorToJSON(const PlatformError& error) {
    Json::Value value(Json::objectValue);
    value["domain"] = error.domain();
    value["code"] = static_cast<Json::Int64>(error.code());
    value[PlatformError::kLocalizedDescriptionKey] = error.localizedDescription();
    return value;
}

PlatformError NVErrorFromJSON(const Json::Value& value) {
    if (!value.isObject()) {
        return PlatformError();
    }
    Json::Value info(Json::objectValue);
    const Json::Value& text = value[PlatformError::kLocalizedDescriptionKey];
    if (text.isString()) {
        info[PlatformError::kLocalizedDescriptionKey] = text;
    }
    const Json::Value& domain = value["domain"];
    const Json::Value& code = value["code"];
    return PlatformError(domain.isString() ? domain.asString() : std::string(),
                         code.isIntegral() ? static_cast<long>(code.asInt64()) : 0, info);
}

NVQuorvelFramework& NVQuorvelFramework::shared() {
    static NVQuorvelFramework framework = [] {
        NVQuorvelFramework made;
        made.makeView = [](norvaso::quartzcore::CGRect frame) -> std::shared_ptr<NVQuorvelViewPort> {
            return std::make_shared<NVQuorvelViewAdapter>(NVQuorvelView::create(frame));
        };
        made.isDeviceSupportedForRequiredFeatures = [](std::uint64_t features, std::optional<PlatformError>* error) {
            return NVQuorvelView::isDeviceSupportedForRequiredFeatures(features, error);
        };
        made.sdkVersion = [] { return NVQuorvelView::sdkVersion(); };
        made.buildInformationJSON = [] {
            const auto information = NVQuorvelView::SDKBuildInformation();
            return information ? information->toJSONString() : std::string("{}");
        };
        made.openApplicationSettings = [] {};
        return made;
    }();
    return framework;
}

void NVQuorvelViewAdapter::setScreenshotService(ScreenshotService service) {
    std::lock_guard<std::mutex> lock(serviceMutex());
    serviceSlot() = std::move(service);
}

NVQuorvelViewAdapter::NVQuorvelViewAdapter(std::shared_ptr<NVQuorvelView> view)
    : view_(std::move(view)), events_(std::make_shared<std::weak_ptr<NVQuorvelViewEvents>>()) {
    delegate_ = std::make_shared<NVQuorvelViewDelegate>();
    debugDelegate_ = std::make_shared<NVQuorvelViewDebugDelegate>();
    auto events = events_;
    delegate_->didFinishLoadQuorvelWorldNavigation = [events](NVQuorvelView&, const std::shared_ptr<NVNavigation>& n) {
        if (auto sink = events->lock()) sink->didFinishLoadQuorvelWorldNavigation(n);
    };
    delegate_->didFailToLoadQuorvelWorldNavigation =
        [events](NVQuorvelView&, const std::shared_ptr<NVNavigation>& n, const PlatformError& e) {
            if (auto sink = events->lock()) sink->didFailToLoadQuorvelWorldNavigation(n, e);
        };
    delegate_->invokedURL = [events](NVQuorvelView&, const std::string& url) {
        if (auto sink = events->lock()) sink->invokedURL(url);
    };
    delegate_->receivedJSONObject = [events](NVQuorvelView&, const Json::Value& object) {
        if (auto sink = events->lock()) sink->receivedJSONObject(object);
    };
    delegate_->didCaptureScreenWithContext = [events](NVQuorvelView&, const norvaso::ios::NVScreenshotContext& context) {
        // The report's values; a refusal of the photo library rides along under its own key.
        Json::Value values = context.values.isObject() ? context.values : Json::Value(Json::objectValue);
        if (context.saveError) values[kNVScreenshotSaveErrorKey] = NVErrorToJSON(*context.saveError);
        if (auto sink = events->lock()) sink->didCaptureScreenWithContext(values);
    };
    delegate_->didFailCaptureScreenWithError = [events](NVQuorvelView&, const PlatformError& e) {
        if (auto sink = events->lock()) sink->didFailCaptureScreenWithError(e);
    };
    delegate_->needsDeviceSensorCalibration = [events](NVQuorvelView&) {
        if (auto sink = events->lock()) sink->needsDeviceSensorCalibration();
    };
    delegate_->finishedDeviceSensorsCalibration = [events](NVQuorvelView&) {
        if (auto sink = events->lock()) sink->finishedDeviceSensorsCalibration();
    };
    delegate_->willPresentViewController = [](NVQuorvelView&, const auto&, const auto&) {};
    debugDelegate_->didEncounterInternalWarning = [events](NVQuorvelView&, const PlatformError& e) {
        if (auto sink = events->lock()) sink->didEncounterInternalWarning(e);
    };
    debugDelegate_->didEncounterInternalError = [events](NVQuorvelView&, const PlatformError& e) {
        if (auto sink = events->lock()) sink->didEncounterInternalError(e);
    };
    view_->delegate = delegate_;
    view_->debugDelegate = debugDelegate_;
}

NVQuorvelViewAdapter::~NVQuorvelViewAdapter() {
    view_->delegate.reset();
    view_->debugDelegate.reset();
}

void NVQuorvelViewAdapter::setEvents(std::weak_ptr<NVQuorvelViewEvents> events) { *events_ = std::move(events); }

void NVQuorvelViewAdapter::start(const ConfigurationHandler& configurationHandler, Completion completion) {
    view_->start(configurationHandler, std::move(completion));
}

void NVQuorvelViewAdapter::captureScreen(long captureMode, long saveMode, unsigned long saveOptions,
                                         const Json::Value& context) {
    auto sink = events_->lock();
    if (!sink) {
        return;
    }
    ScreenshotService service;
    {
        std::lock_guard<std::mutex> lock(serviceMutex());
        service = serviceSlot();
    }
    if (service) {
        service(*view_, captureMode, saveMode, saveOptions, context, sink);
        return;
    }
    norvaso::ios::NVScreenshotContext given;
    if (context.isObject()) given.values = context;
    view_->captureScreenWithMode(static_cast<unsigned>(captureMode), static_cast<unsigned>(saveMode),
                                 static_cast<unsigned>(saveOptions), context.isObject() ? &given : nullptr);
}
