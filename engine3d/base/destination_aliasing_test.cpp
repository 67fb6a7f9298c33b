#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine3d/base/matrix.h"
#include "engine3d/base/quaternion.h"
#include "engine3d/base/rectangle.h"
#include "engine3d/base/vector2.h"
#include "engine3d/base/vector3.h"
#include "engine3d/base/vector4.h"
#include "engine3d/testing/same_bits.h"

// Every form with a destination reads its inputs before it writes, so the destination may be
// one of the inputs: the result must be the one written into a separate object.
namespace gameplay {
namespace {

template <typename T>
struct BinaryForm {
    std::string name;
    std::function<void(const T&, const T&, T*)> apply;
};

template <typename T>
void expectAliasingSafe(const std::vector<BinaryForm<T>>& forms, const std::function<T()>& make) {
    for (int round = 0; round < 50; ++round) {
        for (const BinaryForm<T>& form : forms) {
            const T a = make(), b = make();
            T separate = make();
            form.apply(a, b, &separate);
            T first = a;
            form.apply(first, b, &first);
            T second = b;
            form.apply(a, second, &second);
            EXPECT_TRUE(testkit::sameBits(first, separate)) << form.name << " into its first input";
            EXPECT_TRUE(testkit::sameBits(second, separate)) << form.name << " into its second input";
        }
    }
}

TEST(DestinationAliasingTest, EveryTwoOperandFormMayWriteIntoAnInput) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> value(-2, 2);
    const auto number = [&] { return value(rng); };

    expectAliasingSafe<Vector2>({{"add", [](auto& a, auto& b, auto* d) { Vector2::add(a, b, d); }},
                                 {"subtract", [](auto& a, auto& b, auto* d) { Vector2::subtract(a, b, d); }}},
                                [&] { return Vector2(number(), number()); });
    expectAliasingSafe<Vector3>({{"add", [](auto& a, auto& b, auto* d) { Vector3::add(a, b, d); }},
                                 {"subtract", [](auto& a, auto& b, auto* d) { Vector3::subtract(a, b, d); }},
                                 {"cross", [](auto& a, auto& b, auto* d) { Vector3::cross(a, b, d); }}},
                                [&] { return Vector3(number(), number(), number()); });
    expectAliasingSafe<Vector4>({{"add", [](auto& a, auto& b, auto* d) { Vector4::add(a, b, d); }},
                                 {"subtract", [](auto& a, auto& b, auto* d) { Vector4::subtract(a, b, d); }}},
                                [&] { return Vector4(number(), number(), number(), number()); });
    expectAliasingSafe<Quaternion>(
        {{"multiply", [](auto& a, auto& b, auto* d) { Quaternion::multiply(a, b, d); }},
         {"lerp", [](auto& a, auto& b, auto* d) { Quaternion::lerp(a, b, 0.3f, d); }},
         {"slerp", [](auto& a, auto& b, auto* d) { Quaternion::slerp(a, b, 0.3f, d); }},
         {"loose slerp",
          [](auto& a, auto& b, auto* d) {
              Quaternion::slerp(a.x, a.y, a.z, a.w, b.x, b.y, b.z, b.w, 0.6f, &d->x, &d->y, &d->z, &d->w);
          }},
         {"slerpForSquad", [](auto& a, auto& b, auto* d) { Quaternion::slerpForSquad(a, b, 0.3f, d); }},
         {"squad", [](auto& a, auto& b, auto* d) { Quaternion::squad(a, b, a, b, 0.3f, d); }}},
        [&] {
            Quaternion q(number(), number(), number(), number());
            return q.normalize();
        });
    expectAliasingSafe<Matrix>(
        {{"add", [](auto& a, auto& b, auto* d) { Matrix::add(a, b, d); }},
         {"subtract", [](auto& a, auto& b, auto* d) { Matrix::subtract(a, b, d); }},
         {"multiply", [](auto& a, auto& b, auto* d) { Matrix::multiply(a, b, d); }}},
        [&] {
            Matrix m;
            for (float& e : m.m) e = number();
            return m;
        });
    expectAliasingSafe<Rectangle>(
        {{"intersect", [](auto& a, auto& b, auto* d) { Rectangle::intersect(a, b, d); }},
         {"combine", [](auto& a, auto& b, auto* d) { Rectangle::combine(a, b, d); }}},
        [&] { return Rectangle(number(), number(), number() + 2, number() + 2); });
}

TEST(DestinationAliasingTest, OneOperandFormsIntoThemselves) {
    std::mt19937 rng(10);
    std::uniform_real_distribution<float> value(-2, 2);
    for (int round = 0; round < 50; ++round) {
        Matrix m;
        for (float& e : m.m) e = value(rng);
        const Vector3 v(value(rng), value(rng), value(rng));
        const Quaternion q(value(rng), value(rng), value(rng), value(rng));
        using MatrixForm = std::function<void(const Matrix&, Matrix*)>;
        const MatrixForm forms[] = {
            [](const Matrix& s, Matrix* d) { s.invert(d); },
            [](const Matrix& s, Matrix* d) { s.transpose(d); },
            [](const Matrix& s, Matrix* d) { s.negate(d); },
            [](const Matrix& s, Matrix* d) { s.add(1.5f, d); },
            [](const Matrix& s, Matrix* d) { s.multiply(1.5f, d); },
            [&](const Matrix& s, Matrix* d) { s.rotate(q, d); },
            [&](const Matrix& s, Matrix* d) { s.rotate(v, 0.4f, d); },
            [](const Matrix& s, Matrix* d) { s.rotateX(0.4f, d); },
            [](const Matrix& s, Matrix* d) { s.rotateY(0.4f, d); },
            [](const Matrix& s, Matrix* d) { s.rotateZ(0.4f, d); },
            [&](const Matrix& s, Matrix* d) { s.scale(v, d); },
            [&](const Matrix& s, Matrix* d) { s.translate(v, d); },
        };
        for (const MatrixForm& form : forms) {
            Matrix separate, self = m;
            form(m, &separate);
            form(self, &self);
            EXPECT_TRUE(testkit::sameBits(self, separate));
        }
        Vector3 point = v, separatePoint;
        m.transformPoint(v, &separatePoint);
        m.transformPoint(&point);
        EXPECT_TRUE(testkit::sameBits(point, separatePoint));
        Vector4 vector(v.x, v.y, v.z, 0.5f), separateVector;
        m.transformVector(vector, &separateVector);
        m.transformVector(&vector);
        EXPECT_TRUE(testkit::sameBits(vector, separateVector));

        Quaternion selfQ = q, separateQ;
        q.inverse(&separateQ);
        selfQ.inverse(&selfQ);
        EXPECT_TRUE(testkit::sameBits(selfQ, separateQ));
        selfQ = q;
        q.normalize(&separateQ);
        selfQ.normalize(&selfQ);
        EXPECT_TRUE(testkit::sameBits(selfQ, separateQ));
        Vector3 clamped = v, separateClamped;
        Vector3::clamp(v, Vector3(-1, -1, -1), Vector3(1, 1, 1), &separateClamped);
        Vector3::clamp(clamped, Vector3(-1, -1, -1), Vector3(1, 1, 1), &clamped);
        EXPECT_TRUE(testkit::sameBits(clamped, separateClamped));
    }
}

}  // namespace
}  // namespace gameplay
