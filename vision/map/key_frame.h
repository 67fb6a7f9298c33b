#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "vision/base/image.h"
#include "vision/base/level.h"
#include "vision/base/s_compare.h"
#include "vision/base/serializable.h"
#include "vision/base/shared_wrapper.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/map/indexable.h"
#include "vision/map/key_frame_data.h"

namespace ostrel {

// One camera frame made ready for the vision engine, as a small handle: an index and a shared
// pointer to its data record (KeyFrameData). Copies share the record, so a pose set through one
// copy is seen through all of them; the record dies with the last handle. Everything that looks
// at a picture takes key frames by value.
//
// Indices: KeyFrame() and KeyFrame(nullptr) take the next index of the process
// (Indexable<KeyFrame>::_counter, atomically, from any thread); copies keep theirs; loading
// replaces the index by the stored one and raises the counter past it.
//
// Every operation that touches the record is a caller error on a placeholder (KeyFrame(nullptr))
// until a record is assigned or loaded into it. Level indices are not checked either.
//
// Ordered maps and sets of key frames order them by the address of their record (operator<),
// so two handles are one key exactly when they share the record; all placeholders are one key.
// The sorted sets of the mapping side (s_set) order them by index.
//
// Stored form: "frameIndex" (int32) and "frameData" (a handle to the record: the record's stored
// form the first time the record is met in a pass, an empty composite after that). Both are
// required on reading; composite reading throws std::out_of_range when one is missing, before
// anything changes.
class KeyFrame : public Indexable<KeyFrame>, public SharedWrapper<KeyFrameData>, public Serializable {
public:
    // A new index and a new record with the defaults of KeyFrameData.
    KeyFrame();
    // A new index and no record: a placeholder.
    explicit KeyFrame(std::nullptr_t);
    ~KeyFrame() override;
    KeyFrame(const KeyFrame&);
    KeyFrame& operator=(const KeyFrame&);

    // Copies the contents of other's record into this handle's record (KeyFrameData's copy
    // assignment). Both handles keep their own index and record.
    KeyFrame& operator<<(const KeyFrame& other);
    // Streamed reading (record << stream) stays available beside the copy above.
    using Serializable::operator<<;

    Level& getLevel(int i) const;
    Level& getColorInvariantLevel(int i) const;
    // The two gradient images of level i.
    std::pair<Layer<short>, Layer<short>>& getGradientLevel(int i) const;

    void setCamFromWorld(const TooN::SE3<float>& pose);
    const TooN::SE3<float>& getCamFromWorld() const;
    // Sets the platform's pose and marks it valid; only a new record is without one again.
    void setExternalPose(const TooN::SE3<float>& pose);
    const TooN::SE3<float>& getExternalPose() const;
    bool hasExternalPose() const;
    void setInitialTargetOrientation(const TooN::SE3<float>& orientation);
    const TooN::SE3<float>& getInitialTargetOrientation() const;
    void setCameraModel(const CameraModel_<float>& camera);
    void setFixed(bool fixed);
    bool isFixed() const;
    double getSceneDepthMean() const;
    double getSceneDepthSigma() const;

    // Multiplies the translation of camFromWorld by s; the rotation stays.
    void applyScale(double s);
    // Moves the world frame by T (old world to new world): camFromWorld becomes camFromWorld
    // composed with the inverse of T, R' = R R_T^T and t' = t - R (R_T^T t_T), in single
    // precision.
    void applyTransformation(const TooN::SE3<float>& T);
    // Exactly four levels (defaults appended or extra ones dropped), level 0 made from nothing
    // (subsampling None) and levels 1 to 3 by halving; level 0's image then shares img's pixels
    // and geometry. The other images and every scale factor are left as they were.
    void setKfLevelsWithLevel0ImgOnly(const Image<unsigned char>& img);
    // The same four levels and subsamplings, without touching any image.
    void setKfLevelsWithoutImg();

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;
};

// Orders by the address of the shared record, compared unsigned.
inline bool operator<(const KeyFrame& a, const KeyFrame& b) {
    return reinterpret_cast<std::uintptr_t>(a.get()) < reinterpret_cast<std::uintptr_t>(b.get());
}
// Whether the two handles share one record.
inline bool operator==(const KeyFrame& a, const KeyFrame& b) { return a.get() == b.get(); }

// The index order of the mapping side's sorted sets.
template <>
struct s_compare<KeyFrame> {
    bool operator()(const KeyFrame& a, const KeyFrame& b) const { return a.index < b.index; }
};

}  // namespace ostrel
