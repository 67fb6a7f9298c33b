#pragma once

#include <string>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/media/html_drawable.h"

namespace norvaso::sdk_core {

// "htmlDrawableInterface": creates HTML drawables and changes their content, viewport, width,
// background and flags; the platform reports loading, errors, navigation and page bitmaps
// through the entry points at the end.
class HtmlDrawableInterface : public QuorvelInterfaceObject<HtmlDrawable> {
public:
    static constexpr int MaxViewportWidth = 1024;
    static constexpr int MaxViewportHeight = 1024;

    explicit HtmlDrawableInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override;
    void deleteObject(QuorvelObject* object) override;

    static uint32_t checkViewportWidth(int64_t width);
    static uint32_t checkViewportHeight(int64_t height);

    void createHtmlDrawable(const Json::Value& request);
    void setHtml(const Json::Value& request);
    void setUri(const Json::Value& request);
    void setViewportWidth(const Json::Value& request);
    void setViewportHeight(const Json::Value& request);
    int getViewportWidth(const Json::Value& request);
    int getViewportHeight(const Json::Value& request);
    void setOnLoadedTriggerActive(const Json::Value& request);
    void setOnErrorTriggerActive(const Json::Value& request);
    void setWidth(const Json::Value& request);
    float getWidth(const Json::Value& request);
    void setClickThroughEnabled(const Json::Value& request);
    void setAllowDocumentLocationChanges(const Json::Value& request);
    void evalJavaScript(const Json::Value& request);
    void setOnDocumentLocationChangedTriggerActive(const Json::Value& request);
    void setBackgroundColor(const Json::Value& request);

    // Entry points of the platform; an unknown id does nothing (answers false).
    void updateHtmlDrawableTexture(long id, const unsigned char* bytes, unsigned long length);
    void finishedLoading(long id);
    void errorLoadingHtml(long id, const std::string& message);
    // Whether the page may go to `url`.
    bool onDocumentLocationChange(long id, const std::string& url);

private:
    // Asks the platform to load the content into the drawable's renderer; a refused address
    // gives onError (when wanted) instead. Called with the lock held once; the drawable may be
    // gone afterwards.
    void loadContent(HtmlDrawable& drawable, const std::string* html, const std::string& uri);
};

}  // namespace norvaso::sdk_core
