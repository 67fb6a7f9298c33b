#include "engine3d/core/scene/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine3d/core/scene/node_clone_context.h"
#include "engine3d/testing/engine_state.h"

namespace gameplay {
namespace {

// Notes each notification as (transform, cookie) and can act inside it.
class NotificationLog : public Transform::Listener {
  public:
    std::vector<std::pair<Transform*, long>> calls;
    std::function<void()> onCall;
    void transformChanged(Transform* transform, long cookie) override {
        calls.emplace_back(transform, cookie);
        if (onCall) onCall();
    }
};

// The suspension counter and pending list are process-wide: each test starts clean.
class TransformTest : public ::testing::Test {
  protected:
    void SetUp() override { testkit::resetEngineState(); }
    void TearDown() override { testkit::resetEngineState(); }
};

bool isIdentity(const Matrix& m) {
    return m.isIdentity();
}

constexpr char kAllComponentBits =
    Transform::DIRTY_TRANSLATION | Transform::DIRTY_SCALE | Transform::DIRTY_ROTATION;

char componentBits(const Transform& t) {
    char bits = 0;
    for (char bit : {Transform::DIRTY_TRANSLATION, Transform::DIRTY_SCALE,
                     Transform::DIRTY_ROTATION}) {
        if (t.isDirty(bit)) bits |= bit;
    }
    return bits;
}

TEST_F(TransformTest, DefaultIsIdentityAndTranslationRecomposes) {
    Transform t;
    EXPECT_EQ(componentBits(t), 0);
    EXPECT_TRUE(isIdentity(t.getMatrix()));
    EXPECT_EQ(componentBits(t), 0);

    t.setTranslation(1, 2, 3);
    const Matrix& m = t.getMatrix();
    EXPECT_EQ(m.m[12], 1.0f);
    EXPECT_EQ(m.m[13], 2.0f);
    EXPECT_EQ(m.m[14], 3.0f);
    EXPECT_EQ(componentBits(t), 0);

    // Zero again: the set bit forces the recomposition although the value is zero.
    t.setTranslation(0, 0, 0);
    EXPECT_TRUE(isIdentity(t.getMatrix()));
}

TEST_F(TransformTest, MatrixIsTranslationRotationScaleAsGlmComposesIt) {
    Transform t;
    t.setScale(2.0f, 0.5f, 3.0f);
    t.setRotation(Vector3(1, 2, 3), 0.7f);
    t.setTranslation(-4, 5, 6);
    const Quaternion& q = t.getRotation();
    glm::mat4 expected = glm::translate(glm::mat4(1.0f), glm::vec3(-4, 5, 6)) *
                         glm::mat4_cast(glm::quat(q.w, q.x, q.y, q.z)) *
                         glm::scale(glm::mat4(1.0f), glm::vec3(2.0f, 0.5f, 3.0f));
    const Matrix& m = t.getMatrix();
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(m.m[i], expected[i / 4][i % 4], 1e-5f) << "element " << i;
    }
}

TEST_F(TransformTest, EachSetterSetsItsBits) {
    const Matrix rotation = [] {
        Matrix m;
        Matrix::createRotationZ(0.5f, &m);
        return m;
    }();
    const struct {
        const char* name;
        std::function<void(Transform&)> change;
        char bits;
    } cases[] = {
        {"setScale", [](Transform& t) { t.setScale(2.0f); }, Transform::DIRTY_SCALE},
        {"setScaleY", [](Transform& t) { t.setScaleY(2.0f); }, Transform::DIRTY_SCALE},
        {"scale", [](Transform& t) { t.scale(2.0f, 1.0f, 1.0f); }, Transform::DIRTY_SCALE},
        {"scaleZ", [](Transform& t) { t.scaleZ(2.0f); }, Transform::DIRTY_SCALE},
        {"setRotation", [](Transform& t) { t.setRotation(0, 0, 1, 0); }, Transform::DIRTY_ROTATION},
        {"setRotation(Matrix)", [&](Transform& t) { t.setRotation(rotation); },
         Transform::DIRTY_ROTATION},
        {"rotate", [](Transform& t) { t.rotate(Vector3::unitY(), 1.0f); }, Transform::DIRTY_ROTATION},
        {"rotateX", [](Transform& t) { t.rotateX(1.0f); }, Transform::DIRTY_ROTATION},
        {"setTranslation", [](Transform& t) { t.setTranslation(1, 0, 0); },
         Transform::DIRTY_TRANSLATION},
        {"setTranslationZ", [](Transform& t) { t.setTranslationZ(1); }, Transform::DIRTY_TRANSLATION},
        {"translate", [](Transform& t) { t.translate(1, 1, 1); }, Transform::DIRTY_TRANSLATION},
        {"translateForward", [](Transform& t) { t.translateForward(2.0f); },
         Transform::DIRTY_TRANSLATION},
        {"translateSmooth", [](Transform& t) { t.translateSmooth(Vector3(4, 0, 0), 1.0f, 3.0f); },
         Transform::DIRTY_TRANSLATION},
        {"set", [](Transform& t) { t.set(Vector3::one(), Quaternion::identity(), Vector3::zero()); },
         kAllComponentBits},
        {"setIdentity", [](Transform& t) { t.setIdentity(); }, kAllComponentBits},
        {"setMatrix", [&](Transform& t) { t.setMatrix(rotation); }, kAllComponentBits},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Transform t;
        NotificationLog log;
        t.addListener(&log);
        c.change(t);
        EXPECT_EQ(componentBits(t), c.bits);
        EXPECT_EQ(log.calls.size(), 1u);
    }
    // The geometric transform is no change of the local matrix.
    Transform t;
    NotificationLog log;
    t.addListener(&log);
    t.setGeometricTransformMatrix(rotation);
    EXPECT_EQ(componentBits(t), 0);
    EXPECT_TRUE(log.calls.empty());
}

TEST_F(TransformTest, MovesAlongItsOwnAxesAndSmoothly) {
    Transform t;
    t.setRotation(Vector3::unitY(), static_cast<float>(M_PI) / 2);
    t.setScale(5.0f);
    t.translateForward(2.0f);  // forward is -z, turned to -x; the scale does not count
    EXPECT_NEAR(t.getTranslationX(), -2.0f, 1e-5f);
    EXPECT_NEAR(t.getTranslationZ(), 0.0f, 1e-5f);

    Transform s;
    s.translateSmooth(Vector3(4, 8, 0), 1.0f, 3.0f);
    EXPECT_FLOAT_EQ(s.getTranslationX(), 1.0f);
    EXPECT_FLOAT_EQ(s.getTranslationY(), 2.0f);
    s.translateSmooth(Vector3(100, 0, 0), 0.0f, 3.0f);  // no time, no move
    EXPECT_FLOAT_EQ(s.getTranslationX(), 1.0f);
}

TEST_F(TransformTest, RotateByAxisNormalisesAndByQuaternionDoesNot) {
    Transform t;
    for (int i = 0; i < 50; ++i) t.rotate(Vector3(1, 2, 3), 0.37f);
    const Quaternion& q = t.getRotation();
    EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-6f);

    Transform u;
    u.rotate(Quaternion(0, 0, 0, 2));
    EXPECT_EQ(u.getRotation().w, 2.0f);
}

TEST_F(TransformTest, SuspendedChangesNotifyOnceOnTheOuterResume) {
    Transform t;
    NotificationLog log;
    t.addListener(&log, 7);
    Transform::suspendTransformChanged();
    Transform::suspendTransformChanged();
    t.setTranslation(1, 0, 0);
    t.setScale(2.0f);
    t.rotateZ(0.5f);
    EXPECT_TRUE(t.isDirty(Transform::DIRTY_NOTIFY));
    Transform::resumeTransformChanged();
    EXPECT_TRUE(log.calls.empty());
    EXPECT_TRUE(Transform::isTransformChangedSuspended());
    Transform::resumeTransformChanged();
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0], std::make_pair(&t, 7L));
    EXPECT_FALSE(t.isDirty(Transform::DIRTY_NOTIFY));
    EXPECT_FALSE(Transform::isTransformChangedSuspended());
    Transform::resumeTransformChanged();  // nothing open: nothing happens
    EXPECT_EQ(log.calls.size(), 1u);
}

TEST_F(TransformTest, TransformQueuedDuringTheResumePassWaitsForTheNextChange) {
    Transform parent;
    Transform child;
    NotificationLog parentLog;
    NotificationLog childLog;
    parent.addListener(&parentLog);
    child.addListener(&childLog);
    // The parent passes its change on to the child, still inside the resume.
    parentLog.onCall = [&] { child.translateX(1.0f); };
    Transform::suspendTransformChanged();
    parent.translateX(1.0f);
    Transform::resumeTransformChanged();
    EXPECT_EQ(parentLog.calls.size(), 1u);
    EXPECT_TRUE(childLog.calls.empty());
    EXPECT_FALSE(child.isDirty(Transform::DIRTY_NOTIFY));
    child.translateX(1.0f);
    EXPECT_EQ(childLog.calls.size(), 1u);
}

TEST_F(TransformTest, TransformDestroyedWhilePendingIsNotNotified) {
    NotificationLog log;
    Transform kept;
    kept.addListener(&log);
    Transform::suspendTransformChanged();
    {
        Transform gone;
        gone.addListener(&log);
        gone.translateX(1.0f);
        kept.translateX(1.0f);
    }
    Transform::resumeTransformChanged();  // would reach the destroyed one without the mend
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].first, &kept);

    // A transform destroyed by a listener during the resume pass is skipped as well.
    auto* doomed = new Transform();
    NotificationLog killer;
    Transform first;
    first.addListener(&killer);
    killer.onCall = [&] {
        delete doomed;
        doomed = nullptr;
    };
    doomed->addListener(&log);
    Transform::suspendTransformChanged();
    first.translateX(1.0f);
    doomed->translateX(1.0f);
    Transform::resumeTransformChanged();
    EXPECT_EQ(doomed, nullptr);
    EXPECT_EQ(log.calls.size(), 1u);
}

TEST_F(TransformTest, ListenersTwiceRemovedFirstAndChangedDuringANotification) {
    Transform t;
    NotificationLog log;
    t.addListener(&log, 1);
    t.addListener(&log, 2);
    t.translateX(1.0f);
    EXPECT_EQ(log.calls.size(), 2u);
    t.removeListener(&log);
    log.calls.clear();
    t.translateX(1.0f);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].second, 2);
    t.removeListener(&log);
    t.removeListener(&log);  // none left: nothing
    t.translateX(1.0f);
    EXPECT_EQ(log.calls.size(), 1u);

    // The first listener removes the second and adds a third during one notification: the
    // removed one is skipped, the added one waits for the next change.
    Transform u;
    NotificationLog a;
    NotificationLog b;
    NotificationLog c;
    a.onCall = [&] {
        u.removeListener(&b);
        u.addListener(&c);
        a.onCall = nullptr;
    };
    u.addListener(&a);
    u.addListener(&b);
    u.translateX(1.0f);
    EXPECT_EQ(a.calls.size(), 1u);
    EXPECT_TRUE(b.calls.empty());
    EXPECT_TRUE(c.calls.empty());
    u.translateX(1.0f);
    EXPECT_EQ(a.calls.size(), 2u);
    EXPECT_EQ(c.calls.size(), 1u);
}

TEST_F(TransformTest, AnimationPropertyComponentCountsAndBlending) {
    Transform t;
    const std::pair<int, unsigned int> counts[] = {
        {0, 1}, {1, 3}, {2, 1}, {4, 1}, {8, 4}, {9, 3}, {12, 1}, {16, 7}, {17, 10}, {18, 6},
        {19, 7}, {5, 0xFFFFFFFFu}, {20, 0xFFFFFFFFu}, {-1, 0xFFFFFFFFu}};
    for (const auto& [id, count] : counts) {
        EXPECT_EQ(t.getAnimationPropertyComponentCount(id), count) << "id " << id;
    }

    AnimationValue value(3);
    const float twos[] = {2, 2, 2};
    value.setFloats(0, twos, 3);
    t.setAnimationPropertyValue(Transform::ANIMATE_SCALE, &value, 0.5f);
    EXPECT_EQ(t.getScale().x, 1.5f);
    EXPECT_EQ(t.getScale().z, 1.5f);
    t.setAnimationPropertyValue(Transform::ANIMATE_SCALE, &value, 1.0f);
    EXPECT_EQ(t.getScale().y, 2.0f);

    // A combined property in layout order: scale, rotation, translation.
    AnimationValue all(10);
    const float srt[] = {3, 4, 5, 0, 0, 0, 1, 7, 8, 9};
    all.setFloats(0, srt, 10);
    NotificationLog log;
    t.addListener(&log);
    t.setAnimationPropertyValue(Transform::ANIMATE_SCALE_ROTATE_TRANSLATE, &all, 1.0f);
    EXPECT_EQ(log.calls.size(), 3u);  // once per group while notifications flow
    AnimationValue read(10);
    t.getAnimationPropertyValue(Transform::ANIMATE_SCALE_ROTATE_TRANSLATE, &read);
    for (unsigned int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(read.getFloat(i), srt[i]) << i;

    // Unknown ids are ignored.
    t.setAnimationPropertyValue(5, &all, 1.0f);
    EXPECT_EQ(log.calls.size(), 3u);
}

TEST_F(TransformTest, DegenerateMatrixChangesNothing) {
    Transform t;
    t.setTranslation(1, 2, 3);
    (void)t.getMatrix();
    NotificationLog log;
    t.addListener(&log);
    Matrix m;
    m.m[0] = 0.0f;  // a zero first column
    m.m[1] = 0.0f;
    m.m[2] = 0.0f;
    t.setMatrix(m);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(componentBits(t), 0);
    EXPECT_EQ(t.getTranslationX(), 1.0f);
}

TEST_F(TransformTest, CloneIntoCopiesTheGeometricTransformAndTheCopyDoesNot) {
    Transform source(Vector3(2, 2, 2), Quaternion::identity(), Vector3(1, 0, 0));
    Matrix geometric;
    Matrix::createTranslation(5, 6, 7, &geometric);
    source.setGeometricTransformMatrix(geometric);
    NotificationLog log;
    source.addListener(&log);

    Transform copy(source);
    EXPECT_TRUE(copy.getGeometricTransformMatrix().isIdentity());
    EXPECT_EQ(copy.getScaleX(), 2.0f);

    Transform clone;
    NodeCloneContext context;
    source.cloneInto(&clone, context);
    EXPECT_EQ(clone.getGeometricTransformMatrix().m[14], 7.0f);
    EXPECT_EQ(clone.getTranslationX(), 1.0f);
    EXPECT_EQ(componentBits(clone), kAllComponentBits);
    log.calls.clear();
    clone.translateX(1.0f);  // listeners stay with the source
    EXPECT_TRUE(log.calls.empty());
}

// A subclass that is static: changes are ignored, getMatrix only clears the bits.
class FrozenTransform : public Transform {
  public:
    bool isStatic() const override { return true; }
};

TEST_F(TransformTest, StaticSubclassIgnoresChanges) {
    FrozenTransform t;
    NotificationLog log;
    t.addListener(&log);
    t.setTranslation(1, 2, 3);
    t.rotateX(1.0f);
    t.scale(2.0f);
    AnimationValue v(1);
    v.setFloat(0, 4.0f);
    t.setAnimationPropertyValue(Transform::ANIMATE_TRANSLATE_X, &v, 1.0f);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_TRUE(t.getTranslation().isZero());
    EXPECT_TRUE(t.getMatrix().isIdentity());
}

}  // namespace
}  // namespace gameplay
