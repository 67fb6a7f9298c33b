#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/hostile_files.h"
#include "testsupport/material.h"
#include "testsupport/temp_dir.h"
#include "vision/base/binary_output_stream.h"
#include "vision/base/free_image_for_the_run.h"
#include "vision/base/image.h"
#include "vision/base/image_primitives.h"
#include "vision/base/layer_test_support.h"
#include "vision/base/layer_views.h"
#include "vision/base/pixel_testing.h"

namespace ostrel {
namespace {

using Bytes = std::vector<unsigned char>;
using norvaso::testing::runCommand;

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Difference {
    double mean = 0;
    int largest = 0;
};

Difference compare(const Bytes& a, const Bytes& b) {
    Difference d;
    if (a.size() != b.size() || a.empty()) return {1e9, 1 << 20};
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int delta = std::abs(a[i] - b[i]);
        d.mean += delta;
        d.largest = std::max(d.largest, delta);
    }
    d.mean /= static_cast<double>(a.size());
    return d;
}

bool isEmpty(const Image<unsigned char>& image) {
    return image.width == 0 && image.height == 0 && image.colorSpace == FrameColorSpaceGreyscale;
}

// Files of python3-skimage's data folder and files ImageMagick writes from them, each with
// ImageMagick's own decoding of it to 8 bits per sample as the reference.
class ImageFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(norvaso::testing::skimageImage("camera.png").has_value()) << "python3-skimage";
        ASSERT_TRUE(norvaso::testing::haveProgram("convert")) << "imagemagick";
        folder_ = std::make_unique<norvaso::testing::TempDir>();
        const std::string data = norvaso::testing::skimageImage("camera.png")->parent_path().string() + "/";
        const struct {
            const char* name;
            std::string command;
        } made[] = {
            {"bilevel_palette.png", data + "checker_bilevel.png -fill red -opaque white -type palette -depth 1"},
            {"monochrome.png", data + "camera.png -monochrome"},
            {"grey16.png", data + "chessboard_GRAY_U16.tif"},
            {"rgba16.png", data + "logo.png -depth 16 PNG64:"},
            {"interlaced.png", data + "astronaut.png -interlace PNG"},
            {"sixteen_colours.png", data + "coffee.png -colors 16 PNG8:"},
            {"astronaut.jpg", data + "astronaut.png -quality 90"},
            {"progressive.jpg", data + "chelsea.png -interlace JPEG"},
            {"grey.jpg", data + "camera.png -quality 90"},
            {"camera.gif", data + "camera.png"},
            {"camera.bmp", data + "camera.png"},
        };
        for (const auto& m : made) {
            std::string command = "convert " + m.command;
            // An output format prefix is part of the output name.
            const std::size_t space = command.rfind(' ');
            const std::string last = command.substr(space + 1);
            const bool prefixed = last.back() == ':';
            if (prefixed) command.erase(space);
            command += " " + std::string(prefixed ? last : "") + (*folder_ / m.name).string();
            ASSERT_EQ(runCommand(command), 0) << command;
        }
    }
    static void TearDownTestSuite() { folder_.reset(); }

    static std::filesystem::path file(const std::string& name) {
        if (std::filesystem::exists(*folder_ / name)) return *folder_ / name;
        return *norvaso::testing::skimageImage(name);
    }

    // ImageMagick's decoding: "gray", "rgb" or "rgba" samples of 8 bits.
    static Bytes reference(const std::string& name, const std::string& format) {
        const auto out = *folder_ / "reference.raw";
        EXPECT_EQ(runCommand("convert " + file(name).string() + " -depth 8 " + format + ":" + out.string() + " 2>/dev/null"), 0);
        return readFile(out);
    }

    static inline std::unique_ptr<norvaso::testing::TempDir> folder_;
};

TEST_F(ImageFiles, PngAndJpegDecodeLikeAnotherDecoder) {
    const struct {
        const char* name;
        FrameColorSpace colorSpace;
        int width, height;
        double meanTolerance;
        int largestTolerance;
    } cases[] = {
        {"camera.png", FrameColorSpaceGreyscale, 512, 512, 0, 0},
        {"astronaut.png", FrameColorSpaceRGB, 512, 512, 0, 0},
        {"interlaced.png", FrameColorSpaceRGB, 512, 512, 0, 0},
        {"logo.png", FrameColorSpaceRGBA, 500, 500, 0, 0},
        {"checker_bilevel.png", FrameColorSpaceGreyscale, 10, 10, 0, 0},
        {"monochrome.png", FrameColorSpaceGreyscale, 512, 512, 0, 0},
        // Palette colours, not palette indices.
        {"palette_color.png", FrameColorSpaceRGB, 10, 10, 0, 0},
        {"green_palette.png", FrameColorSpaceRGB, 320, 240, 0, 0},
        {"sixteen_colours.png", FrameColorSpaceRGB, 600, 400, 0, 0},
        {"bilevel_palette.png", FrameColorSpaceRGB, 10, 10, 0, 0},
        // 16 bits per sample: the high byte, within one level of rounding.
        {"chessboard_RGB.png", FrameColorSpaceRGB, 200, 200, 1, 1},
        {"grey16.png", FrameColorSpaceGreyscale, 200, 200, 1, 1},
        {"rgba16.png", FrameColorSpaceRGBA, 500, 500, 1, 1},
        // JPEG decoders may differ by their inverse transform.
        {"astronaut.jpg", FrameColorSpaceRGB, 512, 512, 1.5, 32},
        {"progressive.jpg", FrameColorSpaceRGB, 451, 300, 1.5, 32},
        {"grey.jpg", FrameColorSpaceGreyscale, 512, 512, 1.5, 32},
        {"hubble_deep_field.jpg", FrameColorSpaceRGB, 1000, 872, 1.5, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image<unsigned char> image(3, 3, nullptr, FrameColorSpaceRGBA);
        Image<unsigned char>::loadFromFile(file(c.name).string(), image);
        ASSERT_EQ(image.colorSpace, c.colorSpace);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        const char* format = c.colorSpace == FrameColorSpaceRGB ? "rgb" : c.colorSpace == FrameColorSpaceRGBA ? "rgba" : "gray";
        const Difference d = compare(testing::pixelBytes(image), reference(c.name, format));
        EXPECT_LE(d.mean, c.meanTolerance);
        EXPECT_LE(d.largest, c.largestTolerance);

        // The same bytes from memory decode the same.
        Image<unsigned char> fromMemory;
        Image<unsigned char>::fromStream(readFile(file(c.name)), fromMemory, false);
        EXPECT_EQ(testing::pixelBytes(fromMemory), testing::pixelBytes(image));
        EXPECT_EQ(fromMemory.colorSpace, image.colorSpace);
    }
}

TEST_F(ImageFiles, GreyscaleDecodingOfAColourJpeg) {
    const Bytes jpeg = readFile(file("astronaut.jpg"));
    Image<unsigned char> colour, grey;
    Image<unsigned char>::fromStream(jpeg, colour, false);
    Image<unsigned char>::fromStream(jpeg, grey, true);
    ASSERT_EQ(grey.channels, 1);
    ASSERT_EQ(grey.width, 512);
    // The decoder's luma and the integer grey weights are the same BT.601 weights.
    Bytes expected(512 * 512);
    ir_rgb2grayscale(expected.data(), colour.data, 512 * 512);
    const Difference d = compare(testing::pixelBytes(grey), expected);
    EXPECT_LE(d.mean, 1.0);
    EXPECT_LE(d.largest, 8);

    // PNG decoding ignores the request.
    Image<unsigned char> png;
    Image<unsigned char>::fromStream(readFile(file("astronaut.png")), png, true);
    EXPECT_EQ(png.colorSpace, FrameColorSpaceRGB);
}

TEST_F(ImageFiles, OtherFormatsAndBrokenBytesGiveAnEmptyOrUnchangedImage) {
    const Image<unsigned char> marker(4, 2, nullptr, FrameColorSpaceRGB);
    for (const char* name : {"camera.gif", "camera.bmp", "chessboard_GRAY_U16.tif"}) {
        Image<unsigned char> image = marker, fromMemory = marker;
        Image<unsigned char>::loadFromFile(file(name).string(), image);
        Image<unsigned char>::fromStream(readFile(file(name)), fromMemory, false);
        EXPECT_TRUE(isEmpty(image)) << name;
        EXPECT_TRUE(isEmpty(fromMemory)) << name;
    }
    Image<unsigned char> image = marker;
    Image<unsigned char>::loadFromFile((*folder_ / "missing.png").string(), image);
    EXPECT_TRUE(isEmpty(image));
    image = marker;
    Image<unsigned char>::fromStream({}, image, false);
    EXPECT_TRUE(isEmpty(image));
    image = marker;
    Image<unsigned char>::fromStream(Bytes(300, 0x5a), image, false);
    EXPECT_TRUE(isEmpty(image));

    // A JPEG or PNG that is recognised but does not decode leaves the image as it was.
    const struct {
        const char* name;
        std::size_t kept;
    } cuts[] = {{"astronaut.jpg", 8}, {"astronaut.png", 40}};
    for (const auto& cut : cuts) {
        Bytes bytes = readFile(file(cut.name));
        bytes.resize(cut.kept);
        image = marker;
        Image<unsigned char>::fromStream(bytes, image, false);
        EXPECT_EQ(image.data, marker.data) << cut.name;
    }
    // A PNG named as a JPEG is read as the PNG it is.
    std::filesystem::copy_file(file("logo.png"), *folder_ / "logo.jpg");
    Image<unsigned char>::loadFromFile((*folder_ / "logo.jpg").string(), image);
    EXPECT_EQ(image.colorSpace, FrameColorSpaceRGBA);
}

// A folder threw out of the stream read, a FIFO blocked for ever and a device was read for ever.
TEST_F(ImageFiles, NamesOfNoRegularFileGiveAnEmptyImageAtOnce) {
    const norvaso::testing::TempDir scratch;
    for (const auto& [kind, path] : norvaso::testing::makeNonRegularFiles(scratch.path(), "image.png")) {
        Image<unsigned char> image(4, 2, nullptr, FrameColorSpaceRGB);
        Image<unsigned char>::loadFromFile(path.string(), image);
        EXPECT_TRUE(isEmpty(image)) << kind;
    }
}

TEST_F(ImageFiles, SizesTheEncodedBytesCannotAccountForAreNotDecoded) {
    // A real JPEG whose frame header claims 60000 x 60000 pixels; decoders fill missing data,
    // so without the check it would make a 10 GB image from 20 kB.
    Bytes jpeg = readFile(file("grey.jpg"));
    const unsigned char startOfFrame[] = {0xff, 0xc0};
    const auto frame = std::search(jpeg.begin(), jpeg.end(), std::begin(startOfFrame), std::end(startOfFrame));
    ASSERT_NE(frame, jpeg.end());
    for (int i = 5; i <= 8; ++i) frame[i] = i % 2 == 1 ? 0xea : 0x60;  // height, width: 0xea60
    const Image<unsigned char> marker(4, 2, nullptr, FrameColorSpaceRGB);
    Image<unsigned char> image = marker;
    Image<unsigned char>::fromStream(jpeg, image, true);
    EXPECT_EQ(image.data, marker.data);
    const auto path = *folder_ / "huge.jpg";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
    Image<unsigned char>::loadFromFile(path.string(), image);
    EXPECT_TRUE(isEmpty(image));
}

// A valid 1-bit PNG of 16384 x 16384 pixels in a few dozen kilobytes: deflate can pack that
// much, but it expands to a quarter of a gigapixel. Decoding is refused from the header, before
// anything is allocated for the pixels; the setting moves the limit.
TEST_F(ImageFiles, ImagesAboveThePixelLimitAreNotDecoded) {
    const auto huge = *folder_ / "huge_bilevel.png";
    const std::string script = norvaso::testing::testData("images/large_bilevel_png.py").string();
    ASSERT_EQ(runCommand("python3 " + script + " 16384 16384 " + huge.string()), 0);
    ASSERT_EQ(Image<unsigned char>::maxDecodedPixels(), Image<unsigned char>::kDefaultMaxDecodedPixels);
    const Image<unsigned char> marker(4, 2, nullptr, FrameColorSpaceRGB);
    Image<unsigned char> image = marker;
    Image<unsigned char>::fromStream(readFile(huge), image, false);
    EXPECT_EQ(image.data, marker.data);
    Image<unsigned char>::loadFromFile(huge.string(), image);
    EXPECT_TRUE(isEmpty(image));

    // A real picture of 512 x 512 pixels on both sides of the limit.
    const Bytes camera = readFile(file("camera.png"));
    for (const std::uint64_t limit : {512u * 512u, 512u * 512u - 1u}) {
        Image<unsigned char>::setMaxDecodedPixels(limit);
        image = marker;
        Image<unsigned char>::fromStream(camera, image, false);
        EXPECT_EQ(image.width, limit == 512u * 512u ? 512 : marker.width) << limit;
        Image<unsigned char>::loadFromFile(file("camera.png").string(), image);
        EXPECT_EQ(image.width, limit == 512u * 512u ? 512 : 0) << limit;
    }
    Image<unsigned char>::setMaxDecodedPixels(Image<unsigned char>::kDefaultMaxDecodedPixels);
}

TEST_F(ImageFiles, EncodingKeepsTheColoursWhereTheyBelong) {
    Image<unsigned char> astronaut;
    Image<unsigned char>::loadFromFile(file("astronaut.png").string(), astronaut);
    Image<unsigned char> logo;
    Image<unsigned char>::loadFromFile(file("logo.png").string(), logo);
    Image<unsigned char> camera;
    Image<unsigned char>::loadFromFile(file("camera.png").string(), camera);
    const Image<unsigned char> logoColours = [&] {
        Image<unsigned char> rgb(logo.width, logo.height, nullptr, FrameColorSpaceRGB);
        for (int i = 0; i < logo.width * logo.height; ++i)
            std::copy_n(logo.data + 4 * i, 3, rgb.data + 3 * i);
        return rgb;
    }();
    const struct {
        const char* name;
        const Image<unsigned char>* image;
        const Image<unsigned char>* expected;  // what the JPEG shows
    } cases[] = {{"RGB", &astronaut, &astronaut}, {"RGBA, alpha dropped", &logo, &logoColours}, {"grey", &camera, &camera}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes encoded;
        Image<unsigned char>::toStream(encoded, *c.image);
        ASSERT_GT(encoded.size(), 2u);
        EXPECT_EQ(encoded[0], 0xff);
        EXPECT_EQ(encoded[1], 0xd8);
        Image<unsigned char> decoded;
        Image<unsigned char>::fromStream(encoded, decoded, false);
        EXPECT_EQ(decoded.colorSpace, c.expected->colorSpace);
        EXPECT_LE(compare(testing::pixelBytes(decoded), testing::pixelBytes(*c.expected)).mean, 4.0);
        if (c.expected->channels == 3) {
            // Red and blue exchanged would be far off.
            Bytes exchanged = testing::pixelBytes(*c.expected);
            for (std::size_t i = 0; i < exchanged.size(); i += 3) std::swap(exchanged[i], exchanged[i + 2]);
            EXPECT_GT(compare(testing::pixelBytes(decoded), exchanged).mean, 10.0);
        }

        // A file gets the same picture, whatever its name says.
        const auto path = *folder_ / "saved.png";
        Image<unsigned char>::saveToFile(path.string(), *c.image);
        const Bytes saved = readFile(path);
        ASSERT_GT(saved.size(), 2u);
        EXPECT_EQ(saved[0], 0xff);
        Image<unsigned char> reloaded;
        Image<unsigned char>::loadFromFile(path.string(), reloaded);
        EXPECT_EQ(testing::pixelBytes(reloaded), testing::pixelBytes(decoded));
    }
    Bytes encoded(5, 1);
    Image<unsigned char>::toStream(encoded, Image<unsigned char>());
    EXPECT_TRUE(encoded.empty());
}

TEST_F(ImageFiles, StoredImagesComeBackGrey) {
    Image<unsigned char> astronaut;
    Image<unsigned char>::loadFromFile(file("astronaut.png").string(), astronaut);
    Bytes grey(512 * 512);
    ir_rgb2grayscale(grey.data(), astronaut.data, 512 * 512);
    std::ostringstream out;
    {
        BinaryOutputStream stream(out);
        stream << astronaut;
    }
    for (const auto reading : testing::kReadings) {
        Image<unsigned char> loaded(2, 2, nullptr, FrameColorSpaceRGB);
        ASSERT_TRUE(testing::read(reading, out.str(), loaded));
        EXPECT_EQ(loaded.colorSpace, FrameColorSpaceGreyscale);
        ASSERT_EQ(loaded.width, 512);
        EXPECT_LE(compare(testing::pixelBytes(loaded), grey).mean, 3.0);
    }

    // The member map: an absent "JPG" keeps the image, broken bytes leave it, none empty it.
    SerializerCache cache;
    std::map<std::string, Variant> members;
    astronaut.toCompositeData(members, cache);
    ASSERT_EQ(members.size(), 1u);
    ASSERT_EQ(members.count("JPG"), 1u);
    const Image<unsigned char> marker(4, 2, nullptr, FrameColorSpaceRGB);
    Image<unsigned char> image = marker;
    std::map<std::string, Variant> none;
    image.fromCompositeData(none, cache);
    EXPECT_EQ(image.data, marker.data);
    members["JPG"].asBlob().resize(8);
    image.fromCompositeData(members, cache);
    EXPECT_EQ(image.data, marker.data);
    members["JPG"].asBlob().clear();
    image.fromCompositeData(members, cache);
    EXPECT_TRUE(isEmpty(image));
    EXPECT_EQ(image.wrapMember("data", cache), nullptr);
}

TEST(ImageConversions, GreyscaleOfEveryLayout) {
    const unsigned char rgba[] = {255, 0, 0, 9, 0, 255, 0, 9, 0, 0, 255, 9, 255, 255, 255, 9, 10, 20, 30, 9, 1, 2, 3, 9};
    const unsigned char rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 10, 20, 30, 1, 2, 3};
    const Bytes expected = {76, 149, 29, 255, 18, 1};
    const Image<unsigned char> colour(3, 2, rgb, FrameColorSpaceRGB), withAlpha(3, 2, rgba, FrameColorSpaceRGBA);
    const unsigned char greyBytes[] = {1, 2, 3, 4, 5, 6};
    const Image<unsigned char> grey(3, 2, greyBytes, FrameColorSpaceGreyscale), other(3, 2, greyBytes, FrameColorSpace(7));
    const struct {
        const char* name;
        const Image<unsigned char>* source;
        Bytes expected;
    } cases[] = {{"RGB", &colour, expected}, {"RGBA", &withAlpha, expected},
                 {"grey", &grey, Bytes(greyBytes, greyBytes + 6)}, {"colour space 7", &other, Bytes(greyBytes, greyBytes + 6)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image<unsigned char> out(9, 9, nullptr, FrameColorSpaceRGBA);
        Image<unsigned char>::convertToGreyscale(*c.source, out);
        EXPECT_EQ(out.colorSpace, FrameColorSpaceGreyscale);
        EXPECT_EQ(testing::pixelBytes(out), c.expected);
        // Into the source itself, and into a shallow copy of it.
        Image<unsigned char> same = c.source->subImage(0, 0, 3, 2, 1);
        Image<unsigned char>::convertToGreyscale(same, same);
        EXPECT_EQ(testing::pixelBytes(same), c.expected);
        Image<unsigned char> source = c.source->subImage(0, 0, 3, 2, 1), copy = source;
        Image<unsigned char>::convertToGreyscale(source, copy);
        EXPECT_EQ(testing::pixelBytes(copy), c.expected);
    }
    // A view whose rows are further apart than its width.
    WrappedLayer<unsigned char> view;
    view.width = 1;
    view.height = 2;
    view.stride = 3;
    view.channels = 3;
    view.colorSpace = FrameColorSpaceRGB;
    view.data = const_cast<unsigned char*>(rgb);
    Image<unsigned char> out;
    Image<unsigned char>::convertToGreyscale(view, out);
    EXPECT_EQ(testing::pixelBytes(out), (Bytes{76, 255}));
}

TEST(ImageConversions, Transparency) {
    const unsigned char rgba[] = {1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 128, 10, 11, 12, 255};
    const Image<unsigned char> transparent(2, 2, rgba, FrameColorSpaceRGBA);
    Image<unsigned char> alpha;
    Image<unsigned char>::extractTransparency(transparent, alpha);
    EXPECT_EQ(alpha.colorSpace, FrameColorSpaceGreyscale);
    EXPECT_EQ(testing::pixelBytes(alpha), (Bytes{255, 0, 128, 255}));

    Bytes opaqueBytes(rgba, rgba + 16);
    opaqueBytes[7] = opaqueBytes[11] = 255;
    const Image<unsigned char> marker(4, 2, nullptr, FrameColorSpaceRGB);
    Image<unsigned char> untouched = marker;
    Image<unsigned char>::extractTransparency(Image<unsigned char>(2, 2, opaqueBytes.data(), FrameColorSpaceRGBA), untouched);
    EXPECT_EQ(untouched.data, marker.data);
    Image<unsigned char>::extractTransparency(Image<unsigned char>(2, 2, nullptr, FrameColorSpaceRGB), untouched);
    EXPECT_TRUE(isEmpty(untouched));

    // White regions reaching a corner become transparent (0); the enclosed white island and
    // everything else stay 255.
    const Bytes source = {
        255, 255, 0, 0,   0,   0,
        255, 0,   0, 255, 255, 0,
        0,   0,   0, 255, 0,   0,
        0,   0,   0, 0,   0,   255,
        0,   0,   0, 0,   255, 255,
    };
    const Bytes expected = {
        0,   0,   255, 255, 255, 255,
        0,   255, 255, 255, 255, 255,
        255, 255, 255, 255, 255, 255,
        255, 255, 255, 255, 255, 0,
        255, 255, 255, 255, 0,   0,
    };
    Image<unsigned char> mask;
    const Image<unsigned char> image(6, 5, source.data(), FrameColorSpaceGreyscale);
    Image<unsigned char>::extractTransparencyWhite(image, mask);
    EXPECT_EQ(testing::pixelBytes(mask), expected);
    Image<unsigned char> inPlace(6, 5, source.data(), FrameColorSpaceGreyscale);
    Image<unsigned char>::extractTransparencyWhite(inPlace, inPlace);
    EXPECT_EQ(testing::pixelBytes(inPlace), expected);
    Image<unsigned char>::extractTransparencyWhite(Image<unsigned char>(6, 5, nullptr, FrameColorSpaceGreyscale), mask);
    EXPECT_EQ(testing::pixelBytes(mask), Bytes(30, 255));
}

TEST(ImageConversions, FromANullBitmapIsEmpty) {
    Image<unsigned char> image(2, 2, nullptr, FrameColorSpaceRGB);
    Image<unsigned char>::fromFreeImage(nullptr, image);
    EXPECT_TRUE(isEmpty(image));
    Image<unsigned char>::SwapRedBlue32(nullptr);
}

}  // namespace
}  // namespace ostrel
