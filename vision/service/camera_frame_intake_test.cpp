// Camera frames into the engine: the latest frame, and the reduced images made of frames (ffmpeg frames of python3-skimage photographs; thumbnails read
// back by Python's PIL).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>

#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/service/service_testing.h"

namespace ostrel {
namespace {

using testing::FalvinIr3dServiceAccess;

TEST(CameraFrameIntakeTest, AFrameWithoutPixelsKeepsTheLastFrame) {
    FalvinIr3dService service(true);
    testing::StateRecorder states;
    service.registerCallback(&states);
    service.trackingTables().trackers[1].push_back(std::make_shared<testing::ReportingTracker>("poster_0"));
    norvaso::sdk::ManagedCameraFrame frame = testing::greyFrameOfSize(640, 480, 31);
    service.newCameraFrameAvailable(frame);
    norvaso::sdk::ManagedCameraFrame empty = testing::greyFrameOfSize(0, 0, 32);
    service.newCameraFrameAvailable(empty);
    service.processSync();
    EXPECT_EQ(states.last().frameId, 31);
    EXPECT_EQ(FalvinIr3dServiceAccess::cameraModel(service).cameraWidth, 640);
}

std::string skimage(const std::string& name) {
    const auto path = norvaso::testing::skimageImage(name);
    EXPECT_TRUE(path.has_value()) << "python3-skimage provides " << name;
    return path ? path->string() : std::string();
}

// Raw frames that ffmpeg makes of a photograph (testdata/recognition/camera_frame.sh), made once
// per build: astronaut at 1280x960 as gray, rgb24 and rgba, and at 1920x1080 and 640x480 as gray.
std::vector<unsigned char> cameraFrame(const std::string& size, const std::string& format) {
    static const std::optional<std::filesystem::path> folder = norvaso::testing::sharedMaterial(
        "service_camera_frames", {norvaso::testing::testData("recognition/camera_frame.sh")},
        [](const std::filesystem::path& out) {
            const std::string script = norvaso::testing::testData("recognition/camera_frame.sh").string();
            const std::string photo = skimage("astronaut.png");
            for (const auto& [frameSize, frameFormat] :
                 {std::pair{"1280x960", "gray"}, std::pair{"1280x960", "rgb24"}, std::pair{"1280x960", "rgba"},
                  std::pair{"1920x1080", "gray"}, std::pair{"640x480", "gray"}}) {
                const std::string raw = (out / (std::string(frameSize) + "." + frameFormat)).string();
                if (norvaso::testing::runCommand(script + " '" + photo + "' " + frameSize + " " + frameFormat + " '" +
                                                 raw + "'") != 0)
                    return false;
            }
            return true;
        });
    EXPECT_TRUE(folder.has_value()) << "ffmpeg makes the frames";
    if (!folder) return {};
    std::ifstream in(*folder / (size + "." + format), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FramePreparationTest, GreyRgbAndRgbaGiveTheSameReducedPicture) {
    const std::vector<unsigned char> grey = cameraFrame("1280x960", "gray");
    const std::vector<unsigned char> rgb = cameraFrame("1280x960", "rgb24");
    const std::vector<unsigned char> rgba = cameraFrame("1280x960", "rgba");
    ASSERT_EQ(grey.size(), 1280u * 960u);
    ASSERT_EQ(rgb.size(), 3u * grey.size());
    ASSERT_EQ(rgba.size(), 4u * grey.size());

    FalvinIr3dService service(true);
    // The grey frame in rows padded to 1300 pixels: the padding must never be read as pixels.
    std::vector<unsigned char> padded(1300u * 960u, 255);
    for (int y = 0; y < 960; ++y) std::copy_n(grey.data() + y * 1280, 1280, padded.data() + y * 1300);
    WrappedLayer<unsigned char> greyLayer;
    greyLayer.width = 1280;
    greyLayer.height = 960;
    greyLayer.stride = 1300;
    greyLayer.colorSpace = FrameColorSpaceGreyscale;
    greyLayer.data = padded.data();
    Image<unsigned char> reducedGrey;
    EXPECT_FLOAT_EQ(service.prepareFrame(reducedGrey, greyLayer), 0.5f);
    ASSERT_EQ(reducedGrey.width, 640);
    ASSERT_EQ(reducedGrey.height, 480);
    // Each pixel is the mean of its 2 x 2 block, rounded either way.
    int off = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const unsigned char* top = grey.data() + 2 * y * 1280 + 2 * x;
            const int sum = top[0] + top[1] + top[1280] + top[1281];
            const int value = *reducedGrey.ptr(x, y);
            if (value * 4 > sum + 3 || value * 4 < sum - 4) ++off;
        }
    }
    EXPECT_EQ(off, 0);

    for (const auto& [layout, bytes] : {std::pair{FrameColorSpaceRGB, &rgb}, std::pair{FrameColorSpaceRGBA, &rgba}}) {
        SCOPED_TRACE(layout == FrameColorSpaceRGB ? "RGB" : "RGBA");
        WrappedLayer<unsigned char> colour;
        colour.width = 1280;
        colour.height = 960;
        colour.stride = 1280;
        colour.colorSpace = layout;
        colour.channels = channelsOf(layout);
        colour.data = const_cast<unsigned char*>(bytes->data());
        Image<unsigned char> reduced;
        EXPECT_FLOAT_EQ(service.prepareFrame(reduced, colour), 0.5f);
        ASSERT_EQ(reduced.width, 640);
        ASSERT_EQ(reduced.channels, 1);
        EXPECT_EQ(colour.data, bytes->data()) << "the caller's layer is left as it was";
        // ffmpeg's BT.601 luma and the engine's integer weights differ by rounding only.
        int worst = 0;
        for (int i = 0; i < 640 * 480; ++i)
            worst = std::max(worst, std::abs(int{reduced.data[i]} - int{reducedGrey.data[i]}));
        EXPECT_LE(worst, 2);
    }

    WrappedLayer<unsigned char> nothing;
    Image<unsigned char> out(4, 4, nullptr, FrameColorSpaceGreyscale);
    EXPECT_EQ(service.prepareFrame(out, nothing), 0.0f);
    EXPECT_EQ(out.width, 0);
}

TEST(FramePreparationTest, ThumbnailsAreReducedJpegs) {
    norvaso::testing::TempDir dir;
    FalvinIr3dService service(true);
    struct Case {
        const char* size;
        int width, height, thumbnailWidth, thumbnailHeight;
    };
    for (const Case& c : {Case{"1920x1080", 1920, 1080, 640, 360}, Case{"1280x960", 1280, 960, 640, 480},
                          Case{"640x480", 640, 480, 640, 480}}) {
        SCOPED_TRACE(c.size);
        const std::vector<unsigned char> grey = cameraFrame(c.size, "gray");
        ASSERT_EQ(grey.size(), static_cast<std::size_t>(c.width) * c.height);
        const Image<unsigned char> picture(c.width, c.height, grey.data(), FrameColorSpaceGreyscale);
        const std::vector<unsigned char> jpeg = service.prepareThumbnail(picture);
        ASSERT_FALSE(jpeg.empty());
        const std::string path = (dir / (std::string(c.size) + ".jpg")).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()),
                                                    static_cast<std::streamsize>(jpeg.size()));
        const std::string check = "from PIL import Image; import sys; im = Image.open(sys.argv[1]); im.load(); "
                                  "sys.exit(0 if im.format == 'JPEG' and im.size == (" +
                                  std::to_string(c.thumbnailWidth) + ", " + std::to_string(c.thumbnailHeight) +
                                  ") else 1)";
        EXPECT_EQ(0, norvaso::testing::runCommand("/usr/bin/python3 -c \"" + check + "\" '" + path + "'"));
    }
}

TEST(DeviceOrientationTest, PlaneTiltSetsGravity) {
    FalvinIr3dService service(true);
    auto planes = std::make_shared<testing::RecordingPlaneDetection>();
    FalvinIr3dServiceAccess::setPlaneDetection(service, planes);
    service.setInstantTrackingPlaneOrientation(90.0);
    ASSERT_EQ(planes->gravity.size(), 3u);
    EXPECT_FLOAT_EQ(planes->gravity[0], 0.0f);
    EXPECT_FLOAT_EQ(planes->gravity[1], 1.0f);
    EXPECT_NEAR(planes->gravity[2], 0.0f, 1e-7f);
    service.setInstantTrackingPlaneOrientation(0.0);
    EXPECT_EQ(planes->gravity, (std::vector<float>{0.0f, 0.0f, -1.0f}));
}

}  // namespace
}  // namespace ostrel
