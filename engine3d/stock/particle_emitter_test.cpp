#include "engine3d/stock/particle_emitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine3d/core/scene/camera.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/node_clone_context.h"
#include "engine3d/core/scene/scene.h"
#include "engine3d/stock/sprite_batch.h"
#include "engine3d/stock/sprite_testing.h"
#include "engine3d/testing/stock_state.h"

namespace gameplay {
namespace {

using testkit::batchVertices;
using testkit::kGridAtlas;  // 512 x 512
using testkit::PropertiesText;

// Every emitter of a test starts from an empty shared update clock and a seeded rand().
class ParticleEmitterTest : public testkit::StockTest {
  protected:
    void SetUp() override {
        StockTest::SetUp();
        testkit::resetParticleUpdateClock();
        std::srand(11);
    }
    void TearDown() override {
        testkit::resetParticleUpdateClock();
        StockTest::TearDown();
    }

    // An emitter whose particles start where told, still, and live long.
    static ParticleEmitter* stillEmitter(unsigned int max = 10) {
        ParticleEmitter* emitter =
            ParticleEmitter::create(kGridAtlas, ParticleEmitter::BLEND_ALPHA, max);
        EXPECT_NE(emitter, nullptr);
        if (emitter == nullptr) return nullptr;
        emitter->setVelocity(Vector3(0, 0, 0), Vector3(0, 0, 0));
        emitter->setEnergy(100000.0f, 100000.0f);
        return emitter;
    }
};

TEST_F(ParticleEmitterTest, UpdatesActOnlyOnceAllEmittersGathered8Ms) {
    ParticleEmitter* first = stillEmitter();
    ParticleEmitter* second = stillEmitter();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->setVelocity(Vector3(1000, 0, 0), Vector3(0, 0, 0));
    first->emitOnce(1);
    first->start();
    second->start();
    const float x = first->getParticles()[0].position.x;
    // 3 + 4 ms over two emitters: nothing moves or ages.
    first->update(3.0f);
    second->update(4.0f);
    EXPECT_EQ(first->getParticles()[0].position.x, x);
    EXPECT_EQ(first->getParticles()[0].energy, 100000);
    // The next update uses all 9 ms gathered.
    first->update(2.0f);
    EXPECT_FLOAT_EQ(first->getParticles()[0].position.x, x + 9.0f);
    EXPECT_EQ(first->getParticles()[0].energy, 100000 - 9);
    // And the clock starts over.
    second->update(7.0f);
    EXPECT_FLOAT_EQ(first->getParticles()[0].position.x, x + 9.0f);
    first->release();
    second->release();
}

TEST_F(ParticleEmitterTest, TheDefaultRateEmitsOneParticlePer100MsUpToTheMaximum) {
    ParticleEmitter* emitter = stillEmitter(3);
    ASSERT_NE(emitter, nullptr);
    EXPECT_EQ(emitter->getEmissionRate(), 10u);
    emitter->update(500.0f);  // not started: nothing
    EXPECT_EQ(emitter->getParticlesCount(), 0u);
    emitter->start();
    struct Step {
        float elapsed;
        unsigned int count;
    };
    // (An update of less than 8 ms would only gather.)
    for (const Step& step : {Step{50, 0}, Step{50, 1}, Step{90, 1}, Step{10, 2}, Step{1000, 3}}) {
        emitter->update(step.elapsed);
        EXPECT_EQ(emitter->getParticlesCount(), step.count) << step.elapsed;
    }
    emitter->emitOnce(5);
    EXPECT_EQ(emitter->getParticlesCount(), 3u);
    emitter->stop();
    emitter->update(1000.0f);  // stopped and on no node: inactive, nothing ages
    EXPECT_EQ(emitter->getParticlesCount(), 3u);
    emitter->release();
}

TEST_F(ParticleEmitterTest, RaisingTheMaximumGrowsTheParticleArray) {
    ParticleEmitter* emitter = stillEmitter(2);
    ASSERT_NE(emitter, nullptr);
    emitter->setParticleCountMax(6);
    // Past the two slots made at creation.
    emitter->emitOnce(6);
    EXPECT_EQ(emitter->getParticlesCount(), 6u);
    emitter->start();
    emitter->update(16.0f);
    EXPECT_EQ(emitter->getParticlesCount(), 6u);
    emitter->setParticleCountMax(1);
    emitter->emitOnce(1);
    EXPECT_EQ(emitter->getParticlesCount(), 6u);
    emitter->release();
}

TEST_F(ParticleEmitterTest, ADyingParticlesSlotIsTakenByTheLastLiveOne) {
    ParticleEmitter* emitter = stillEmitter();
    ASSERT_NE(emitter, nullptr);
    emitter->setVelocity(Vector3(0, 100, 0), Vector3(0, 0, 0));
    const float lives[] = {100.0f, 1000.0f, 2000.0f};
    for (int i = 0; i < 3; ++i) {
        emitter->setEnergy(lives[i], lives[i]);
        emitter->setPosition(Vector3(static_cast<float>(i), 0, 0), Vector3(0, 0, 0));
        emitter->emitOnce(1);
    }
    emitter->setEmissionRate(0);
    emitter->start();
    emitter->update(150.0f);
    ASSERT_EQ(emitter->getParticlesCount(), 2u);
    const ParticleEmitter::Particle* particles = emitter->getParticles();
    // The last one moved into slot 0 and is next updated in the following pass.
    EXPECT_EQ(particles[0].position.x, 2.0f);
    EXPECT_EQ(particles[0].energy, 2000);
    EXPECT_EQ(particles[0].position.y, 0.0f);
    EXPECT_EQ(particles[1].position.x, 1.0f);
    EXPECT_EQ(particles[1].energy, 850);
    EXPECT_FLOAT_EQ(particles[1].position.y, 15.0f);
    // Colour and size move from start to end with the life spent.
    EXPECT_FLOAT_EQ(particles[1].color.x, 0.15f);
    emitter->update(100.0f);
    EXPECT_EQ(emitter->getParticles()[0].energy, 1900);
    emitter->release();
}

TEST_F(ParticleEmitterTest, EmittedValuesAreTheSeededDrawsInTheirOrder) {
    ParticleEmitter* emitter = stillEmitter();
    ASSERT_NE(emitter, nullptr);
    emitter->setPosition(Vector3(1, 2, 3), Vector3(4, 5, 6));
    emitter->setEnergy(100.0f, 300.0f);
    std::srand(5);
    emitter->emitOnce(1);
    // Colour start and end (8 draws), energy, size start and end, the two rotation speeds and
    // the angle, then the position: value + variance x (2r - 1), r = rand() / 2^31.
    std::srand(5);
    std::vector<double> r;
    for (int i = 0; i < 17; ++i) r.push_back(std::rand() / 2147483648.0);
    const ParticleEmitter::Particle& p = emitter->getParticles()[0];
    EXPECT_EQ(p.energyStart, static_cast<long>(static_cast<float>(100.0 + 200.0 * r[8])));
    EXPECT_FLOAT_EQ(p.position.x, static_cast<float>(1 + 4 * (2 * r[14] - 1)));
    EXPECT_FLOAT_EQ(p.position.y, static_cast<float>(2 + 5 * (2 * r[15] - 1)));
    EXPECT_FLOAT_EQ(p.position.z, static_cast<float>(3 + 6 * (2 * r[16] - 1)));

    // In an ellipsoid every position lies within the variance around the value.
    emitter->setEllipsoid(true);
    emitter->emitOnce(9);
    for (unsigned int i = 1; i < emitter->getParticlesCount(); ++i) {
        const Vector3& q = emitter->getParticles()[i].position;
        const float dx = (q.x - 1) / 4, dy = (q.y - 2) / 5, dz = (q.z - 3) / 6;
        EXPECT_LE(dx * dx + dy * dy + dz * dz, 1.0f + 1e-5f);
    }
    emitter->release();
}

TEST_F(ParticleEmitterTest, FramesAdvanceLoopedByDurationAndUnloopedWithTheLife) {
    ParticleEmitter* emitter = stillEmitter();
    ASSERT_NE(emitter, nullptr);
    emitter->setSpriteFrameCoords(4, 256, 256);
    ASSERT_EQ(emitter->getSpriteFrameCount(), 4u);
    emitter->setSpriteAnimated(true);
    emitter->setSpriteLooped(true);
    emitter->setSpriteFrameDuration(100.0f);
    emitter->emitOnce(1);
    emitter->start();
    emitter->setEmissionRate(0);
    struct Step {
        float elapsed;
        unsigned int frame;
    };
    for (const Step& step : {Step{50, 0}, Step{200, 2}, Step{200, 0}}) {
        emitter->update(step.elapsed);
        EXPECT_EQ(emitter->getParticles()[0].frame, step.frame) << step.elapsed;
    }

    // Unlooped over a life of 1000 ms: a quarter of the life per frame, the last to the end.
    ParticleEmitter* lived = stillEmitter();
    lived->setSpriteFrameCoords(4, 256, 256);
    lived->setSpriteAnimated(true);
    lived->setEnergy(1000.0f, 1000.0f);
    lived->emitOnce(1);
    lived->start();
    lived->setEmissionRate(0);
    for (const Step& step : {Step{200, 0}, Step{100, 1}, Step{300, 2}, Step{300, 3}, Step{90, 3}}) {
        lived->update(step.elapsed);
        EXPECT_EQ(lived->getParticles()[0].frame, step.frame) << step.elapsed;
    }
    emitter->release();
    lived->release();
}

TEST_F(ParticleEmitterTest, FilesGiveSettingsFramesAndBlendModes) {
    const std::string path = kGridAtlas;
    PropertiesText text("particle p\n{\n    sprite\n    {\n        path = " + path +
                        "\n        blending = ADDITIVE\n        frameCount = 3\n"
                        "        width = 256\n        height = 256\n        animated = true\n"
                        "        frameRandomOffset = 2\n    }\n    sizeStartMin = 2\n"
                        "    velocityVar = 0, 0, 0\n    colorEnd = 1, 0, 0, 1\n}\n");
    ParticleEmitter* emitter = ParticleEmitter::create(text.top());
    ASSERT_NE(emitter, nullptr);
    EXPECT_EQ(emitter->getBlendMode(), ParticleEmitter::BLEND_ADDITIVE);
    EXPECT_EQ(emitter->getParticleCountMax(), 100u);
    EXPECT_EQ(emitter->getEmissionRate(), 10u);
    EXPECT_EQ(emitter->getSizeStartMin(), 2.0f);
    EXPECT_EQ(emitter->getEnergyMax(), 0.0f);
    EXPECT_TRUE(emitter->isSpriteAnimated());
    EXPECT_EQ(emitter->getSpriteFrameCount(), 3u);
    EXPECT_EQ(emitter->getSpriteTexCoords(),
              (std::vector<float>{0, 1, 0.5f, 0.5f, 0.5f, 1, 1, 0.5f, 0, 0.5f, 0.5f, 0}));
    emitter->release();

    // Without a frame count or a cell size: one frame over the whole texture.
    for (const char* sprite : {"        frameCount = 3\n", "        width = 16\n        height = 16\n", ""}) {
        PropertiesText bare("particle\n{\n    sprite\n    {\n        path = " + path + "\n" +
                            sprite + "    }\n    particleCountMax = 7\n    emissionRate = 4\n}\n");
        ParticleEmitter* plain = ParticleEmitter::create(bare.top());
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(plain->getSpriteTexCoords(), (std::vector<float>{0, 1, 1, 0})) << sprite;
        EXPECT_EQ(plain->getParticleCountMax(), 7u);
        EXPECT_EQ(plain->getEmissionRate(), 4u);
        EXPECT_EQ(plain->getBlendMode(), ParticleEmitter::BLEND_ALPHA);
        plain->release();
    }

    for (const std::string& bad : {
             std::string("particle\n{\n    sizeStartMin = 2\n}\n"),
             "particle\n{\n    texture\n    {\n        path = " + path + "\n    }\n}\n",
             std::string("particle\n{\n    sprite\n    {\n        width = 2\n    }\n}\n"),
             std::string("particle\n{\n    sprite\n    {\n        path = none.png\n    }\n}\n"),
             "sprite\n{\n    path = " + path + "\n}\n",
         }) {
        EXPECT_EQ(ParticleEmitter::create(PropertiesText(bad).top()), nullptr) << bad;
    }
    EXPECT_EQ(ParticleEmitter::create(static_cast<Properties*>(nullptr)), nullptr);
    EXPECT_EQ(ParticleEmitter::create("none.png", ParticleEmitter::BLEND_ALPHA, 4), nullptr);

    struct Name {
        const char* name;
        ParticleEmitter::BlendMode mode;
    };
    const Name names[] = {
        {"BLEND_NONE", ParticleEmitter::BLEND_NONE},         {"NONE", ParticleEmitter::BLEND_NONE},
        {"BLEND_OPAQUE", ParticleEmitter::BLEND_NONE},       {"OPAQUE", ParticleEmitter::BLEND_NONE},
        {"BLEND_ALPHA", ParticleEmitter::BLEND_ALPHA},       {"ALPHA", ParticleEmitter::BLEND_ALPHA},
        {"BLEND_TRANSPARENT", ParticleEmitter::BLEND_ALPHA}, {"TRANSPARENT", ParticleEmitter::BLEND_ALPHA},
        {"BLEND_ADDITIVE", ParticleEmitter::BLEND_ADDITIVE}, {"ADDITIVE", ParticleEmitter::BLEND_ADDITIVE},
        {"BLEND_MULTIPLIED", ParticleEmitter::BLEND_MULTIPLIED},
        {"MULTIPLIED", ParticleEmitter::BLEND_MULTIPLIED},
        {"additive", ParticleEmitter::BLEND_ALPHA},          {"GLOW", ParticleEmitter::BLEND_ALPHA},
        {"", ParticleEmitter::BLEND_ALPHA},
    };
    for (const Name& n : names) {
        EXPECT_EQ(ParticleEmitter::getBlendModeFromString(n.name), n.mode) << n.name;
    }
}

TEST_F(ParticleEmitterTest, ParticlesFaceTheCameraAndNeedOneToBeDrawn) {
    ParticleEmitter* emitter = stillEmitter();
    ASSERT_NE(emitter, nullptr);
    emitter->setSize(4.0f, 4.0f, 4.0f, 4.0f);
    emitter->setPosition(Vector3(1, 2, 3), Vector3(0, 0, 0));
    EXPECT_EQ(emitter->draw(), 0u);  // neither started nor with particles on a node
    // Started without a node: emitted as at the origin, but nothing to draw with.
    emitter->start();
    emitter->update(100.0f);
    ASSERT_EQ(emitter->getParticlesCount(), 1u);
    EXPECT_EQ(emitter->getParticles()[0].position.x, 1.0f);
    EXPECT_EQ(emitter->draw(), 0u);

    Scene* scene = Scene::create();
    Node* cameraNode = scene->addNode("camera");
    Camera* camera = Camera::createPerspective(45.0f, 4.0f / 3.0f, 0.1f, 100.0f);
    cameraNode->setCamera(camera);
    scene->setActiveCamera(camera);
    cameraNode->setTranslation(0.0f, 0.0f, 20.0f);
    cameraNode->rotateY(0.3f);
    Node* node = scene->addNode("emitter");
    node->setTranslation(10.0f, 0.0f, 0.0f);
    node->setDrawable(emitter);
    emitter->emitOnce(1);
    EXPECT_EQ(emitter->getParticles()[1].position.x, 11.0f);
    EXPECT_EQ(emitter->draw(), 1u);
    const auto vertices = batchVertices(emitter->getBatch());
    ASSERT_EQ(vertices.size(), 8u);
    // Each quad spans the camera's right and up vectors about its particle.
    Vector3 right;
    cameraNode->getWorldMatrix().getRightVector(&right);
    right.normalize();
    for (unsigned int q = 0; q < 2; ++q) {
        const Vector3& centre = emitter->getParticles()[q].position;
        const auto& first = vertices[q * 4];
        const auto& second = vertices[q * 4 + 1];
        EXPECT_NEAR(second.x - first.x, 4.0f * right.x, 1e-4f);
        EXPECT_NEAR(second.z - first.z, 4.0f * right.z, 1e-4f);
        EXPECT_NEAR((first.x + vertices[q * 4 + 3].x) * 0.5f, centre.x, 1e-4f);
        EXPECT_NEAR((first.y + vertices[q * 4 + 3].y) * 0.5f, centre.y, 1e-4f);
    }
    // A random start frame beyond the one frame draws that frame (the table is not overrun).
    emitter->setSpriteFrameRandomOffset(9);
    emitter->emitOnce(4);
    unsigned int highest = 0;
    for (unsigned int i = 0; i < emitter->getParticlesCount(); ++i) {
        highest = std::max(highest, emitter->getParticles()[i].frame);
    }
    EXPECT_GT(highest, 0u);
    EXPECT_EQ(emitter->draw(), 1u);
    for (const auto& vertex : batchVertices(emitter->getBatch())) {
        EXPECT_TRUE(vertex.u == 0.0f || vertex.u == 1.0f);
    }
    // Stopped, on a node with live particles: still drawn; without them, not.
    emitter->stop();
    EXPECT_TRUE(emitter->isActive());
    node->setDrawable(nullptr);
    EXPECT_FALSE(emitter->isActive());
    EXPECT_EQ(emitter->draw(), 0u);
    camera->release();
    scene->release();
    emitter->release();
}

TEST_F(ParticleEmitterTest, ClonesStartStoppedAndEmptyWithTheSameSettings) {
    ParticleEmitter* emitter = stillEmitter(5);
    ASSERT_NE(emitter, nullptr);
    emitter->setSpriteFrameCoords(2, 128, 64);
    emitter->setBlendMode(ParticleEmitter::BLEND_MULTIPLIED);
    emitter->setEmissionRate(25);
    emitter->setSize(1, 2, 3, 4);
    emitter->start();
    emitter->emitOnce(3);
    NodeCloneContext context;
    auto* copy = static_cast<ParticleEmitter*>(emitter->clone(context));
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->isStarted());
    EXPECT_EQ(copy->getParticlesCount(), 0u);
    EXPECT_EQ(copy->getParticleCountMax(), 5u);
    EXPECT_EQ(copy->getEmissionRate(), 25u);
    EXPECT_EQ(copy->getSizeEndMax(), 4.0f);
    EXPECT_EQ(copy->getBlendMode(), ParticleEmitter::BLEND_MULTIPLIED);
    EXPECT_EQ(copy->getSpriteTexCoords(), emitter->getSpriteTexCoords());
    EXPECT_EQ(copy->getTexture(), emitter->getTexture());
    EXPECT_NE(copy->getBatch(), emitter->getBatch());
    emitter->release();
    copy->emitOnce(2);
    EXPECT_EQ(copy->getParticlesCount(), 2u);
    copy->release();
}

}  // namespace
}  // namespace gameplay
