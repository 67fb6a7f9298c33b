#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <json/value.h>

#include "scene/animation_geo/animation/property_animation.h"
#include "scene/core/base_quorvel_interface.h"

namespace norvaso::sdk_core {

// "propertyAnimationInterface": builds property animations on the world's drawables and
// locations. The target's kind picks the table of property names it accepts.
//
// Kinds with animatable properties, by object type: circles (5), labels (10), image and animated
// image drawables (9, 16), and HTML drawables (17), video drawables (21) and models (19) through
// their flat-drawable and drawable bases, whose size setters they override. Geo
// locations (6) and relative locations (18) get their creators with their classes; until then
// their requests answer -1 like those of any target without animatable properties.
class PropertyAnimationInterface : public QuorvelInterfaceObject<PropertyAnimation> {
public:
    explicit PropertyAnimationInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override { return debugListing("PropertyAnimation", objects_); }
    void deleteObject(QuorvelObject* object) override;

    // The new animation's id, or -1 when none was made (nothing is left behind then).
    long createPropertyAnimation(const Json::Value& request);

    // The curve a JSON curve text names, or null.
    static std::unique_ptr<EasingCurve> getEasingCurveFromJson(const std::string& text);
    // The first element of a strict JSON array when it is a number; false (out unchanged)
    // otherwise, also for an empty array.
    static bool getValueFloat(const std::string& text, float& out);
    static bool getValueDouble(const std::string& text, double& out);

    // The animation of `property` of the target, or null when the target's kind has no such
    // property or `endText` gives no value. `startText` without a value starts from the current
    // value at each start. The curve is the animation's once it is made (it stays the
    // caller's otherwise). createAnimation picks the creator by the target's object type; each
    // creator tries its own names, then hands over to the next table (a model's and the flat
    // drawables' to the drawable table).
    static PropertyAnimation* createAnimation(QuorvelObject* target, const std::string& property,
                                              const std::string& startText,
                                              const std::string& endText, int64_t duration,
                                              std::unique_ptr<EasingCurve>& curve);
    static PropertyAnimation* createCirclePropertyAnimation(QuorvelObject* target, const std::string& property,
        const std::string& startText, const std::string& endText, int64_t duration,
        std::unique_ptr<EasingCurve>& curve);
    static PropertyAnimation* createImageDrawableAnimation(QuorvelObject* target, const std::string& property,
        const std::string& startText, const std::string& endText, int64_t duration,
        std::unique_ptr<EasingCurve>& curve);
    static PropertyAnimation* createLabelPropertyAnimation(QuorvelObject* target, const std::string& property,
        const std::string& startText, const std::string& endText, int64_t duration,
        std::unique_ptr<EasingCurve>& curve);
    static PropertyAnimation* createHtmlDrawableAnimation(QuorvelObject* target, const std::string& property,
        const std::string& startText, const std::string& endText, int64_t duration,
        std::unique_ptr<EasingCurve>& curve);
    static PropertyAnimation* createVideoDrawableAnimation(QuorvelObject* target, const std::string& property,
        const std::string& startText, const std::string& endText, int64_t duration,
        std::unique_ptr<EasingCurve>& curve);
    static PropertyAnimation* createDrawable2dAnimation(QuorvelObject* target, const std::string& property,
        const std::string& startText, const std::string& endText, int64_t duration,
        std::unique_ptr<EasingCurve>& curve);
    static PropertyAnimation* createDrawableAnimation(QuorvelObject* target, const std::string& property,
        const std::string& startText, const std::string& endText, int64_t duration,
        std::unique_ptr<EasingCurve>& curve);
    static PropertyAnimation* createModelAnimation(QuorvelObject* target, const std::string& property,
        const std::string& startText, const std::string& endText, int64_t duration,
        std::unique_ptr<EasingCurve>& curve);
    static PropertyAnimation* createGeoLocationAnimation(QuorvelObject* target, const std::string& property,
        const std::string& startText, const std::string& endText, int64_t duration,
        std::unique_ptr<EasingCurve>& curve);
    static PropertyAnimation* createRelativeLocationAnimation(QuorvelObject* target, const std::string& property,
        const std::string& startText, const std::string& endText, int64_t duration,
        std::unique_ptr<EasingCurve>& curve);
};

}  // namespace norvaso::sdk_core
