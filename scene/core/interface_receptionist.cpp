#include "scene/core/interface_receptionist.h"

#include <algorithm>
#include <string_view>

#include "scene/core/quorvel_engine.h"
#include "sdk/foundation/json_reading.h"
#include "sdk/foundation/logger.h"

namespace norvaso::sdk_core {
namespace {

const char kDefaultKey[] = "defaultInterfaceFromExecuteInterfaceMethodCall";
const char kIsKey[] = "is";
constexpr std::string_view kDestroyKey = "AR.i.contextInterface.destroy";

}  // namespace

InterfaceReceptionist::InterfaceReceptionist(QuorvelEngine& engine,
                                             const sdk::TrackerManager* trackerManager,
                                             const InterfaceCreationTable& creationTable)
    : engine_(engine) {
    methods_.max_load_factor(1.0f);
    runtimeInterfaces_.max_load_factor(1.0f);
    // The strict reading: no comments, the root an object or an array, nothing dropped and no
    // numeric keys, no trailing commas, and nothing but white space after the root (a comment
    // there is a comment too). Repeated keys (the last wins) stay as that mode leaves them.
    reader_["collectComments"] = false;
    reader_["allowComments"] = false;
    reader_["strictRoot"] = true;
    reader_["allowDroppedNullPlaceholders"] = false;
    reader_["allowNumericKeys"] = false;
    reader_["allowSingleQuotes"] = false;
    reader_["failIfExtra"] = true;
    reader_["rejectDupKeys"] = false;
    reader_["allowSpecialFloats"] = false;
    reader_["allowTrailingCommas"] = false;
    reader_["skipBom"] = false;
    parser_.reset(reader_.newCharReader());
    for (const InterfaceCreationRow& row : creationTable) {
        std::unique_ptr<BaseQuorvelInterface> interface = row.create(engine, trackerManager);
        if (!interface) {
            continue;
        }
        runtimeInterfaces_[row.shortName] = interface.get();
        interface->registerInterfaceMethods(methods_);
        interfaces_.push_back(std::move(interface));
    }
    openForInterfaceRequests();
}

InterfaceReceptionist::~InterfaceReceptionist() {
    for (auto& entry : methods_) {
        delete entry.second;
    }
    methods_.clear();
    runtimeInterfaces_.clear();
    for (auto& interface : interfaces_) {
        interface.reset();
    }
}

JsonString InterfaceReceptionist::processInterfaceRequest(const std::string& text) {
    std::lock_guard<std::recursive_mutex> lock(requestMutex_);
    if (text.empty()) {
        return JsonString();
    }
    Json::Value root;
    if (!common_code::parseJsonIgnoringLocale(*parser_, text, root)) {
        return JsonString();
    }
    if (root.isArray()) {
        JsonString reply;
        // Each element is charged its share of the text, should it be queued.
        const size_t share = text.size() / std::max<Json::Value::ArrayIndex>(root.size(), 1) + 1;
        for (Json::Value::ArrayIndex i = 0; i < root.size(); ++i) {
            reply = handle(std::move(root[i]), share);
        }
        return reply;
    }
    if (!root.isObject()) {
        return JsonString();
    }
    return handle(std::move(root), text.size());
}

// Each request is a copy of the parsed text's element: moved, as the parse is this call's own.
JsonString InterfaceReceptionist::handle(Json::Value&& request, size_t textBytes) {
    bool queued = false;
    bool full = false;
    {
        std::lock_guard<std::mutex> lock(handlerMutex_);
        if (!open_) {
            queued = true;
            full = suppress(std::move(request), textBytes);
        }
    }
    if (!queued) {
        return executeInterfaceMethodCall(std::move(request));
    }
    if (full) {
        logQueueFull();
    }
    return JsonString();
}

JsonString InterfaceReceptionist::executeInterfaceMethodCall(Json::Value request) {
    std::string_view key = kDefaultKey;
    const Json::Value* is = request.isObject() ? request.find(kIsKey, kIsKey + 2) : nullptr;
    const char* begin = nullptr;
    const char* end = nullptr;
    if (is != nullptr && is->isString() && is->getString(&begin, &end)) {
        key = std::string_view(begin, static_cast<size_t>(end - begin));
    } else if (is != nullptr) {
        // Other values read as the JSON library's text of them: a number or a boolean names no
        // key, and neither does null (empty text) or a container.
        return JsonString();
    }
    const auto found = methods_.find(key);
    if (found == methods_.end()) {
        return JsonString();
    }
    // Destroys in a row let the engine keep what it knows of who holds what between them;
    // anything else may hand out references.
    if (key != kDestroyKey) {
        engine_.noteHoldingsMayChange();
    }
    try {
        return (*found->second)(request);
    } catch (const Json::Exception& e) {
        // Handlers read their arguments through readers that do not throw; one that still
        // does costs only its own request.
        common_code::Logger::log(common_code::LoggerLevelWarning, common_code::category::JS,
                                 "request %.*s failed: %s", static_cast<int>(key.size()),
                                 key.data(), e.what());
        return JsonString();
    }
}

JsonString InterfaceReceptionist::suppressInterfaceMethodCall(Json::Value request,
                                                              size_t textBytes) {
    bool full = false;
    {
        std::lock_guard<std::mutex> lock(handlerMutex_);
        if (request.isArray()) {
            const size_t share = textBytes / std::max<Json::Value::ArrayIndex>(request.size(), 1);
            for (Json::Value::ArrayIndex i = 0; i < request.size(); ++i) {
                full = suppress(Json::Value(request[i]), share) || full;
            }
        } else {
            full = suppress(std::move(request), textBytes);
        }
    }
    if (full) {
        logQueueFull();
    }
    return JsonString();
}

bool InterfaceReceptionist::suppress(Json::Value&& request, size_t textBytes) {
    // A synchronous request was answered (empty) already and never runs: nothing to keep.
    if (readString(request, "callType") == "sync") {
        return false;
    }
    const SceneBudgetSettings budgets = engine_.getBudgets().settings();
    if (suppressed_.size() >= budgets.maxQueuedRequests ||
        suppressedBytes_ + textBytes > budgets.maxQueuedRequestBytes) {
        // Said once per closing.
        const bool first = !suppressedFull_;
        suppressedFull_ = true;
        return first;
    }
    suppressedBytes_ += textBytes;
    suppressed_.push_back(std::move(request));
    return false;
}

void InterfaceReceptionist::logQueueFull() {
    // Outside the open-state lock: a log writer may call out.
    const SceneBudgetSettings budgets = engine_.getBudgets().settings();
    common_code::Logger::log(
        common_code::LoggerLevelWarning, common_code::category::JS,
        "requests sent while paused pass the limit of %llu requests or %llu bytes: later ones "
        "are dropped until the world resumes",
        static_cast<unsigned long long>(budgets.maxQueuedRequests),
        static_cast<unsigned long long>(budgets.maxQueuedRequestBytes));
}

size_t InterfaceReceptionist::suppressedCount() {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    return suppressed_.size();
}

void InterfaceReceptionist::closeForInterfaceRequests() {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    open_ = false;
}

void InterfaceReceptionist::openForInterfaceRequests() {
    // The queued requests run without the open-state lock: their handlers call out to the
    // platform, which gives up the engine lock meanwhile, and a thread that then takes the
    // engine lock and closes (or a request the platform makes) must not wait for this one.
    // Requests that arrive while the queue runs are queued behind it and run before opening.
    std::unique_lock<std::mutex> lock(handlerMutex_);
    while (!suppressed_.empty()) {
        std::vector<Json::Value> queued;
        queued.swap(suppressed_);
        suppressedBytes_ = 0;
        lock.unlock();
        // Requests a page batches carry no call type, so only those that were answered already
        // (the synchronous ones) are dropped: everything else is what a world built while paused.
        for (Json::Value& request : queued) {
            if (readString(request, "callType") != "sync") {
                executeInterfaceMethodCall(std::move(request));
            }
        }
        lock.lock();
    }
    suppressedBytes_ = 0;
    suppressedFull_ = false;
    open_ = true;
}

void InterfaceReceptionist::registerRuntimeInterface(const std::string& name,
                                                     BaseQuorvelInterface* interface) {
    if (interface == nullptr) {
        return;
    }
    runtimeInterfaces_[name] = interface;
    interface->registerInterfaceMethods(methods_);
}

BaseQuorvelInterface* InterfaceReceptionist::getRuntimeInterface(const std::string& name) const {
    const auto found = runtimeInterfaces_.find(name);
    return found == runtimeInterfaces_.end() ? nullptr : found->second;
}

bool InterfaceReceptionist::isOpen() {
    std::lock_guard<std::mutex> lock(handlerMutex_);
    return open_;
}

}  // namespace norvaso::sdk_core
