// The 3D engine's keyframe animation against the same work written with GLM in this file: a
// curve of 60 keys evaluated at random times (three scalar components; one quaternion), and one
// controller pass over a 60-joint skeleton (rotate, translate and scale channels per joint, one
// clip playing, notifications suspended and resumed, every joint's matrix composed afterwards)
// against the same key search, interpolation and T·R·S composition. No GL.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "bench/side_ratio_reporter.h"
#include "engine3d/core/animation/animation.h"
#include "engine3d/core/animation/animation_clip.h"
#include "engine3d/core/animation/animation_controller.h"
#include "engine3d/core/animation/animation_testing.h"
#include "engine3d/core/animation/curve.h"
#include "engine3d/core/scene/transform.h"

namespace {

using gameplay::Animation;
using gameplay::Curve;
using gameplay::Transform;

constexpr int kKeys = 60;
constexpr int kTimes = 1024;
constexpr int kJoints = 60;
constexpr unsigned int kDurationMs = 2000;

// Key times (normalised, first 0 and last 1, random gaps), three scalars and a unit quaternion
// per key, and random evaluation times.
struct Keys {
    std::vector<float> times;
    std::vector<glm::vec3> scalars;
    std::vector<glm::quat> rotations;
    std::vector<float> queries;
};

const Keys& keys() {
    static const Keys made = [] {
        Keys k;
        std::mt19937 rng(84);
        std::uniform_real_distribution<float> gap(0.5f, 1.5f), value(-10, 10), unit(0, 1);
        std::normal_distribution<float> normal;
        float t = 0.0f;
        for (int i = 0; i < kKeys; ++i) {
            k.times.push_back(t);
            t += gap(rng);
            k.scalars.emplace_back(value(rng), value(rng), value(rng));
            k.rotations.push_back(glm::normalize(glm::quat(normal(rng), normal(rng), normal(rng), normal(rng))));
        }
        for (float& time : k.times) time /= k.times.back();
        for (int i = 0; i < kTimes; ++i) k.queries.push_back(unit(rng));
        return k;
    }();
    return made;
}

// A curve over the keys: components from the vectors, a quaternion block when asked.
Curve* makeCurve(bool quaternion) {
    const Keys& k = keys();
    Curve* curve = Curve::create(kKeys, quaternion ? 4 : 3);
    if (quaternion) curve->setQuaternionOffset(0);
    for (int i = 0; i < kKeys; ++i) {
        const glm::quat& q = k.rotations[i];
        const float rotation[] = {q.x, q.y, q.z, q.w};
        const float scalars[] = {k.scalars[i].x, k.scalars[i].y, k.scalars[i].z};
        curve->setPoint(i, k.times[i], quaternion ? rotation : scalars, Curve::LINEAR);
    }
    return curve;
}

// The segment holding t: the last key whose time is at most t (t in 0..1).
int segmentOf(const std::vector<float>& times, float t) {
    const auto it = std::upper_bound(times.begin(), times.end(), t);
    return std::clamp(static_cast<int>(it - times.begin()) - 1, 0, static_cast<int>(times.size()) - 2);
}

float fractionOf(const std::vector<float>& times, int i, float t) {
    return std::clamp((t - times[i]) / (times[i + 1] - times[i]), 0.0f, 1.0f);
}

void BM_CurveScalar_Ours(benchmark::State& state) {
    Curve* curve = makeCurve(false);
    const Keys& k = keys();
    float out[3];
    for (auto _ : state) {
        for (float t : k.queries) {
            curve->evaluate(t, out);
            benchmark::DoNotOptimize(out);
        }
    }
    curve->release();
}
BENCHMARK(BM_CurveScalar_Ours);

void BM_CurveScalar_Glm(benchmark::State& state) {
    const Keys& k = keys();
    for (auto _ : state) {
        for (float t : k.queries) {
            const int i = segmentOf(k.times, t);
            glm::vec3 out = glm::mix(k.scalars[i], k.scalars[i + 1], fractionOf(k.times, i, t));
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_CurveScalar_Glm);

void BM_CurveQuaternion_Ours(benchmark::State& state) {
    Curve* curve = makeCurve(true);
    const Keys& k = keys();
    float out[4];
    for (auto _ : state) {
        for (float t : k.queries) {
            curve->evaluate(t, out);
            benchmark::DoNotOptimize(out);
        }
    }
    curve->release();
}
BENCHMARK(BM_CurveQuaternion_Ours);

void BM_CurveQuaternion_Glm(benchmark::State& state) {
    const Keys& k = keys();
    for (auto _ : state) {
        for (float t : k.queries) {
            const int i = segmentOf(k.times, t);
            glm::quat out = glm::slerp(k.rotations[i], k.rotations[i + 1], fractionOf(k.times, i, t));
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_CurveQuaternion_Glm);

// Sixty joints, each rotated, moved and scaled by its own three channels of one animation,
// whose indefinite default clip plays.
struct Skeleton {
    Skeleton() {
        const Keys& k = keys();
        std::vector<unsigned int> times;
        for (float t : k.times) times.push_back(static_cast<unsigned int>(t * kDurationMs));
        times.back() = kDurationMs;
        std::vector<float> rotations, translations, scales;
        for (int i = 0; i < kKeys; ++i) {
            const glm::quat& q = k.rotations[i];
            rotations.insert(rotations.end(), {q.x, q.y, q.z, q.w});
            translations.insert(translations.end(), {k.scalars[i].x, k.scalars[i].y, k.scalars[i].z});
            scales.insert(scales.end(), {1.0f + 0.01f * k.scalars[i].x, 1.0f, 1.0f + 0.01f * k.scalars[i].z});
        }
        for (int j = 0; j < kJoints; ++j) {
            joints.push_back(std::make_unique<Transform>());
            Transform* joint = joints.back().get();
            if (animation == nullptr) {
                animation = joint->createAnimation("skeleton", Transform::ANIMATE_ROTATE, kKeys,
                                                   times.data(), rotations.data(), Curve::LINEAR);
            } else {
                animation->createChannel(joint, Transform::ANIMATE_ROTATE, kKeys, times.data(),
                                         rotations.data(), Curve::LINEAR);
            }
            animation->createChannel(joint, Transform::ANIMATE_TRANSLATE, kKeys, times.data(),
                                     translations.data(), Curve::LINEAR);
            animation->createChannel(joint, Transform::ANIMATE_SCALE, kKeys, times.data(),
                                     scales.data(), Curve::LINEAR);
        }
        animation->getClip()->setRepeatCount(0);
        animation->play();
        game.frameAt(1.0);
    }

    gameplay::testkit::AnimatedGame game;
    std::vector<std::unique_ptr<Transform>> joints;
    Animation* animation = nullptr;
};

void BM_SkeletonPass_Ours(benchmark::State& state) {
    Skeleton skeleton;
    gameplay::AnimationController* controller = skeleton.game.controller();
    for (auto _ : state) {
        controller->update(16.6f);
        for (const auto& joint : skeleton.joints) benchmark::DoNotOptimize(joint->getMatrix());
    }
}
BENCHMARK(BM_SkeletonPass_Ours);

void BM_SkeletonPass_Glm(benchmark::State& state) {
    const Keys& k = keys();
    std::vector<glm::mat4> matrices(kJoints);
    float clock = 0.0f;
    for (auto _ : state) {
        clock = std::fmod(clock + 16.6f, static_cast<float>(kDurationMs));
        const float t = clock / kDurationMs;
        for (int j = 0; j < kJoints; ++j) {
            // Three channels each search their keys, as the curves do.
            const int ir = segmentOf(k.times, t);
            const glm::quat r = glm::slerp(k.rotations[ir], k.rotations[ir + 1], fractionOf(k.times, ir, t));
            const int it = segmentOf(k.times, t);
            const glm::vec3 translation = glm::mix(k.scalars[it], k.scalars[it + 1], fractionOf(k.times, it, t));
            const int is = segmentOf(k.times, t);
            const glm::vec3 s = glm::vec3(1.0f) + 0.01f * glm::mix(k.scalars[is], k.scalars[is + 1],
                                                                  fractionOf(k.times, is, t));
            matrices[j] = glm::translate(glm::mat4(1.0f), translation) * glm::mat4_cast(r) *
                          glm::scale(glm::mat4(1.0f), s);
        }
        benchmark::DoNotOptimize(matrices.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SkeletonPass_Glm);

double goalOf(const std::string& kernel) {
    if (kernel == "CurveScalar") return 1.5;
    if (kernel == "CurveQuaternion") return 1.0;
    return 2.0;  // SkeletonPass
}

}  // namespace

int main(int argc, char** argv) { return norvaso::bench::runWithSideRatios(argc, argv, goalOf); }
