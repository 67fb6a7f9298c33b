#include "engine3d/core/scene/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine3d/base/properties.h"
#include "engine3d/core/scene/light.h"
#include "engine3d/core/scene/node.h"
#include "engine3d/core/scene/node_clone_context.h"
#include "engine3d/core/scene/scene_testing.h"
#include "engine3d/testing/memory_stream.h"

namespace gameplay {
namespace {

using testkit::matricesNear;
using testkit::toGlm;
using testkit::vectorsNear;

using CameraTest = testkit::EngineSceneTest;

// Counts notifications and can act inside one.
class CameraWatcher : public Camera::Listener {
  public:
    int calls = 0;
    std::function<void()> onCall;
    void cameraChanged(Camera*) override {
        ++calls;
        if (onCall) onCall();
    }
};

// The cases are written on one line; the format wants the braces' contents on lines of their own.
std::unique_ptr<Properties> parsedNamespace(std::string text) {
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"{ ", "{\n"}, {" }", "\n}\n"}}) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
            text.replace(at, from.size(), to);
        }
    }
    testkit::MemoryStream stream(text);
    auto root = std::make_unique<Properties>(&stream);
    return root;
}

// A camera on a node at (1, 2, 10) turned a little about y, as GLM sees it.
struct PlacedCamera {
    Node* node = Node::create("eye");
    Camera* camera = Camera::createPerspective(50.0f, 1.5f, 0.5f, 40.0f);
    PlacedCamera() {
        node->setTranslation(1.0f, 2.0f, 10.0f);
        node->setRotation(Vector3(0.0f, 1.0f, 0.0f), 0.3f);
        node->setCamera(camera);
    }
    ~PlacedCamera() {
        camera->release();
        node->release();
    }
    glm::mat4 view() const { return glm::inverse(toGlm(node->getWorldMatrix())); }
    static glm::mat4 projection(float fov = 50.0f) {
        return glm::perspective(glm::radians(fov), 1.5f, 0.5f, 40.0f);
    }
};

TEST_F(CameraTest, ANewCameraComputesViewAndProjectionOnTheFirstViewProjectionRead) {
    PlacedCamera placed;
    EXPECT_TRUE(matricesNear(placed.camera->getViewProjectionMatrix(),
                             PlacedCamera::projection() * placed.view()));
    EXPECT_TRUE(matricesNear(placed.camera->getInverseViewProjectionMatrix(),
                             glm::inverse(PlacedCamera::projection() * placed.view()), 1e-3f));
    EXPECT_TRUE(matricesNear(placed.camera->getInverseViewMatrix(),
                             toGlm(placed.node->getWorldMatrix())));
    // Without a node the view is the identity.
    Camera* loose = Camera::createPerspective(50.0f, 1.5f, 0.5f, 40.0f);
    EXPECT_TRUE(loose->getViewMatrix().isIdentity());
    loose->release();
}

TEST_F(CameraTest, EachEventDirtiesWhatItChangesAndNotifies) {
    PlacedCamera placed;
    CameraWatcher watcher;
    placed.camera->addListener(&watcher);
    placed.camera->getViewProjectionMatrix();

    // A lens setter: projection and what depends on it.
    placed.camera->setFieldOfView(30.0f);
    EXPECT_EQ(watcher.calls, 1);
    EXPECT_TRUE(matricesNear(placed.camera->getViewProjectionMatrix(),
                             PlacedCamera::projection(30.0f) * placed.view()));

    // Moving the node: view and what depends on it, the projection kept.
    placed.node->translateX(2.0f);
    EXPECT_EQ(watcher.calls, 2);
    EXPECT_TRUE(matricesNear(placed.camera->getViewMatrix(), placed.view()));
    EXPECT_TRUE(matricesNear(placed.camera->getViewProjectionMatrix(),
                             PlacedCamera::projection(30.0f) * placed.view()));
    const Vector3 eye = placed.node->getTranslationWorld();
    const Vector3 forward = placed.node->getForwardVectorWorld();
    EXPECT_TRUE(placed.camera->getFrustum().intersects(eye.x + forward.x, eye.y + forward.y,
                                                       eye.z + forward.z));
    EXPECT_FALSE(placed.camera->getFrustum().intersects(eye.x - forward.x, eye.y - forward.y,
                                                        eye.z - forward.z));

    // A custom projection holds through lens changes until it is reset.
    Matrix custom;
    Matrix::createOrthographic(4.0f, 3.0f, 1.0f, 9.0f, &custom);
    placed.camera->setProjectionMatrix(custom);
    EXPECT_EQ(watcher.calls, 3);
    placed.camera->setFieldOfView(70.0f);
    EXPECT_TRUE(matricesNear(placed.camera->getProjectionMatrix(), toGlm(custom)));
    EXPECT_TRUE(matricesNear(placed.camera->getViewProjectionMatrix(),
                             toGlm(custom) * placed.view()));
    placed.camera->resetProjectionMatrix();
    EXPECT_EQ(watcher.calls, 5);
    EXPECT_TRUE(matricesNear(placed.camera->getProjectionMatrix(), PlacedCamera::projection(70.0f)));
    // Reset without a custom projection: nothing, nobody told.
    placed.camera->resetProjectionMatrix();
    EXPECT_EQ(watcher.calls, 5);

    // Moved to another node: view from that node.
    Node* other = Node::create("other");
    other->setTranslation(0.0f, 0.0f, 3.0f);
    other->setCamera(placed.camera);
    EXPECT_EQ(placed.camera->getNode(), other);
    EXPECT_TRUE(matricesNear(placed.camera->getViewMatrix(),
                             glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, -3.0f))));
    // The old node no longer moves the camera.
    const int before = watcher.calls;
    placed.node->translateX(1.0f);
    EXPECT_EQ(watcher.calls, before);
    other->release();
}

TEST_F(CameraTest, AListenerMayRemoveItselfWhileBeingTold) {
    Camera* camera = Camera::createOrthographic(2.0f, 2.0f, 1.0f, 0.1f, 10.0f);
    CameraWatcher first, second, third;
    first.onCall = [&] { camera->removeListener(&first); };
    second.onCall = [&] { camera->removeListener(&third); };
    camera->addListener(&first);
    camera->addListener(&second);
    camera->addListener(&third);
    camera->setNearPlane(0.2f);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(third.calls, 0);
    camera->setNearPlane(0.3f);
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 2);
    camera->release();
}

TEST_F(CameraTest, AnOrthographicCameraIgnoresItsAspectRatio) {
    Camera* camera = Camera::createOrthographic(8.0f, 6.0f, 3.0f, 0.5f, 20.0f);
    const glm::mat4 expected = glm::orthoRH_ZO(-4.0f, 4.0f, -3.0f, 3.0f, 0.5f, 20.0f);
    EXPECT_TRUE(matricesNear(camera->getProjectionMatrix(), expected));
    camera->setAspectRatio(0.25f);
    EXPECT_TRUE(matricesNear(camera->getProjectionMatrix(), expected));
    camera->release();
}

TEST_F(CameraTest, ProjectAndUnprojectFollowGlmAndRoundTrip) {
    PlacedCamera placed;
    const Rectangle viewport(10.0f, 20.0f, 640.0f, 480.0f);
    const glm::vec4 glmViewport(10.0f, 20.0f, 640.0f, 480.0f);
    const glm::mat4 view = placed.view();
    for (const Vector3& point : {Vector3(0.0f, 0.0f, 0.0f), Vector3(2.0f, 3.0f, -4.0f),
                                 Vector3(-1.0f, 2.5f, 5.0f)}) {
        Vector3 window;
        placed.camera->project(viewport, point, &window);
        const glm::vec3 expected = glm::project(glm::vec3(point.x, point.y, point.z), view,
                                                PlacedCamera::projection(), glmViewport);
        // Window y grows downward from the viewport's top here.
        EXPECT_NEAR(window.x, expected.x, 1e-2f);
        EXPECT_NEAR(window.y, 2.0f * viewport.y + viewport.height - expected.y, 1e-2f);
        EXPECT_NEAR(window.z, expected.z, 1e-5f);

        Vector3 back;
        placed.camera->unproject(viewport, window.x, window.y, window.z, &back);
        EXPECT_TRUE(vectorsNear(back, glm::vec3(point.x, point.y, point.z), 2e-3f));
    }

    // The ray through the viewport's centre runs along the camera's forward vector.
    Ray ray;
    placed.camera->pickRay(viewport, 10.0f + 320.0f, 20.0f + 240.0f, &ray);
    Vector3 forward = placed.node->getForwardVectorWorld();
    forward.normalize();
    EXPECT_TRUE(vectorsNear(ray.getDirection(), glm::vec3(forward.x, forward.y, forward.z), 1e-4f));
    const glm::vec3 nearPoint = glm::unProject(glm::vec3(330.0f, 260.0f, 0.0f), view,
                                               PlacedCamera::projection(), glmViewport);
    EXPECT_TRUE(vectorsNear(ray.getOrigin(), nearPoint, 1e-3f));
}

TEST_F(CameraTest, UnprojectDoesNotDivideByAZeroW) {
    Camera* camera = Camera::createOrthographic(2.0f, 2.0f, 1.0f, -1.0f, 1.0f);
    // A projection whose inverse has a zero last row: w is 0 for every point.
    Matrix singular;
    singular.setIdentity();
    singular.m[10] = 0.0f;
    singular.m[15] = 0.0f;
    singular.m[11] = 1.0f;
    singular.m[14] = 1.0f;
    camera->setProjectionMatrix(singular);
    Matrix inverse;
    ASSERT_TRUE(singular.invert(&inverse));
    Vector3 out;
    camera->unproject(Rectangle(0.0f, 0.0f, 2.0f, 2.0f), 1.0f, 1.0f, 0.5f, &out);
    Vector4 expected(0.0f, 0.0f, 0.0f, 1.0f);
    inverse.transformVector(&expected);
    ASSERT_EQ(expected.w, 0.0f);
    EXPECT_TRUE(vectorsNear(out, glm::vec3(expected.x, expected.y, expected.z)));
    camera->release();
}

TEST_F(CameraTest, CamerasAndLightsFromPropertiesTakeTheirDefaultsOrRefuse) {
    struct CameraCase {
        const char* text;
        bool made;
        Camera::Type type;
        float fieldOfViewOrZoomX, nearPlane, farPlane;
    };
    const CameraCase cameras[] = {
        {"camera { type = PERSPECTIVE }", true, Camera::PERSPECTIVE, 60.0f, 0.2f, 100.0f},
        {"camera { type = PERSPECTIVE\n fieldOfView = 30\n nearPlane = 1\n farPlane = 9 }", true,
         Camera::PERSPECTIVE, 30.0f, 1.0f, 9.0f},
        {"camera { type = ORTHOGRAPHIC\n zoomX = 4 }", true, Camera::ORTHOGRAPHIC, 4.0f, 0.2f,
         100.0f},
        {"camera { type = perspective }", false, Camera::PERSPECTIVE, 0, 0, 0},
        {"camera { nearPlane = 1 }", false, Camera::PERSPECTIVE, 0, 0, 0},
    };
    for (const CameraCase& c : cameras) {
        auto root = parsedNamespace(c.text);
        Camera* camera = Camera::create(root->getNextNamespace());
        ASSERT_EQ(camera != nullptr, c.made) << c.text;
        if (camera == nullptr) continue;
        EXPECT_EQ(camera->getCameraType(), c.type);
        EXPECT_FLOAT_EQ(c.type == Camera::PERSPECTIVE ? camera->getFieldOfView() : camera->getZoomX(),
                        c.fieldOfViewOrZoomX);
        EXPECT_FLOAT_EQ(camera->getNearPlane(), c.nearPlane);
        EXPECT_FLOAT_EQ(camera->getFarPlane(), c.farPlane);
        camera->release();
    }
    EXPECT_EQ(Camera::create(nullptr), nullptr);

    struct LightCase {
        const char* text;
        bool made;
        Light::Type type;
        float range;
    };
    const LightCase lights[] = {
        {"light { type = DIRECTIONAL\n color = 1, 0.5, 0 }", true, Light::DIRECTIONAL, 0.0f},
        {"light { type = POINT\n color = 1, 1, 1\n range = 5 }", true, Light::POINT, 5.0f},
        {"light { type = SPOT\n color = 1, 1, 1\n range = 5\n innerAngle = 0.1\n outerAngle = 0.2 }",
         true, Light::SPOT, 5.0f},
        {"light { type = POINT\n color = 1, 1, 1 }", false, Light::POINT, 0},
        {"light { type = POINT\n color = 1, 1, 1\n range = 0 }", false, Light::POINT, 0},
        {"light { type = SPOT\n color = 1, 1, 1\n range = 5\n innerAngle = 0.1 }", false,
         Light::SPOT, 0},
        {"light { type = DIRECTIONAL }", false, Light::DIRECTIONAL, 0},
        {"light { type = AMBIENT\n color = 1, 1, 1 }", false, Light::DIRECTIONAL, 0},
        {"light { color = 1, 1, 1 }", false, Light::DIRECTIONAL, 0},
    };
    for (const LightCase& c : lights) {
        auto root = parsedNamespace(c.text);
        Light* light = Light::create(root->getNextNamespace());
        ASSERT_EQ(light != nullptr, c.made) << c.text;
        if (light == nullptr) continue;
        EXPECT_EQ(light->getLightType(), c.type);
        EXPECT_FLOAT_EQ(light->getRange(), c.range);
        if (c.type == Light::SPOT) {
            EXPECT_FLOAT_EQ(light->getOuterAngleCos(), std::cos(0.2f));
        }
        light->release();
    }
}

TEST_F(CameraTest, ClonesAttachToTheClonedNode) {
    Node* node = Node::create("n");
    Camera* camera = Camera::createOrthographic(3.0f, 2.0f, 1.5f, 0.1f, 5.0f);
    Light* light = Light::createPoint(0.1f, 0.2f, 0.3f, 7.0f);
    node->setCamera(camera);
    node->setLight(light);
    Matrix custom;
    custom.setZero();
    camera->setProjectionMatrix(custom);

    Node* copy = Node::create("copy");
    NodeCloneContext context;
    context.registerClonedNode(node, copy);
    Camera* cameraCopy = camera->clone(context);
    EXPECT_EQ(copy->getCamera(), cameraCopy);
    EXPECT_EQ(cameraCopy->getNode(), copy);
    EXPECT_FLOAT_EQ(cameraCopy->getZoomY(), 2.0f);
    // The custom projection stays with the original.
    EXPECT_TRUE(matricesNear(cameraCopy->getProjectionMatrix(),
                             glm::orthoRH_ZO(-1.5f, 1.5f, -1.0f, 1.0f, 0.1f, 5.0f)));
    Light* lightCopy = light->clone(context);
    EXPECT_EQ(lightCopy->getNode(), copy);
    EXPECT_FLOAT_EQ(lightCopy->getRangeInverse(), 1.0f / 7.0f);
    EXPECT_TRUE(vectorsNear(lightCopy->getColor(), glm::vec3(0.1f, 0.2f, 0.3f)));

    NodeCloneContext empty;
    Light* unattached = light->clone(empty);
    EXPECT_EQ(unattached->getNode(), nullptr);

    for (Ref* ref : std::vector<Ref*>{unattached, lightCopy, cameraCopy, copy, light, camera, node}) {
        ref->release();
    }
}

}  // namespace
}  // namespace gameplay
