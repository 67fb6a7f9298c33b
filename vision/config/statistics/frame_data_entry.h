#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/deserializer_channel.h"
#include "vision/base/serializable.h"
#include "vision/base/variant.h"
#include "vision/config/statistics/recognition_stats.h"
#include "vision/config/statistics/target_stats_kinds.h"

namespace ostrel::stats {

// The statistics of one pass: the records that the trackers, initialisers and the recognizer
// wrote. Writing stores the two series and the four record lists; reading, from a composite or a
// stream, replaces only the four lists.
class FrameDataEntry : public Serializable {
public:
    // Kept for the engine's tracker mask; nothing uses it.
    struct TrackerMask {
        std::uint64_t value = 0;
        std::shared_ptr<void> data;
    };

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override;

    double curTimeStamp = 0;
    std::vector<double> timeStamp;
    double curTotalProcessingTime = 0;
    std::vector<double> totalProcessingTime;
    std::vector<TargetStats_3d> targets3d;         // SLAM trackers and initialisers of the pass
    std::vector<TargetStats_2d> targets2d;         // image-target trackers of the pass
    std::vector<TargetStats_Hybrid> targetsHybrid;  // object trackers of the pass
    std::vector<RecognitionStats> recoStats;       // results of the last recognition run
    // Processing image width over camera frame width; not stored.
    float frameScale = 1.0f;

    // The last status lines of the trackers and initialisers, and of the mappers; shared by every
    // container and written without a lock.
    static std::string _userMessage;
    static std::string _localizerMessage;
    static TrackerMask _trackerMask;
};

}  // namespace ostrel::stats
