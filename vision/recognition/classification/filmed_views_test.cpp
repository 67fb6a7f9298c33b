// Recognition of filmed real photographs seen by cameras whose field of view is not the one it
// assumes (testdata/recognition/make_filmed_views.py, made once per build): each scene's target is
// the first view of a film of the photograph, and later frames of the film are seen tilted,
// turned, near and far, blurred, under changing light and in the dark, over clutter, by cameras of
// 50 to 75 degrees while recognition assumes 60. Each dataset kind runs alone (one target per
// dataset for the run-time kinds, one collection of all four targets for the collections) and
// through the several-targets path (at most two results, every target in one dataset), which also
// sees views of two targets side by side. A result is right when it names a target of the view
// and puts every corner within 20 px of the truth; no result handed on may be anything else.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/base/free_image_for_the_run.h"
#include "vision/compute/engine/random_generator.h"
#include "vision/recognition/classification/hard_views_testing.h"
#include "vision/recognition/classification/made_scenes_testing.h"
#include "vision/recognition/classification/planar_fit.h"
#include "vision/recognition/classification/target_collection_testing.h"

namespace ostrel {
namespace {

using namespace hard_views;

struct FilmedView {
    std::string file;
    int fov = 60;
    std::map<std::string, std::array<std::array<float, 2>, 4>> targets;  // name: its corners
};

std::vector<FilmedView> readFilmedViews(const std::filesystem::path& dir) {
    std::vector<FilmedView> views;
    std::map<std::string, std::size_t> index;
    std::ifstream in(dir / "truth.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string file, target;
        std::array<std::array<float, 2>, 4> corners{};
        fields >> file >> target;
        for (auto& corner : corners) fields >> corner[0] >> corner[1];
        if (!fields) continue;
        if (!index.count(file)) {
            index[file] = views.size();
            FilmedView view;
            view.file = (dir / "views" / file).string();
            view.fov = std::atoi(file.substr(file.rfind("fov") + 3).c_str());
            views.push_back(view);
        }
        views[index[file]].targets[target] = corners;
    }
    return views;
}

std::filesystem::path filmedViewsFolder() {
    if (const char* given = std::getenv("NORVASO_FILMED_VIEWS")) return given;
    static const std::optional<std::filesystem::path> folder = norvaso::testing::sharedMaterial(
        "recognition_filmed_views",
        {norvaso::testing::testData("recognition/make_filmed_views.py"),
         norvaso::testing::testData("images/plane_render.py")},
        [](const std::filesystem::path& dir) {
            return norvaso::testing::runCommand("/usr/bin/python3 '" +
                                                norvaso::testing::testData("recognition/make_filmed_views.py").string() +
                                                "' '" + dir.string() + "' 12") == 0;
        });
    EXPECT_TRUE(folder.has_value());
    return folder.value_or(std::filesystem::path());
}

float errorAgainst(const TooN::SE3<float>& pose, int width, int height,
                   const std::array<std::array<float, 2>, 4>& corners) {
    View view;
    view.corners = corners;
    return cornerError(pose, width, height, view);
}

// The datasets of every kind over the folder's targets.
struct Datasets {
    std::map<std::string, std::shared_ptr<DatasetBase>> plain, he;  // one target each
    std::shared_ptr<DatasetBase> plainAll, heAll, orb, brisk;
    std::map<const void*, std::string> names;  // descriptor rows to target names

    explicit Datasets(const std::filesystem::path& dir) {
        NVRandGen::_engine.seed(52);
        std::vector<testing::CollectionTarget> images;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "targets")) {
            const std::string name = entry.path().stem().string();
            for (const bool useHE : {false, true}) {
                auto dataset = std::make_shared<NVMTClassification>(useHE);
                EXPECT_TRUE(dataset->createDataset(entry.path().string()));
                for (const NVCEntry& e : dataset->entries) names[e.descriptors.data] = name;
                (useHE ? he : plain)[name] = dataset;
            }
            images.push_back({name, made_scenes::loadGrey(entry.path().string())});
        }
        const norvaso::testing::TempDir temp;
        const std::string archive = (temp / "targets.zip").string();
        EXPECT_EQ(0, norvaso::testing::runCommand(norvaso::testing::testData("recognition/target_archive.sh").string() +
                                                  " '" + (dir / "targets").string() + "' '" + archive + "'"));
        for (const bool useHE : {false, true}) {
            auto dataset = std::make_shared<NVMTClassification>(useHE);
            EXPECT_TRUE(dataset->createDataset(archive));
            for (const NVCEntry& e : dataset->entries) names[e.descriptors.data] = e.model->name;
            (useHE ? heAll : plainAll) = dataset;
        }
        for (const int kind : {6, 4}) {
            CCfg config;
            config.descriptorKind = kind;
            std::string error;
            auto built = testing::buildTargetCollection(config, images, error);
            EXPECT_TRUE(built) << error;
            if (!built) continue;
            const auto& targets = built->getTargets();
            const auto& records = built->getKeypointRecords();
            for (std::size_t i = 0; i < records.size() && i < targets.size(); ++i) {
                names[records[i].descriptors.data] = targets[i].name;
            }
            (kind == 6 ? orb : brisk) = built;
        }
    }
};

// One run of a dataset kind over a view.
struct KindRun {
    std::string kind;
    int maxResults;
};

const std::vector<KindRun>& runs() {
    static const std::vector<KindRun> all = {{"plain", 1},    {"HE", 1},    {"ORB", 1},    {"BRISK", 1},
                                         {"plain x2", 2}, {"HE x2", 2}, {"ORB x2", 2}, {"BRISK x2", 2}};
    return all;
}

std::shared_ptr<DatasetBase> datasetOf(const Datasets& d, const KindRun& run, const std::string& target) {
    if (run.kind == "plain") return d.plain.at(target);
    if (run.kind == "HE") return d.he.at(target);
    if (run.kind == "ORB" || run.kind == "ORB x2") return d.orb;
    if (run.kind == "BRISK" || run.kind == "BRISK x2") return d.brisk;
    if (run.kind == "plain x2") return d.plainAll;
    return d.heAll;
}

struct Count {
    int instances = 0, right = 0, wrong = 0;
    std::vector<std::string> wrongResults;
};

// Judges a run's results on a view: every target instance of the view found within 20 px counts
// once; every other result is wrong.
void judge(const FilmedView& view, const std::vector<RecognizedTargetResult>& results, Count& count) {
    count.instances += static_cast<int>(view.targets.size());
    std::set<std::string> found;
    for (const RecognizedTargetResult& result : results) {
        const auto truth = view.targets.find(result.model->name);
        const float error = truth == view.targets.end()
                                ? INFINITY
                                : errorAgainst(result.pose, result.model->width, result.model->height, truth->second);
        if (error <= kFoundWithin) {
            found.insert(result.model->name);
            continue;
        }
        ++count.wrong;
        count.wrongResults.push_back(std::filesystem::path(view.file).filename().string() + ": " + result.model->name +
                                     " " + std::to_string(error) + " px");
    }
    count.right += static_cast<int>(found.size());
}

std::vector<RecognizedTargetResult> recognise(const Datasets& d, const KindRun& run, const FilmedView& view,
                                              const KeyFrame& frame) {
    const Layer<unsigned char> noMask(0, 0, nullptr, FrameColorSpaceGreyscale);
    // One classification for every view, as the recognizer keeps one: its BRISK extractor's
    // pattern tables are made once, not for every frame.
    thread_local BaseClassification classification;
    std::vector<RecognizedTargetResult> out;
    classification.classify(datasetOf(d, run, view.targets.begin()->first), frame, out, noMask,
                            run.maxResults, metadata640(), FramePreProcessingFull);
    return out;
}

bool singleTarget(const FilmedView& view) { return view.targets.size() == 1; }

const Datasets& filmedDatasets() {
    static const Datasets* made = new Datasets(filmedViewsFolder());
    return *made;
}

class FilmedViews : public ::testing::TestWithParam<const char*> {};

// Each run's table over the views (by the field of view of the camera that saw them): nothing
// handed on more than 20 px off or of another target, and at least what the run found when this
// test was written, less two. The code before the stricter checks found fewer of these right
// and handed on about one wrong result for each right one; the check before this one still handed
// on a fifth as many wrong as right, most of them where the camera's field of view was 10 to 15
// degrees off.
TEST_P(FilmedViews, NothingWrongIsHandedOnWhateverTheFieldOfView) {
    const std::string kind = GetParam();
    const std::map<std::string, int> written = {{"plain", 11},    {"HE", 20},    {"ORB", 13},    {"BRISK", 15},
                                                {"plain x2", 21}, {"HE x2", 27}, {"ORB x2", 21}, {"BRISK x2", 25}};
    const std::vector<FilmedView> views = readFilmedViews(filmedViewsFolder());
    ASSERT_EQ(60u, views.size());
    const Datasets& datasets = filmedDatasets();
    const KindRun run = *std::find_if(runs().begin(), runs().end(), [&](const KindRun& r) { return r.kind == kind; });
    std::map<int, Count> byFov;
    Count all;
    for (const FilmedView& view : views) {
        if (!singleTarget(view) && run.maxResults < 2) continue;
        const std::vector<RecognizedTargetResult> out = recognise(datasets, run, view, made_scenes::keyFrameOf(view.file));
        judge(view, out, byFov[view.fov]);
        judge(view, out, all);
    }
    std::printf("%-10s %5s %9s %6s %6s\n", "run", "fov", "instances", "right", "wrong");
    for (const auto& [fov, c] : byFov) std::printf("%-10s %5d %9d %6d %6d\n", kind.c_str(), fov, c.instances, c.right, c.wrong);
    for (const std::string& text : all.wrongResults) std::printf("    wrong: %s\n", text.c_str());
    EXPECT_EQ(0, all.wrong);
    EXPECT_GE(all.right, written.at(kind) - 2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FilmedViews,
                         ::testing::Values("plain", "HE", "ORB", "BRISK", "plain x2", "HE x2", "ORB x2", "BRISK x2"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char c : std::string(info.param)) {
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             }
                             return name;
                         });

// Measuring: every run over every view (NORVASO_FILMED_VIEWS, a folder the generator wrote; shard
// NORVASO_MEASURE_SHARD "i/n"), printing per run and field of view what was found right and
// handed on wrong; with NORVASO_MEASURE_RECORD=file, every posed candidate with what each check
// saw and its errors against the truth, acceptance then as the code before the stricter checks.
TEST(FilmedViewsMeasure, DISABLED_EveryRuleAgainstTheTruth) {
    const std::filesystem::path dir = filmedViewsFolder();
    const std::vector<FilmedView> views = readFilmedViews(dir);
    const Datasets datasets(dir);
    int shard = 0, shards = 1;
    if (const char* s = std::getenv("NORVASO_MEASURE_SHARD")) std::sscanf(s, "%d/%d", &shard, &shards);
    const char* recordPath = std::getenv("NORVASO_MEASURE_RECORD");
    std::ofstream records;
    if (recordPath) records.open(recordPath);
    const char* verdictPath = std::getenv("NORVASO_MEASURE_VERDICTS");
    std::ofstream verdicts;
    if (verdictPath) verdicts.open(verdictPath);
    std::map<std::string, std::map<int, Count>> counts;
    for (std::size_t v = 0; v < views.size(); ++v) {
        if (static_cast<int>(v % shards) != shard) continue;
        const FilmedView& view = views[v];
        const KeyFrame frame = made_scenes::keyFrameOf(view.file);
        for (const KindRun& run : runs()) {
            if (!singleTarget(view) && run.maxResults < 2) continue;
            std::vector<PlanarFitRecord> recorded;
            std::vector<PlanarVerdictRecord> verdictRecords;
            if (recordPath) planarFitRecorder() = &recorded;
            if (verdictPath) planarVerdictRecorder() = &verdictRecords;
            const std::vector<RecognizedTargetResult> out = recognise(datasets, run, view, frame);
            planarFitRecorder() = nullptr;
            planarVerdictRecorder() = nullptr;
            judge(view, out, counts[run.kind][view.fov]);
            // Each verdict past the first checks: its evidence and its pose's and homography's
            // corner errors against the truth.
            for (const PlanarVerdictRecord& r : verdictRecords) {
                const auto name = datasets.names.find(r.target);
                const std::string target = name == datasets.names.end() ? "?" : name->second;
                const auto truth = view.targets.find(target);
                float errPose = INFINITY, errH = INFINITY;
                if (truth != view.targets.end()) {
                    errPose = errorAgainst(r.verdict.pose, r.width, r.height, truth->second);
                    TooN::Matrix<3, 3, float> H = r.verdict.homography;
                    const float cx[4] = {0.0f, float(r.width), float(r.width), 0.0f};
                    const float cy[4] = {0.0f, 0.0f, float(r.height), float(r.height)};
                    errH = 0.0f;
                    for (int k = 0; k < 4; ++k) {
                        const TooN::Vector<3, float> q = H * TooN::makeVector(cx[k], cy[k], 1.0f);
                        errH = std::max(errH, std::hypot(q[0] / q[2] - truth->second[k][0], q[1] / q[2] - truth->second[k][1]));
                    }
                    if (!std::isfinite(errH)) errH = INFINITY;
                }
                const PlanarFitEvidence& e = r.verdict.evidence;
                verdicts << run.kind << ',' << std::filesystem::path(view.file).filename().string() << ',' << view.fov
                         << ',' << target << ',' << (truth != view.targets.end()) << ',' << e.inliers << ','
                         << e.cornerSpread << ',' << e.poseOffHomography << ',' << e.spanX << ',' << e.spanY << ','
                         << r.verdict.accepted << ',' << errPose << ',' << errH << '\n';
            }
            for (const PlanarFitRecord& r : recorded) {
                const auto name = datasets.names.find(r.target);
                const std::string target = name == datasets.names.end() ? "?" : name->second;
                const auto truth = view.targets.find(target);
                float errDecomposed = INFINITY, errFitted = INFINITY, errNearest = INFINITY, errH = INFINITY;
                int w = 0, h = 0;
                // The target's size: from the datasets' models (all kinds share the image size).
                const auto single = std::dynamic_pointer_cast<NVMTClassification>(datasets.plain.count(target) ? datasets.plain.at(target) : nullptr);
                if (single) {
                    // Plain run-time models are 320 wide; every kind's pose is normalised to the longer side, so
                    // the aspect is all that matters for the corners.
                    w = single->entries[0].model->width;
                    h = single->entries[0].model->height;
                }
                if (truth != view.targets.end() && w > 0) {
                    errDecomposed = errorAgainst(r.decomposedPose, w, h, truth->second);
                    errFitted = errorAgainst(r.fittedPose, w, h, truth->second);
                    errNearest = errorAgainst(r.nearestPose, w, h, truth->second);
                    // The homography's corners are in the reference's pixels: scale-free comparison of corners.
                    errH = 0.0f;
                    for (int k = 0; k < 4; ++k) {
                        errH = std::max(errH, std::hypot(r.homographyCorners[k][0] - truth->second[k][0],
                                                         r.homographyCorners[k][1] - truth->second[k][1]));
                    }
                    if (!std::isfinite(errH)) errH = INFINITY;
                }
                records << run.kind << ',' << std::filesystem::path(view.file).filename().string() << ',' << view.fov
                        << ',' << target << ',' << (truth != view.targets.end()) << ',' << r.path << ',' << r.matches
                        << ',' << r.evidence.inliers << ',' << r.simpleOutline << ',' << r.plausibleOutline << ','
                        << r.fittedAccepted << ',' << r.fittedSpread << ',' << r.instability << ','
                        << r.evidence.cornerSpread << ',' << r.evidence.poseOffHomography << ',' << r.evidence.spanX
                        << ',' << r.evidence.spanY << ',' << errDecomposed << ',' << errFitted << ',' << errNearest
                        << ',' << errH << '\n';
            }
        }
    }
    std::printf("%-10s %5s %9s %6s %6s\n", "run", "fov", "instances", "right", "wrong");
    for (const auto& [kind, byFov] : counts) {
        for (const auto& [fov, c] : byFov) {
            std::printf("%-10s %5d %9d %6d %6d\n", kind.c_str(), fov, c.instances, c.right, c.wrong);
            for (const std::string& text : c.wrongResults) std::printf("    wrong: %s\n", text.c_str());
        }
    }
}

}  // namespace
}  // namespace ostrel
