#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "sdk/foundation/value_types.h"
#include "vision/base/image.h"
#include "vision/base/layer_views.h"
#include "vision/base/level.h"
#include "vision/base/s_compare.h"
#include "vision/base/serializable.h"
#include "vision/base/shared_wrapper.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/map/indexable.h"
#include "vision/map/key_frame_data.h"

namespace ostrel {

class MapPoint;
class Measurement;
class TrackingPoint;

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
// Ordered maps and sets of key frames order them by index, then record (operator<), so two
// handles are one key exactly when they share the record (copies share the index as well); all
// placeholders are one key. The sorted sets of the mapping side (s_set) order them by index only.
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
    // A handle of the same index with a record of its own, copied from this one (KeyFrameData's
    // copy construction: values copied, image pixels shared). A placeholder gives a placeholder.
    KeyFrame detachedCopy() const;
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

    // --- Pyramid and features. The compute engine does the image work on the caller's thread;
    // its failures are not reported (points and descriptors stay as it left them). A level 0
    // without pixels (width 0) makes the builders below return without any change.

    // Every level above 0 made by `subSampling` (Half, or two thirds for any other value) from
    // level 0's image; the number of levels stays.
    void preparePyramid(SubSampling subSampling);
    // The same for the colour-invariant pyramid, whose level 0 the caller fills first.
    void prepareColorInvariantPyramid(SubSampling subSampling);
    // ORB points and descriptors of a four-level pyramid (levels 1 to 3 by `subSampling`), then
    // the row-sorted feature points and the row table (fillLUT). Suppression radii are
    // nonMaxRadius on levels 0 and 1 and half of it (truncated) on levels 2 and 3;
    // `fastThresholds` (four) are adapted in place from frame to frame. A `regionAreaRatio` of
    // 0.25 or more (the region then must be given) detects on level 0 scaled down by 3 (above
    // 1280 x 960), by 2 (above 640 x 480) or not at all, with the region scaled alike and
    // without the mask, and gives the points back in full-size pixels; that path scales
    // through the image library, whose initialisation the caller holds.
    void calculateDescriptorsWithPyramid(bool thresholdRangeFlag, int nonMaxRadius, int maxFeatures, bool binaryMask,
                                         std::vector<int>& fastThresholds, SubSampling subSampling,
                                         const norvaso::sdk::Rectangle<int>* region,
                                         ScaledSubImage<unsigned char>* mask, bool roundingVariant,
                                         double regionAreaRatio);
    // ORB points and descriptors with the gradient pair of every (halving) level, then fillLUT.
    void computeHybrid(int nonMaxRadius, int maxFeatures, const norvaso::sdk::Rectangle<int>* region,
                       ScaledSubImage<unsigned char>* mask);
    // Rebuilds featurePoints from the interest points and descriptor rows, sorted by y then x,
    // and the row table over `rows` image rows (none when rows <= 0).
    void fillLUT(int rows);
    // Appends the Scharr gradient pair of every level to gradientLevels (not emptied first).
    void computeGradientImage();
    // The row table over `points` (sorted by row) for the height of level 0: per row r, the
    // index of the first point whose y is not below r. Empty when level 0 has no rows. The
    // second form reuses `table`'s storage.
    std::vector<std::int32_t> getLookUpTableForFilteredPoints(
        const std::vector<std::shared_ptr<FeaturePoint>>& points) const;
    void getLookUpTableForFilteredPoints(const std::vector<std::shared_ptr<FeaturePoint>>& points,
                                         std::vector<std::int32_t>& table) const;
    // The feature points (in row order, shared) whose mask value at their truncated position
    // is inside 32 .. 223 (`inner` true) or outside it (`inner` false); every point when the
    // mask's size differs from level 0's. The second form reuses `points`' storage.
    std::vector<std::shared_ptr<FeaturePoint>> getFeaturePointsFiltered(const ScaledSubImage<unsigned char>& mask,
                                                                        bool inner) const;
    void getFeaturePointsFiltered(const ScaledSubImage<unsigned char>& mask, bool inner,
                                  std::vector<std::shared_ptr<FeaturePoint>>& points) const;
    // Scene depth from the measurements of this key frame (same index) among `measurements`:
    // mean, standard deviation and median of the map points' depths in this camera. Without
    // any of this key frame's measurements the mean and sigma become 0 and the median stays;
    // an empty vector changes nothing.
    void refreshSceneDepth(const std::vector<std::tuple<KeyFrame, MapPoint, Measurement>>& measurements);
    // Mean and sigma from sums over `count` depths; a count below 1 leaves both as they are,
    // and a negative variance (rounding) counts as 0.
    void updateSceneDepth(double sum, double sumOfSquares, int count);
    // The median ratio of measured depth (depthImage at the inliers' found positions, scaled
    // down by imageScaleFactors x, with the right, lower and lower-right neighbours as
    // fallbacks for a sample that is not positive) to the points' distance from the camera.
    // Samples outside the depth image are skipped. 1.0 without depth, points or samples.
    float calculateScaleFactorRGBD(const std::vector<TrackingPoint*>& points) const;

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members,
                         SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members,
                           SerializerCache& cache) override;
};

// Placeholders (no record) first, all of them one key; then by index, then by the address of
// the record (compared unsigned), which only parts handles of one index that hold different
// records (a detached copy and its original). The index leads so that the maps and sets of a
// map iterate the same way in every run: record addresses change with the heap, and with the
// order the results of matching and adjustment would.
inline bool operator<(const KeyFrame& a, const KeyFrame& b) {
    if (b.get() == nullptr) return false;
    if (a.get() == nullptr) return true;
    if (a.index != b.index) return a.index < b.index;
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
