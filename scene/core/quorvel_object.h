#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    // happens; one that holds `object` drops it here (and whatever held this object through
    // `object` lets go of it too, as `object` may outlive this one). A class that overrides it
    // lists in listHeldObjects what it drops here.
    virtual void objectDestroyed(const QuorvelObject* /*object*/) {}
    // For the world's end, when every object goes at once: appends every other scene object
    // whose objectDestroyed would make this one drop something (repeats, and objects no longer
    // registered, do no harm) and answers true; the engine then tells this object of those
    // alone, before anything goes, instead of telling it of every destruction. False: the
    // object cannot tell, and hears of every destruction as a single destroy tells it. The
    // base holds nothing.
    virtual bool listHeldObjects(std::vector<const QuorvelObject*>& /*held*/) const { return true; }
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
