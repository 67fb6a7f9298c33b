#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <set>

#include "render/scene/resources/texture.h"
#include "scene/media/image_test_support.h"
#include "sdk/foundation/free_image_users.h"
#include "sdk/foundation/network_test_peers.h"

namespace norvaso::sdk_core {
namespace {

using image_testing::ImageScene;
using image_testing::pictures;
using image_testing::readBytes;

DecodedImage decodeFile(const std::filesystem::path& path) {
    const common_code::FreeImageScope library;
    const std::vector<unsigned char> bytes = readBytes(path);
    return decodeImageData(bytes.data(), bytes.size());
}

bool isFixedError(const std::string& error) {
    return error == image_errors::kUnableToOpenMemory || error == image_errors::kBitmapNull ||
           error.rfind("Format (", 0) == 0 || error.rfind("Image too large (", 0) == 0;
}

// A decode that claims success must hold a picture of its size within the bounds.
void expectSoundResult(const DecodedImage& image, const std::string& name) {
    if (!image.error.empty()) {
        EXPECT_TRUE(isFixedError(image.error)) << name << ": " << image.error;
        EXPECT_TRUE(image.pixels.empty()) << name;
        return;
    }
    EXPECT_GT(image.width, 0u) << name;
    EXPECT_GT(image.height, 0u) << name;
    EXPECT_EQ(image.pixels.size(), size_t{image.width} * image.height * 4) << name;
    EXPECT_LE(uint64_t{image.width} * image.height, imageSizeLimits().maxPixels) << name;
}

TEST(ImageDecodeTest, PicturesEqualPilsPixelsTopRowFirstRedFirst) {
    const auto list = image_testing::oraclePictures(pictures());
    ASSERT_GE(list.size(), 17u);
    for (const auto& picture : list) {
        SCOPED_TRACE(picture.name);
        const DecodedImage image = decodeFile(pictures() / picture.name);
        ASSERT_EQ(image.error, "");
        ASSERT_EQ(int(image.width), picture.width);
        ASSERT_EQ(int(image.height), picture.height);
        const std::vector<unsigned char> oracle = readBytes(pictures() / (picture.name + ".rgba"));
        ASSERT_EQ(image.pixels.size(), oracle.size());
        const bool jpeg = picture.name.find(".jpg") != std::string::npos;
        if (!jpeg) {
            EXPECT_TRUE(image.pixels.size() == oracle.size() &&
                        std::equal(oracle.begin(), oracle.end(), image.pixels.begin()))
                << "lossless pictures decode exactly";
            continue;
        }
        // The same libjpeg decodes with the fast integer DCT (the library's default) where PIL
        // takes the accurate one: exact against libjpeg's own decoder so set (CMYK within 1, the
        // library converting to RGB itself), close to PIL's.
        const std::vector<unsigned char> same =
            readBytes(pictures() / (picture.name + ".libjpeg.rgba"));
        ASSERT_EQ(same.size(), oracle.size());
        int worstSame = 0, worstPil = 0;
        double sumPil = 0;
        for (size_t i = 0; i < oracle.size(); ++i) {
            worstSame = std::max(worstSame, std::abs(int(image.pixels[i]) - int(same[i])));
            const int d = std::abs(int(image.pixels[i]) - int(oracle[i]));
            worstPil = std::max(worstPil, d);
            sumPil += d;
        }
        EXPECT_LE(worstSame, picture.name == "cmyk.jpg" ? 1 : 0);
        EXPECT_LE(worstPil, 12);
        EXPECT_LT(sumPil / double(oracle.size()), 1.0);
    }
}

TEST(ImageDecodeTest, RefusedBrokenAndRandomFilesGiveTheFixedTexts) {
    struct Case {
        const char* file;
        std::string error;  // empty: an error of the fixed set or a sound picture
    };
    const Case cases[] = {
        {"photo.tiff", "Format (TIFF) not supported"},
        {"photo.webp", "Format (WebP) not supported"},
        {"random.bin", "Format (Unkown) not supported"},
        // A version 5 header with bit fields, which the library cannot read.
        {"bgra32_v5.bmp", image_errors::kBitmapNull},
        {"rgb8_truncated.png", ""},      {"rgb8_flipped.png", ""},
        {"baseline_truncated.jpg", ""},  {"baseline_flipped.jpg", ""},
        {"progressive_truncated.jpg", ""}, {"progressive_flipped.jpg", ""},
        {"animated_truncated.gif", ""},  {"animated_flipped.gif", ""},
        {"bgr24_truncated.bmp", ""},     {"bgr24_flipped.bmp", ""},
    };
    for (const Case& c : cases) {
        const DecodedImage image = decodeFile(pictures() / c.file);
        if (!c.error.empty()) {
            EXPECT_EQ(image.error, c.error) << c.file;
        }
        expectSoundResult(image, c.file);
    }
    const common_code::FreeImageScope library;
    EXPECT_EQ(decodeImageData(nullptr, 0).error, image_errors::kUnableToOpenMemory);
    const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0};
    expectSoundResult(decodeImageData(gif, sizeof(gif)), "a GIF cut inside its header");
}

// Go's PngSuite and odd JPEG, GIF and PNG files: each decodes to PIL's size or fails cleanly.
TEST(ImageDecodeTest, GoTestPicturesDecodeToPilsSizeOrFailCleanly) {
    const auto list = image_testing::oraclePictures(pictures() / "go");
    ASSERT_GE(list.size(), 60u);
    int decoded = 0;
    for (const auto& picture : list) {
        const DecodedImage image = decodeFile(pictures() / "go" / picture.name);
        expectSoundResult(image, picture.name);
        if (image.error.empty()) {
            ++decoded;
            EXPECT_EQ(int(image.width), picture.width) << picture.name;
            EXPECT_EQ(int(image.height), picture.height) << picture.name;
        }
    }
    EXPECT_GE(decoded, 60);
}

uint32_t bigEndian(uint32_t v) {
    return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

void appendChunk(std::vector<unsigned char>& png, const char* kind,
                 const std::vector<unsigned char>& data) {
    const uint32_t length = bigEndian(static_cast<uint32_t>(data.size()));
    const auto* l = reinterpret_cast<const unsigned char*>(&length);
    png.insert(png.end(), l, l + 4);
    const size_t start = png.size();
    png.insert(png.end(), kind, kind + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uint32_t crc = bigEndian(static_cast<uint32_t>(
        crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
    const auto* c = reinterpret_cast<const unsigned char*>(&crc);
    png.insert(png.end(), c, c + 4);
}

// A few bytes that claim a picture of width x height.
std::vector<unsigned char> pngClaiming(uint32_t width, uint32_t height) {
    std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header(13, 0);
    const uint32_t w = bigEndian(width), h = bigEndian(height);
    std::memcpy(header.data(), &w, 4);
    std::memcpy(header.data() + 4, &h, 4);
    header[8] = 8;  // bits
    header[9] = 6;  // RGBA
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00});
    return png;
}

std::vector<unsigned char> jpegClaiming(uint16_t width, uint16_t height) {
    std::vector<unsigned char> jpeg = readBytes(pictures() / "baseline.jpg");
    for (size_t at = 2; at + 9 < jpeg.size();) {
        if (jpeg[at] != 0xFF) break;
        const unsigned char marker = jpeg[at + 1];
        if (marker == 0xC0 || marker == 0xC2) {
            jpeg[at + 5] = height >> 8, jpeg[at + 6] = height & 0xFF;
            jpeg[at + 7] = width >> 8, jpeg[at + 8] = width & 0xFF;
            return jpeg;
        }
        at += 2 + ((jpeg[at + 2] << 8) | jpeg[at + 3]);
    }
    ADD_FAILURE() << "no frame header in baseline.jpg";
    return jpeg;
}

std::vector<unsigned char> bmpClaiming(int32_t width, int32_t height) {
    std::vector<unsigned char> bmp(54 + 64, 0);
    bmp[0] = 'B', bmp[1] = 'M';
    const uint32_t fileSize = static_cast<uint32_t>(bmp.size()), offset = 54, info = 40;
    std::memcpy(&bmp[2], &fileSize, 4);
    std::memcpy(&bmp[10], &offset, 4);
    std::memcpy(&bmp[14], &info, 4);
    std::memcpy(&bmp[18], &width, 4);
    std::memcpy(&bmp[22], &height, 4);
    bmp[26] = 1, bmp[28] = 24;
    return bmp;
}

std::vector<unsigned char> gifClaiming(uint16_t screen, uint16_t frame) {
    std::vector<unsigned char> gif = {'G', 'I', 'F', '8', '9', 'a',
                                      static_cast<unsigned char>(screen & 0xFF),
                                      static_cast<unsigned char>(screen >> 8),
                                      static_cast<unsigned char>(screen & 0xFF),
                                      static_cast<unsigned char>(screen >> 8), 0, 0, 0,
                                      // a comment extension before the frame
                                      0x21, 0xFE, 3, 'a', 'b', 'c', 0,
                                      0x2C, 0, 0, 0, 0,
                                      static_cast<unsigned char>(frame & 0xFF),
                                      static_cast<unsigned char>(frame >> 8),
                                      static_cast<unsigned char>(frame & 0xFF),
                                      static_cast<unsigned char>(frame >> 8), 0,
                                      2, 2, 0x4C, 0x01, 0, 0x3B};
    return gif;
}

// Decompression bombs: the declared size is refused before anything is allocated for it (under
// AddressSanitizer an allocation of many gigabytes would end the test).
TEST(ImageDecodeTest, PicturesClaimingHugeSizesAreRefusedBeforeDecoding) {
    const common_code::FreeImageScope library;
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        std::string error;
    };
    const Case cases[] = {
        {"PNG", pngClaiming(100000, 100000), "Image too large (100000 x 100000)"},
        {"PNG, one long side", pngClaiming(16385, 1), "Image too large (16385 x 1)"},
        {"JPEG", jpegClaiming(60000, 60000), "Image too large (60000 x 60000)"},
        {"BMP", bmpClaiming(70000, 70000), "Image too large (70000 x 70000)"},
        {"BMP top-down", bmpClaiming(9000, -9000), "Image too large (9000 x 9000)"},
        {"GIF screen", gifClaiming(65535, 2), "Image too large (65535 x 65535)"},
        {"GIF frame", gifClaiming(2, 65535), "Image too large (65535 x 65535)"},
    };
    for (const Case& c : cases) {
        const DecodedImage image = decodeImageData(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(image.error, c.error) << c.name;
        EXPECT_TRUE(image.pixels.empty()) << c.name;
    }
    // The bounds are a setting.
    const ImageSizeLimits saved = imageSizeLimits();
    setImageSizeLimits({96 * 72 - 1, 16384});
    EXPECT_EQ(decodeFile(pictures() / "rgb8.png").error, "Image too large (96 x 72)");
    setImageSizeLimits({96 * 72, 96});
    EXPECT_EQ(decodeFile(pictures() / "rgb8.png").error, "");
    setImageSizeLimits(saved);
}

class ImageResourceTest : public ::testing::Test, public ImageScene {};

TEST_F(ImageResourceTest, ServedPictureLoadsIntoTheTextureAndTellsThePageOnce) {
    norvaso::testing::HttpPeer server;
    ASSERT_TRUE(server.running());
    // Before anything is decoded, and for ids never made.
    const std::string url = server.url("/file" + (pictures() / "rgba8.png").string());
    createImage(7, url);
    for (long id : {7L, 8L}) {
        if (isLoaded(7)) break;
        EXPECT_EQ(request(R"({"is":"AR.i.imageResourceInterface.getHeight","objectId":8})"), "-1");
        EXPECT_EQ(request(R"({"is":"AR.i.imageResourceInterface.isLoaded","objectId":)" +
                          std::to_string(id) + "}"),
                  "false");
    }
    ASSERT_TRUE(waitForScript("AR.om.getObjectForID(7).onLoaded(96,72)"));
    EXPECT_EQ(request(R"({"is":"AR.i.imageResourceInterface.getWidth","objectId":7})"), "96");
    EXPECT_EQ(request(R"({"is":"AR.i.imageResourceInterface.getHeight","objectId":7})"), "72");
    EXPECT_EQ(request(R"({"is":"AR.i.imageResourceInterface.isLoaded","objectId":7})"), "true");
    {
        EngineLockGuard lock(scene.engine());
        const sdk_render_core::Texture* texture = image(7)->getTexture();
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->getWidth(), 128);
        EXPECT_EQ(texture->getHeight(), 128);
        ASSERT_TRUE(texture->hasPendingData());
        const std::vector<unsigned char> oracle = readBytes(pictures() / "rgba8.png.rgba");
        const auto* texels = reinterpret_cast<const unsigned char*>(texture->pendingData());
        for (int row = 0; row < 72; ++row) {
            ASSERT_EQ(0, std::memcmp(texels + row * 128 * 4, oracle.data() + row * 96 * 4, 96 * 4))
                << "row " << row;
        }
    }
    EXPECT_EQ(scriptsFor(7).size(), 1u);
    EXPECT_EQ(images().pendingDownloadCountForTesting(), 0u);
}

TEST_F(ImageResourceTest, ErrorsReachThePageAsOnErrorWhenItsTriggerIsActive) {
    norvaso::testing::HttpPeer server;
    ASSERT_TRUE(server.running());
    createImage(1, server.url("/file" + (pictures() / "photo.tiff").string()));
    createImage(2, fileUrl("random.bin"));
    createImage(3, fileUrl("rgb8.png"), true, false);  // no onError wanted
    createImage(4, "file:///etc/hostname");             // outside the local-file roots
    createImage(5, "nothing-like-a-url");
    createImage(6, server.url("/file" + (pictures() / "random.bin").string()), true, false);
    ASSERT_TRUE(waitForScript("AR.om.getObjectForID(1).onError(\"Format (TIFF) not supported\")"));
    ASSERT_TRUE(waitForScript("AR.om.getObjectForID(2).onError(\"Format (Unkown) not supported\")"));
    ASSERT_TRUE(waitFor([&] { return scriptsFor(4).size() == 1 && scriptsFor(5).size() == 1; }));
    // The resource manager's own message.
    EXPECT_EQ(scriptsFor(4)[0], "AR.om.getObjectForID(4).onError(\"Failed to load requested resource\")");
    EXPECT_EQ(scriptsFor(5)[0].rfind("AR.om.getObjectForID(5).onError(\"", 0), 0u);
    ASSERT_TRUE(waitForLoaded(3));
    // The sixth fails silently; the earlier answers show the loaders kept going.
    ASSERT_TRUE(waitFor([&] { return images().pendingDownloadCountForTesting() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(scriptsFor(6).empty());
    for (long id : {1L, 2L, 4L, 5L}) {
        EXPECT_FALSE(isLoaded(id)) << id;
        EXPECT_EQ(image(id)->getWidth(), -1) << id;
    }
}

TEST_F(ImageResourceTest, NativePicturesAreNeverRequested) {
    createImage(9, ImageResourceInterface::NATIVE_IMAGE);
    EXPECT_EQ(images().pendingDownloadCountForTesting(), 0u);
    EXPECT_EQ(request(R"({"is":"AR.i.imageResourceInterface.getWidth","objectId":9})"), "-1");
    EXPECT_EQ(request(R"({"is":"AR.i.imageResourceInterface.isLoaded","objectId":9})"), "false");
    image(9)->resume();
    EXPECT_EQ(images().pendingDownloadCountForTesting(), 0u);
    EXPECT_TRUE(scene.platform.scripts().empty());
}

// Counts what a resource tells its observers.
struct CountingObserver : ImageChangedObserver {
    void imageChanged(const ImageResource& image) override {
        ++calls;
        withTexture += image.getTexture() != nullptr ? 1 : 0;
    }
    int calls = 0;
    int withTexture = 0;
};

TEST_F(ImageResourceTest, LateOnLoadedSendsOnceAndPauseResumeTellObserversWithoutASecond) {
    createImage(4, fileUrl("rgb8.png"), false, true);
    ASSERT_TRUE(waitForLoaded(4));
    EXPECT_TRUE(scriptsFor(4).empty());
    request(R"({"is":"AR.i.imageResourceInterface.setOnLoadedTriggerActive","objectId":4,)"
            R"("onLoadedTriggerActive":true})");
    request(R"({"is":"AR.i.imageResourceInterface.setOnLoadedTriggerActive","objectId":4,)"
            R"("onLoadedTriggerActive":true})");
    request(R"({"is":"AR.i.imageResourceInterface.setOnLoadedTriggerActive","objectId":4,)"
            R"("onLoadedTriggerActive":false})");
    request(R"({"is":"AR.i.imageResourceInterface.setOnLoadedTriggerActive","objectId":4,)"
            R"("onLoadedTriggerActive":true})");
    EXPECT_EQ(scriptsFor(4), (std::vector<std::string>{"AR.om.getObjectForID(4).onLoaded(96,72)",
                                                       "AR.om.getObjectForID(4).onLoaded(96,72)"}));
    scene.platform.clear();

    CountingObserver observer;
    {
        EngineLockGuard lock(scene.engine());
        image(4)->addChangedObserver(&observer);
        image(4)->pause();
        EXPECT_EQ(image(4)->getTexture(), nullptr);
        image(4)->resume();
    }
    ASSERT_TRUE(waitFor([&] {
        EngineLockGuard lock(scene.engine());
        return observer.calls == 2;
    }));
    {
        EngineLockGuard lock(scene.engine());
        EXPECT_EQ(observer.withTexture, 1);
        EXPECT_TRUE(image(4)->isLoaded());
        ASSERT_NE(image(4)->getTexture(), nullptr);
        EXPECT_TRUE(image(4)->getTexture()->hasPendingData());
        image(4)->removeChangedObserver(&observer);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(scriptsFor(4).empty());
}

TEST_F(ImageResourceTest, RefusedTextureMemoryCountsAsLoadedButTellsThePage) {
    const int64_t saved = sdk_render_core::Texture::MAX_TEXTURE_MEM.load();
    sdk_render_core::Texture::MAX_TEXTURE_MEM.store(sdk_render_core::Texture::getTextureMemUsed() +
                                                    1000);
    CountingObserver observer;
    createImage(5, ImageResourceInterface::NATIVE_IMAGE);
    {
        EngineLockGuard lock(scene.engine());
        image(5)->addChangedObserver(&observer);
    }
    // Pixels as a loader hands them over.
    {
        EngineLockGuard lock(scene.engine());
        std::vector<unsigned char> pixels(96 * 72 * 4, 7);
        // A byte count that does not match changes nothing.
        EXPECT_FALSE(image(5)->finishedLoadingImage(96, 72, pixels.data(), 96 * 72 * 4 - 1, false));
        EXPECT_FALSE(image(5)->isLoaded());
        EXPECT_FALSE(image(5)->finishedLoadingImage(96, 72, pixels.data(), 96 * 72 * 4, false));
    }
    sdk_render_core::Texture::MAX_TEXTURE_MEM.store(saved);
    EXPECT_TRUE(isLoaded(5));
    EXPECT_EQ(observer.calls, 1);
    EXPECT_EQ(scriptsFor(5), (std::vector<std::string>{
                                 "AR.om.getObjectForID(5).onError(\"Texture memory exhausted\")"}));
    EngineLockGuard lock(scene.engine());
    image(5)->removeChangedObserver(&observer);
}

// The world's pictures share a budget of texture memory: a picture past it is refused before
// its texture takes anything and the page hears why; a destroyed or paused picture gives its
// share back.
TEST_F(ImageResourceTest, PicturesPastTheWorldsTextureBudgetAreRefusedWithOnError) {
    // rgb8.png is 96 x 72: a texture of 128 x 128.
    const uint64_t share = 128 * 128 * 4;
    SceneBudgetSettings budgets;
    budgets.maxTextureBytes = 2 * share;
    SceneBudgets& held = scene.engine().getBudgets();
    held.setSettings(budgets);
    createImage(1, fileUrl("rgb8.png"));
    ASSERT_TRUE(waitForLoaded(1));
    createImage(2, fileUrl("rgb8.png"));
    ASSERT_TRUE(waitForLoaded(2));
    createImage(3, fileUrl("rgb8.png"));
    ASSERT_TRUE(waitForScript("AR.om.getObjectForID(3).onError(\"The world's pictures fill its "
                              "texture memory limit of 131072 bytes.\")"));
    EXPECT_FALSE(isLoaded(3));
    {
        EngineLockGuard lock(scene.engine());
        EXPECT_EQ(image(3)->getWidth(), -1);
        EXPECT_FALSE(image(3)->getTexture()->hasPendingData());
    }
    EXPECT_EQ(held.textureBytesHeld(), 2 * share);
    request(R"({"is":"AR.i.contextInterface.destroy","objectId":1})");
    EXPECT_EQ(held.textureBytesHeld(), share);
    {
        EngineLockGuard lock(scene.engine());
        image(2)->pause();
    }
    EXPECT_EQ(held.textureBytesHeld(), 0u);
    createImage(4, fileUrl("rgb8.png"));
    ASSERT_TRUE(waitForLoaded(4));
    EXPECT_EQ(held.textureBytesHeld(), share);
    EXPECT_EQ(scriptsFor(4), std::vector<std::string>{"AR.om.getObjectForID(4).onLoaded(96,72)"});
}

TEST_F(ImageResourceTest, DeletingDuringDownloadOrDecodeIsSilent) {
    norvaso::testing::HttpPeer server;
    ASSERT_TRUE(server.running());
    // A download the server holds: the object goes before the answer comes.
    createImage(1, server.url("/gate/held"));
    ASSERT_TRUE(server.waitForHits("/gate/held", 1));
    request(R"({"is":"AR.i.contextInterface.destroy","objectId":1})");
    server.openGate("held");
    // A decode: the bytes are in the memory cache, so the second resource's job is queued at
    // once; the loader then waits for the engine lock this thread holds while the object goes.
    createImage(2, fileUrl("photo300x200.png"));
    ASSERT_TRUE(waitForLoaded(2));
    {
        // The handlers directly: a request would take the dispatcher's mutex after the engine
        // lock, against the lock order.
        EngineLockGuard lock(scene.engine());
        Json::Value create;
        create["objectId"] = 3;
        create["uri"] = fileUrl("photo300x200.png");
        create["onLoadedTriggerActive"] = true;
        create["onErrorTriggerActive"] = true;
        images().createImage(create);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        scene.engine().destroyObject(images().get(3L));
    }
    createImage(4, fileUrl("photo300x200.png"));
    ASSERT_TRUE(waitForLoaded(4));
    ASSERT_TRUE(waitFor([&] { return images().pendingDownloadCountForTesting() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(scriptsFor(1).empty());
    EXPECT_TRUE(scriptsFor(3).empty());
    EXPECT_EQ(scriptsFor(4).size(), 1u);
}

// Shutdown while the five loaders decode and more jobs wait: the engine ends after the current
// decodes, with the engine lock held by the thread that destroys it; nothing is reported late.
TEST(ImageResourceShutdownTest, EndsAfterTheCurrentDecodesOfFiveBusyLoaders) {
    for (int round = 0; round < 3; ++round) {
        auto scene = std::make_unique<ImageScene>();
        scene->createImage(100, scene->fileUrl("photo300x200.png"));
        ASSERT_TRUE(scene->waitForLoaded(100));
        for (long id = 1; id <= 30; ++id) {
            scene->createImage(id, scene->fileUrl("photo300x200.png"));
        }
        if (round == 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (round == 2) scene->scene.frame();
        scene.reset();
    }
}
}  // namespace
}  // namespace norvaso::sdk_core
