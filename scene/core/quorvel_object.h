#pragma once

#include <cstdint>
#include <string>

namespace norvaso::sdk_core {

class BaseQuorvelInterface;

// Base of every scene object the world's script names by id. The engine's registry holds it
// under that id; the interface that created it is its owner and the only one that deletes it.
class QuorvelObject {
public:
    // Fixed per class; the engine relies on Model (pause first) and VideoDrawable (resumed one
    // frame late).
    enum Type : int32_t {
        PropertyAnimation = 1,
        AnimationGroup = 2,
        ActionRange = 3,
        Audio = 4,
        Circle = 5,
        GeoLocation = 6,
        GeoObject = 7,
        ImageResource = 8,
        ImageDrawable = 9,
        Label = 10,
        ImageTrackable = 11,
        Tracker = 12,
        TargetCollectionResource = 13,
        CloudRecognitionService = 14,
        InternalLocation = 15,
        AnimatedImageDrawable = 16,
        HtmlDrawable = 17,
        RelativeLocation = 18,
        Model = 19,
        ModelAnimation = 20,
        VideoDrawable = 21,
        PositionableInternal = 22,
        InstantTrackable = 23,
        ObjectTrackable = 24,
    };

    explicit QuorvelObject(Type type) : type_(type) {}
    virtual ~QuorvelObject() = default;
    QuorvelObject(const QuorvelObject&) = delete;
    QuorvelObject& operator=(const QuorvelObject&) = delete;

    // Called on every registered object by the engine's pause and resume (models paused first,
    // videos resumed by the next frame).
    virtual void pause() {}
    virtual void resume() {}
    // The object's fields for the debug view.
    virtual std::string printObject() { return "unimplemented"; }
    // Every registered object, `object` itself included, hears of a destruction just before it
    // happens; one that holds `object` drops it here.
    virtual void objectDestroyed(const QuorvelObject* /*object*/) {}
    virtual void updateMirrorFlag(bool /*mirrored*/) {}

    int64_t getId() const { return id_; }
    // Set by the engine's registerObject only.
    void setId(int64_t id) { id_ = id; }
    Type getType() const { return type_; }
    BaseQuorvelInterface* getOwnerInterface() const { return ownerInterface_; }
    void setOwnerInterface(BaseQuorvelInterface* owner) { ownerInterface_ = owner; }

private:
    int64_t id_ = -1;
    Type type_;
    BaseQuorvelInterface* ownerInterface_ = nullptr;
};

}  // namespace norvaso::sdk_core
