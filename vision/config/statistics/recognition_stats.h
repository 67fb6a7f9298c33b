#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vision/base/deserializer_channel.h"
#include "vision/base/serializable.h"
#include "vision/base/variant.h"

namespace ostrel::stats {

// The statistics of one recognition result. Each statistic is a latest value, which the
// recognizer sets, and a series, which is what is stored; appending latest values to the series
// is the business of whoever holds the record. The stored form is the six series and
// "targetName", so latest values do not survive a write and read.
//
// Reading a composite takes the six series and "targetName"; streamed reading takes only the
// series (the name is read from a composite only).
class RecognitionStats : public Serializable {
public:
    RecognitionStats();

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override;
    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) const override;
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache& cache) override;

    double curRecoRunTime = 0;  // as the result reports it
    std::vector<double> recoRunTime;
    int curMatches = 0;
    std::vector<int> matches;
    double curInlierRatio;  // inliers per match; NaN until set
    std::vector<double> inlierRatio;
    double curMatchesRatio;  // matches per extracted feature; NaN until set
    std::vector<double> matchesRatio;
    int curValid = 0;  // 1 when the result was recognised or found
    std::vector<int> valid;
    std::vector<double> curPose;  // 7 values; NaN until set
    std::vector<std::vector<double>> pose;
    // The dataset id in decimal, "_", then the recognised target's or map's name.
    std::string targetName;
};

}  // namespace ostrel::stats
