#include "engine3d/graphics/texture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine3d/base/file_system.h"
#include "engine3d/graphics/graphics_testing.h"
#include "engine3d/graphics/image.h"
#include "engine3d/testing/gl_recorder.h"
#include "testsupport/temp_dir.h"

namespace gameplay {
namespace {

using testkit::GlRecorder;
using testkit::materialFile;

GLint textureParameter(const Texture& texture, GLenum name) {
    GLint value = 0;
    glBindTexture(GL_TEXTURE_2D, texture.getHandle());
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    glBindTexture(GL_TEXTURE_2D, 0);
    setCurrentTextureId(0);
    return value;
}

class TextureTest : public testkit::EngineGraphicsTest {};

TEST_F(TextureTest, FileTexturesAreSharedByResourcePathAndName) {
    norvaso::testing::TempDir first;
    norvaso::testing::TempDir second;
    for (const auto* dir : {&first, &second}) {
        std::filesystem::create_directories(dir->path() / "maps");
        std::filesystem::copy_file(materialFile("rgb.png"), dir->path() / "maps" / "rgb.png");
    }
    FileSystem::setResourcePath((first.path().string() + "/").c_str());
    Texture* a = Texture::create("maps/rgb.png");
    Texture* again = Texture::create("maps/rgb.png");
    FileSystem::setResourcePath((second.path().string() + "/").c_str());
    Texture* b = Texture::create("maps/rgb.png");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a, again);
    EXPECT_EQ(a->getRefCount(), 2u);
    EXPECT_NE(a, b);
    EXPECT_EQ(std::string(b->getPath()), second.path().string() + "//maps/rgb.png");

    // The last release takes the texture out of the cache: the name loads anew.
    b->release();
    Texture* reloaded = Texture::create("maps/rgb.png");
    ASSERT_NE(reloaded, nullptr);
    EXPECT_EQ(reloaded->getRefCount(), 1u);
    reloaded->release();
    a->release();
    again->release();
}

TEST_F(TextureTest, ExtensionsDecideTheLoaderWhateverTheirCase) {
    norvaso::testing::TempDir dir;
    for (const char* name : {"model.PNG", "model.jpeg", "model.pn", "model", "model.png.txt"}) {
        std::filesystem::copy_file(materialFile("rgb.png"), dir.path() / name);
    }
    FileSystem::setResourcePath((dir.path().string() + "/").c_str());
    Texture* upper = Texture::create("model.PNG");
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->getWidth(), 64u);
    upper->release();
    for (const char* name : {"model.jpeg", "model.pn", "model", "model.png.txt", "missing.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Texture::create(name), nullptr);
    }
    EXPECT_EQ(Texture::create(static_cast<const char*>(nullptr)), nullptr);
}

// Sides that are not powers of two: no mipmaps, clamped, linear; a sampler cannot change that.
// Sides that are: mipmaps on request, repeat; asking again without mipmaps shares the texture.
TEST_F(TextureTest, MipmapsAndWrappingFollowThePowerOfTwoRule) {
    Texture* npot = Texture::create(materialFile("photo300x200.png").c_str(), true);
    ASSERT_NE(npot, nullptr);
    EXPECT_FALSE(npot->isPowerOfTwo());
    EXPECT_FALSE(npot->isMipmapped());
    EXPECT_EQ(textureParameter(*npot, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    Texture::Sampler* sampler = Texture::Sampler::create(npot);
    sampler->setWrapMode(Texture::REPEAT, Texture::REPEAT, Texture::REPEAT);
    sampler->setFilterMode(Texture::LINEAR_MIPMAP_LINEAR, Texture::LINEAR);
    sampler->bind();
    EXPECT_EQ(textureParameter(*npot, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(textureParameter(*npot, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(textureParameter(*npot, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    sampler->release();
    npot->release();

    GlRecorder recorder;
    Texture* pot = Texture::create(materialFile("texcoords256.png").c_str(), true);
    ASSERT_NE(pot, nullptr);
    EXPECT_TRUE(pot->isMipmapped());
    EXPECT_EQ(recorder.count("glGenerateMipmap"), 1u);
    EXPECT_EQ(textureParameter(*pot, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(textureParameter(*pot, GL_TEXTURE_WRAP_T), GL_REPEAT);
    Texture* shared = Texture::create(materialFile("texcoords256.png").c_str(), false);
    EXPECT_EQ(shared, pot);
    EXPECT_EQ(recorder.count("glGenerateMipmap"), 1u);
    shared->release();
    pot->release();
}

TEST_F(TextureTest, SamplersBindOnlyWhatTheRecordSaysIsMissing) {
    Texture* texture = Texture::create(materialFile("texcoords256.png").c_str());
    ASSERT_NE(texture, nullptr);
    Texture::Sampler* sampler = Texture::Sampler::create(texture);
    sampler->bind();
    sampler->setFilterMode(Texture::NEAREST, Texture::NEAREST);

    GlRecorder recorder;
    setCurrentTextureId(0);
    sampler->bind();
    EXPECT_EQ(recorder.count("glBindTexture"), 1u);
    EXPECT_EQ(recorder.count("glTexParameteri"), 2u);  // the two filters that changed
    recorder.clear();
    sampler->bind();
    EXPECT_TRUE(recorder.calls().empty());

    // Wrap R is kept but never applied.
    sampler->setWrapMode(Texture::REPEAT, Texture::REPEAT, Texture::REPEAT);
    sampler->bind();
    const auto wraps = recorder.callsNamed("glTexParameteri");
    ASSERT_EQ(wraps.size(), 2u);
    EXPECT_EQ(wraps[0].args[1], GL_TEXTURE_WRAP_S);
    EXPECT_EQ(wraps[1].args[1], GL_TEXTURE_WRAP_T);
    sampler->release();
    texture->release();
}

// The driver may give a deleted texture's name to the next texture: the record must not make
// its first bind look done.
TEST_F(TextureTest, DestroyingTheCurrentTextureForgetsIt) {
    Texture* first = Texture::create(Texture::RGBA, 4, 4, nullptr);
    Texture::Sampler* firstSampler = Texture::Sampler::create(first);
    first->release();
    firstSampler->bind();
    firstSampler->release();

    Texture* second = Texture::create(Texture::RGBA, 4, 4, nullptr);
    Texture::Sampler* secondSampler = Texture::Sampler::create(second);
    second->release();
    GlRecorder recorder;
    secondSampler->bind();
    EXPECT_EQ(recorder.count("glBindTexture"), 1u);
    secondSampler->release();
}

TEST_F(TextureTest, UploadedPixelsAreTheDecodedImage) {
    for (const char* file : {"rgb.png", "partial_alpha.png", "cesium_palette.png"}) {
        SCOPED_TRACE(file);
        Image* image = Image::create(materialFile(file).c_str());
        ASSERT_NE(image, nullptr);
        Texture* texture = Texture::create(image, false);
        ASSERT_NE(texture, nullptr);
        const int channels = image->getFormat() == Image::RGBA ? 4 : 3;
        const std::vector<unsigned char> decoded(
            image->getData(),
            image->getData() + std::size_t{image->getWidth()} * image->getHeight() * channels);
        EXPECT_TRUE(testkit::readTextureLevel(texture->getHandle(), 0, texture->getWidth(),
                                              texture->getHeight()) ==
                    testkit::asRgba(decoded, channels));
        texture->release();
        image->release();
    }
    const unsigned char data[6 * 4 * 3] = {};
    EXPECT_EQ(Texture::create(Texture::NONE, 2, 2, data, false, Texture::TEXTURE_CUBE), nullptr);
    Texture* cube = Texture::create(Texture::RGB, 2, 2, data, false, Texture::TEXTURE_CUBE);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->getType(), Texture::TEXTURE_CUBE);
    cube->release();
}

TEST_F(TextureTest, WrappedNamesTakeTheirTypeFromTheDriver) {
    GLuint names[2];
    glGenTextures(2, names);
    glBindTexture(GL_TEXTURE_CUBE_MAP, names[1]);
    glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
    glBindTexture(GL_TEXTURE_2D, names[0]);
    glBindTexture(GL_TEXTURE_2D, 0);
    Texture* flat = Texture::create(names[0], 8, 8);
    Texture* cube = Texture::create(names[1], 8, 8);
    Texture* none = Texture::create(GLuint{987654}, 8, 8);
    EXPECT_EQ(flat->getType(), Texture::TEXTURE_2D);
    EXPECT_EQ(cube->getType(), Texture::TEXTURE_CUBE);
    EXPECT_EQ(static_cast<int>(none->getType()), 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    flat->release();
    cube->release();
    none->release();
}

}  // namespace
}  // namespace gameplay
