#include "scene/media/html_drawable_interface.h"

#include <algorithm>
#include <memory>

#include <json/reader.h>

#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"
#include "scene/media/html_render_service.h"
#include "scene/media/media_uri.h"
#include "scene/objects/drawable_2d_interface.h"
#include "sdk/runtime/service_identifier.h"

namespace norvaso::sdk_core {
namespace {

// The content of "htmlOrUri": its "html" and "uri" members when they are texts.
struct HtmlOrUri {
    bool hasHtml = false;
    bool hasUri = false;
    std::string html;
    std::string uri;
};

bool parseHtmlOrUri(const std::string& text, HtmlOrUri& out) {
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors) ||
        !value.isObject()) {
        return false;
    }
    const Json::Value& html = value["html"];
    const Json::Value& uri = value["uri"];
    out.hasHtml = html.isString();
    out.hasUri = uri.isString();
    if (out.hasHtml) out.html = html.asString();
    if (out.hasUri) out.uri = uri.asString();
    return out.hasHtml || out.hasUri;
}

uint32_t clampViewport(int64_t value, int maximum) {
    return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, maximum));
}

}  // namespace

uint32_t HtmlDrawableInterface::checkViewportWidth(int64_t width) {
    return clampViewport(width, MaxViewportWidth);
}

uint32_t HtmlDrawableInterface::checkViewportHeight(int64_t height) {
    return clampViewport(height, MaxViewportHeight);
}

void HtmlDrawableInterface::loadContent(HtmlDrawable& drawable, const std::string* html,
                                        const std::string& uri) {
    const long id = static_cast<long>(drawable.getId());
    const CallbackInterface& callbacks = getEngine().getCallbackInterface();
    drawable.loaded = false;
    if (html != nullptr) {
        callbacks.CallCreateHtmlRendererWithHtml(id, *html, drawable.getViewportWidth(),
                                                 drawable.getViewportHeight(),
                                                 drawable.getBackgroundColor());
        return;
    }
    if (!mayPassMediaUri(getEngine(), uri)) {
        if (drawable.flags.onErrorTriggerActive) {
            callbacks.CallHtmlDrawable_onError(id);
        }
        return;
    }
    callbacks.CallCreateHtmlRendererWithUri(id, uri, drawable.getViewportWidth(),
                                            drawable.getViewportHeight(),
                                            drawable.getBackgroundColor());
}

void HtmlDrawableInterface::createHtmlDrawable(const Json::Value& request) {
    HtmlOrUri content;
    if (!parseHtmlOrUri(readString(request, "htmlOrUri"), content)) {
        return;
    }
    Drawable2dInterface* flat = drawable2dInterfaceOf(getEngine());
    if (flat == nullptr) {
        return;
    }
    EngineLockGuard lock(getEngine());
    universal_sdk::ServiceManager& services = getEngine().getServiceManager();
    if (!services.isServiceRegistered(universal_sdk::ServiceIdentifier::HtmlRenderer)) {
        services.registerService(universal_sdk::ServiceIdentifier::HtmlRenderer);
    }
    const uint32_t viewportWidth = checkViewportWidth(readLong(request, "viewportWidth"));
    const uint32_t viewportHeight = checkViewportHeight(readLong(request, "viewportHeight"));
    const float width = readFloat(request, "width");
    HtmlDrawable::Flags flags;
    flags.onLoadedTriggerActive = readBool(request, "onLoadedTriggerActive");
    flags.onErrorTriggerActive = readBool(request, "onErrorTriggerActive");
    flags.clickThroughEnabled = readBool(request, "clickThroughEnabled");
    flags.allowDocumentLocationChanges = readBool(request, "allowDocumentLocationChanges");
    flags.onDocumentLocationChangedTriggerActive =
        readBool(request, "onDocumentLocationChangedTriggerActive");
    const std::string background = readString(request, "backgroundColor");
    QuorvelEngine& engine = getEngine();
    HtmlDrawable* drawable = flat->createDrawable<HtmlDrawable>(
        *this, request,
        [&](const Drawable2dCreateArguments& a, sdk_render_core::Core3DEngine& core) {
            return new HtmlDrawable(a.enabled, a.mirrored, a.zOrder, a.triggers, a.anchorPoint,
                                    a.opacity, viewportWidth, viewportHeight, width, flags,
                                    background, core, engine);
        });
    if (drawable == nullptr) {
        return;
    }
    addObject(drawable);
    loadContent(*drawable, content.hasHtml ? &content.html : nullptr, content.uri);
}

void HtmlDrawableInterface::setHtml(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (HtmlDrawable* drawable = get(request)) {
        const std::string html = readString(request, "html");
        loadContent(*drawable, &html, std::string());
    }
}

void HtmlDrawableInterface::setUri(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (HtmlDrawable* drawable = get(request)) {
        loadContent(*drawable, nullptr, readString(request, "uri"));
    }
}

void HtmlDrawableInterface::setViewportWidth(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (HtmlDrawable* drawable = get(request)) {
        const uint32_t width = checkViewportWidth(readLong(request, "viewportWidth"));
        if (width != drawable->getViewportWidth()) {
            drawable->setViewportWidth(width);
            getEngine().getCallbackInterface().CallSetHtmlViewportSize(
                static_cast<long>(drawable->getId()), width, drawable->getViewportHeight());
        }
    }
}

void HtmlDrawableInterface::setViewportHeight(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (HtmlDrawable* drawable = get(request)) {
        const uint32_t height = checkViewportHeight(readLong(request, "viewportHeight"));
        if (height != drawable->getViewportHeight()) {
            drawable->setViewportHeight(height);
            getEngine().getCallbackInterface().CallSetHtmlViewportSize(
                static_cast<long>(drawable->getId()), drawable->getViewportWidth(), height);
        }
    }
}

int HtmlDrawableInterface::getViewportWidth(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    HtmlDrawable* drawable = get(request);
    return drawable != nullptr ? static_cast<int>(drawable->getViewportWidth()) : -1;
}

int HtmlDrawableInterface::getViewportHeight(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    HtmlDrawable* drawable = get(request);
    return drawable != nullptr ? static_cast<int>(drawable->getViewportHeight()) : -1;
}

void HtmlDrawableInterface::setOnLoadedTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (HtmlDrawable* drawable = get(request)) {
        drawable->flags.onLoadedTriggerActive = readBool(request, "onLoadedTriggerActive");
    }
}

void HtmlDrawableInterface::setOnErrorTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (HtmlDrawable* drawable = get(request)) {
        drawable->flags.onErrorTriggerActive = readBool(request, "onErrorTriggerActive");
    }
}

void HtmlDrawableInterface::setWidth(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (HtmlDrawable* drawable = get(request)) {
        drawable->setWidth(readFloat(request, "width"));
    }
}

float HtmlDrawableInterface::getWidth(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    HtmlDrawable* drawable = get(request);
    return drawable != nullptr ? drawable->getWidth() : -1.0f;
}

void HtmlDrawableInterface::setClickThroughEnabled(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (HtmlDrawable* drawable = get(request)) {
        drawable->flags.clickThroughEnabled = readBool(request, "clickThroughEnabled");
    }
}

void HtmlDrawableInterface::setAllowDocumentLocationChanges(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (HtmlDrawable* drawable = get(request)) {
        drawable->flags.allowDocumentLocationChanges =
            readBool(request, "allowDocumentLocationChanges");
    }
}

void HtmlDrawableInterface::evalJavaScript(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (HtmlDrawable* drawable = get(request)) {
        getEngine().getCallbackInterface().CallHtmlDrawable_evaluateJsOnHtmlRenderer(
            static_cast<long>(drawable->getId()), readString(request, "js"));
    }
}

void HtmlDrawableInterface::setOnDocumentLocationChangedTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (HtmlDrawable* drawable = get(request)) {
        drawable->flags.onDocumentLocationChangedTriggerActive =
            readBool(request, "onDocumentLocationChangedTriggerActive");
    }
}

void HtmlDrawableInterface::setBackgroundColor(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (HtmlDrawable* drawable = get(request)) {
        const std::string color = readString(request, "backgroundColor");
        if (color != drawable->getBackgroundColor()) {
            drawable->setBackgroundColor(color);
            getEngine().getCallbackInterface().CallHtmlRendererSetBackgroundColor(
                static_cast<long>(drawable->getId()), color);
        }
    }
}

void HtmlDrawableInterface::updateHtmlDrawableTexture(long id, const unsigned char* bytes,
                                                      unsigned long length) {
    EngineLockGuard lock(getEngine());
    if (HtmlDrawable* drawable = get(id)) {
        drawable->updateTextureData(bytes, length);
    }
}

void HtmlDrawableInterface::finishedLoading(long id) {
    EngineLockGuard lock(getEngine());
    if (HtmlDrawable* drawable = get(id)) {
        const bool wasLoaded = drawable->loaded;
        drawable->loaded = true;
        if (!wasLoaded && drawable->flags.onLoadedTriggerActive) {
            getEngine().getCallbackInterface().CallHtmlDrawable_onLoaded(id);
        }
    }
}

void HtmlDrawableInterface::errorLoadingHtml(long id, const std::string& /*message*/) {
    EngineLockGuard lock(getEngine());
    if (HtmlDrawable* drawable = get(id)) {
        if (drawable->flags.onErrorTriggerActive) {
            getEngine().getCallbackInterface().CallHtmlDrawable_onError(id);
        }
    }
}

bool HtmlDrawableInterface::onDocumentLocationChange(long id, const std::string& url) {
    EngineLockGuard lock(getEngine());
    HtmlDrawable* drawable = get(id);
    if (drawable == nullptr) {
        return false;
    }
    // A page may go on only to addresses a world may name itself: else a page from anywhere
    // could open a local file in its renderer and read it from script.
    const bool allowed = drawable->flags.allowDocumentLocationChanges &&
                         mayPassMediaUri(getEngine(), url);
    if (drawable->flags.onDocumentLocationChangedTriggerActive) {
        getEngine().getCallbackInterface().CallHtmlDrawable_onDocumentLocationChanged(id, url);
    }
    return allowed;
}

void HtmlDrawableInterface::registerInterfaceMethods(MethodTable& table) {
    using H = HtmlDrawableInterface;
    const std::string prefix = "AR.i.htmlDrawableInterface.";
    registerMethod(table, prefix + "createHtmlDrawable", &H::createHtmlDrawable);
    registerMethod(table, prefix + "setHtml", &H::setHtml);
    registerMethod(table, prefix + "setUri", &H::setUri);
    registerMethod(table, prefix + "setViewportWidth", &H::setViewportWidth);
    registerMethod(table, prefix + "setViewportHeight", &H::setViewportHeight);
    registerMethod(table, prefix + "getViewportWidth", &H::getViewportWidth);
    registerMethod(table, prefix + "getViewportHeight", &H::getViewportHeight);
    registerMethod(table, prefix + "setOnLoadedTriggerActive", &H::setOnLoadedTriggerActive);
    registerMethod(table, prefix + "setOnErrorTriggerActive", &H::setOnErrorTriggerActive);
    registerMethod(table, prefix + "setWidth", &H::setWidth);
    registerMethod(table, prefix + "getWidth", &H::getWidth);
    registerMethod(table, prefix + "setClickThroughEnabled", &H::setClickThroughEnabled);
    registerMethod(table, prefix + "setAllowDocumentLocationChanges",
                   &H::setAllowDocumentLocationChanges);
    registerMethod(table, prefix + "evalJavaScript", &H::evalJavaScript);
    registerMethod(table, prefix + "setOnDocumentLocationChangedTriggerActive",
                   &H::setOnDocumentLocationChangedTriggerActive);
    registerMethod(table, prefix + "setBackgroundColor", &H::setBackgroundColor);
}

std::string HtmlDrawableInterface::getSnapshot() { return debugListing("HtmlDrawable", objects_); }

void HtmlDrawableInterface::deleteObject(QuorvelObject* object) {
    EngineLockGuard lock(getEngine());
    if (object == nullptr) {
        return;
    }
    const long id = static_cast<long>(object->getId());
    forget(object);
    getEngine().getCallbackInterface().CallDestroyHtmlRenderer(id);
    // A request served during the call may have destroyed the drawable already.
    if (getEngine().getObject(id) != object) {
        return;
    }
    if (Drawable2dInterface* flat = drawable2dInterfaceOf(getEngine())) {
        flat->deleteObject(object);
    } else {
        getEngine().deleteObject(object);
    }
}

}  // namespace norvaso::sdk_core
