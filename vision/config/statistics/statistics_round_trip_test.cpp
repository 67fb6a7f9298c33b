#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/temp_dir.h"
#include "vision/base/binary_input_stream.h"
#include "vision/base/binary_output_stream.h"
#include "vision/base/binary_stream_testing.h"
#include "vision/base/json_input_stream.h"
#include "vision/base/json_output_stream.h"
#include "vision/base/point2d.h"
#include "vision/base/zip_bin_input_stream.h"
#include "vision/base/zip_bin_output_stream.h"
#include "vision/config/statistics/internal_stats.h"
#include "vision/config/statistics/statistics_testing.h"

// Every record written through the binary, zip and JSON streams and read back into a record that
// held other values: the members the record reads back come out as written; the others keep the
// reader's values.

namespace ostrel {
namespace {

using testing::describe;
using testing::describeKeys;
using testing::storedForm;

// One stream form: writes `written` and reads it into `read`.
struct Form {
    const char* name;
    bool streamed;  // read member by member through wrapMember rather than from a composite
    std::function<void(const Serializable& written, Serializable& read, const std::string& scratch)> roundTrip;
};

const Form kForms[] = {
    {"binary", false,
     [](const Serializable& written, Serializable& read, const std::string&) {
         std::stringstream bytes;
         {
             BinaryOutputStream out(bytes);
             out << written;
         }
         BinaryInputStream in(bytes);
         in >> read;
         ASSERT_TRUE(in.good());
     }},
    {"binary events", true,
     [](const Serializable& written, Serializable& read, const std::string&) {
         std::stringstream bytes;
         {
             BinaryOutputStream out(bytes);
             out << written;
         }
         BinaryInputStream in(bytes);
         read << in;
         ASSERT_TRUE(in.good());
     }},
    {"zip", false,
     [](const Serializable& written, Serializable& read, const std::string& scratch) {
         {
             ZipBinOutputStream out(scratch);
             out << written;
             ASSERT_FALSE(out.hasFailed());
         }
         ZipBinInputStream in(scratch);
         in >> read;
         ASSERT_TRUE(in.good());
     }},
    {"json", false,
     [](const Serializable& written, Serializable& read, const std::string&) {
         std::stringstream text;
         {
             JsonOutputStream out(text);
             out << written;
         }
         JsonInputStream in(text);
         in >> read;
         ASSERT_TRUE(in.good());
     }},
};

// A record as it is written, the record it is read into, and the text of what reading restores.
struct Case {
    const char* name;
    std::function<std::unique_ptr<Serializable>()> written;
    std::function<std::unique_ptr<Serializable>()> reader;
    std::function<std::string(const Serializable&, bool streamed)> readBack;
    // Checks of the members that reading leaves to the reader.
    std::function<void(const Serializable&, bool streamed)> kept = [](const Serializable&, bool) {};
};

template <typename T>
std::function<std::unique_ptr<Serializable>()> make(std::function<T()> build) {
    return [build] { return std::make_unique<T>(build()); };
}

std::string everything(const Serializable& record, bool) { return describe(storedForm(record)); }

std::string targetReadBack(const stats::TargetStats& t) {
    return describeKeys(storedForm(t), {"idString", "uniqueID", "physHeight"});
}

std::string frameReadBack(const Serializable& record, bool streamed) {
    const auto& f = dynamic_cast<const stats::FrameDataEntry&>(record);
    std::string text;
    for (const auto& t : f.targets3d) text += "3d:" + targetReadBack(t);
    for (const auto& t : f.targets2d) text += "2d:" + targetReadBack(t);
    for (const auto& t : f.targetsHybrid) text += "hybrid:" + targetReadBack(t);
    for (const auto& r : f.recoStats) {
        text += "reco:" + describeKeys(storedForm(r), {"recoRunTime", "matches", "inlierRatio", "matchesRatio",
                                                       "valid", "pose"});
        if (!streamed) text += r.targetName;
    }
    return text;
}

std::vector<Case> cases() {
    std::vector<Case> all;
    all.push_back({"PointCloudEvolutionEntry", make<stats::PointCloudEvolutionEntry>(testing::filledPointCloudEntry),
                   make<stats::PointCloudEvolutionEntry>([] {
                       stats::PointCloudEvolutionEntry e;
                       e.keyFrameStats.assign(5, testing::filledKeyFrame(1));
                       e.planesStats.planes.assign(3, testing::filledPlane(2));
                       e.planesStats.cloudPoints = {9, 9, 9};
                       e.pointScales = {3, 3};
                       return e;
                   }),
                   everything,
                   [](const Serializable& record, bool) {
                       const auto& e = dynamic_cast<const stats::PointCloudEvolutionEntry&>(record);
                       EXPECT_EQ(e.planesStats.cloudPoints, (std::vector<float>{9, 9, 9}));
                       EXPECT_EQ(e.pointScales, (std::vector<float>{3, 3}));
                       EXPECT_TRUE(e.keyFrameStats[0].selected);
                   }});
    all.push_back({"PlanesStat", make<stats::PlanesStat>(testing::filledPlanes),
                   make<stats::PlanesStat>([] { return stats::PlanesStat(); }), everything});
    all.push_back({"Point_2d", make<stats::Point_2d>([] { return stats::Point_2d(-3.5f, 7.25f, 2); }),
                   make<stats::Point_2d>([] { return stats::Point_2d(1, 1, 1); }), everything});
    all.push_back({"Point2d_<double>", make<Point2d_<double>>([] { return Point2d_<double>(0.1, -1e300); }),
                   make<Point2d_<double>>([] { return Point2d_<double>(); }), everything});
    all.push_back({"RecognitionStats", make<stats::RecognitionStats>([] { return testing::filledRecognition("7_map"); }),
                   make<stats::RecognitionStats>([] {
                       stats::RecognitionStats r;
                       r.targetName = "old";
                       r.pose = {{1}, {2}, {3}};
                       return r;
                   }),
                   [](const Serializable& record, bool streamed) {
                       const auto& r = dynamic_cast<const stats::RecognitionStats&>(record);
                       return describeKeys(storedForm(r), {"recoRunTime", "matches", "inlierRatio", "matchesRatio",
                                                           "valid", "pose"}) +
                              (streamed ? "" : r.targetName);
                   },
                   [](const Serializable& record, bool streamed) {
                       const auto& r = dynamic_cast<const stats::RecognitionStats&>(record);
                       EXPECT_EQ(r.curMatches, 0);
                       if (streamed) {
                           EXPECT_EQ(r.targetName, "old");
                       }
                   }});
    all.push_back({"TargetStats_2d",
                   make<stats::TargetStats_2d>([] {
                       stats::TargetStats_2d t("poster", 4);
                       testing::fillCommon(t, "poster", 4);
                       t.fineTrackingGood = {true};
                       return t;
                   }),
                   make<stats::TargetStats_2d>([] {
                       stats::TargetStats_2d t;
                       t.valid = {9};
                       return t;
                   }),
                   [](const Serializable& record, bool) {
                       return targetReadBack(dynamic_cast<const stats::TargetStats&>(record));
                   },
                   [](const Serializable& record, bool) {
                       const auto& t = dynamic_cast<const stats::TargetStats_2d&>(record);
                       EXPECT_EQ(t.valid, std::vector<int>{9});
                       EXPECT_TRUE(t.fineTrackingGood.empty());
                   }});
    all.push_back({"FrameDataEntry", make<stats::FrameDataEntry>(testing::filledFrame),
                   make<stats::FrameDataEntry>([] {
                       stats::FrameDataEntry f;
                       f.timeStamp = {5};
                       f.targets2d.assign(3, stats::TargetStats_2d("old", 1));
                       f.recoStats.assign(2, testing::filledRecognition("old"));
                       return f;
                   }),
                   frameReadBack,
                   [](const Serializable& record, bool) {
                       const auto& f = dynamic_cast<const stats::FrameDataEntry&>(record);
                       EXPECT_EQ(f.timeStamp, std::vector<double>{5});
                       ASSERT_FALSE(f.targets3d.empty());
                       EXPECT_TRUE(f.targets3d[0].trackingQuality3d.empty());
                   }});
    all.push_back({"RefInfoEntry", make<stats::RefInfoEntry>([] { return testing::filledRefInfo("poster"); }),
                   make<stats::RefInfoEntry>([] {
                       stats::RefInfoEntry r("other");
                       r.refInfo_2d.points.assign(4, stats::Point_3d(1, 1, 1));
                       return r;
                   }),
                   everything});
    return all;
}

TEST(StatisticsRoundTripTest, EveryRecordComesBackThroughEveryStreamForm) {
    norvaso::testing::TempDir dir;
    const std::string scratch = (dir / "stats.zip").string();
    for (const Case& c : cases()) {
        const std::unique_ptr<Serializable> written = c.written();
        for (const Form& form : kForms) {
            const std::string context = std::string(c.name) + " through " + form.name;
            std::unique_ptr<Serializable> read = c.reader();
            form.roundTrip(*written, *read, scratch);
            EXPECT_TRUE(testing::sameDescription(c.readBack(*read, form.streamed),
                                                 c.readBack(*written, form.streamed)))
                << context;
            SCOPED_TRACE(context);
            c.kept(*read, form.streamed);
        }
    }
}

}  // namespace
}  // namespace ostrel
