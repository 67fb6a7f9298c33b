// The 3D engine's matrix and quaternion operations against GLM on the same 1,024 random affine
// matrices, points and quaternion pairs: the product and the point transform run for every
// node and picked vertex each frame, the fast slerp for every animated rotation. Eigen's
// fixed-size types are shown beside them without a goal.
#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtx/matrix_decompose.hpp>

#include "bench/side_ratio_reporter.h"
#include "engine3d/base/matrix.h"
#include "engine3d/base/quaternion.h"

namespace {

using gameplay::Matrix;
using gameplay::Quaternion;
using gameplay::Vector3;

constexpr int kCount = 1024;

struct Inputs {
    std::vector<Matrix> matrices;
    std::vector<glm::mat4> glmMatrices;
    std::vector<Eigen::Matrix4f> eigenMatrices;
    std::vector<Vector3> points;
    std::vector<glm::vec4> glmPoints;
    std::vector<Eigen::Vector4f> eigenPoints;
    std::vector<Quaternion> from, to;
    std::vector<glm::quat> glmFrom, glmTo;
    std::vector<Eigen::Quaternionf> eigenFrom, eigenTo;
    std::vector<float> t;
};

// Translation · rotation · scale with scales in [0.5, 2], as nodes and models have them.
const Inputs& inputs() {
    static const Inputs made = [] {
        Inputs in;
        std::mt19937 rng(2024);
        std::uniform_real_distribution<float> value(-10, 10), scale(0.5f, 2), unit(0, 1);
        std::normal_distribution<float> normal;
        const auto randomUnit = [&] {
            Quaternion q(normal(rng), normal(rng), normal(rng), normal(rng));
            return q.normalize();
        };
        for (int i = 0; i < kCount; ++i) {
            Matrix m;
            Matrix::createTranslation(value(rng), value(rng), value(rng), &m);
            m.rotate(randomUnit());
            m.scale(scale(rng), scale(rng), scale(rng));
            in.matrices.push_back(m);
            in.glmMatrices.push_back(glm::make_mat4(m.m));
            in.eigenMatrices.push_back(Eigen::Map<const Eigen::Matrix4f>(m.m));

            const Vector3 p(value(rng), value(rng), value(rng));
            in.points.push_back(p);
            in.glmPoints.emplace_back(p.x, p.y, p.z, 1.0f);
            in.eigenPoints.emplace_back(p.x, p.y, p.z, 1.0f);

            const Quaternion a = randomUnit(), b = randomUnit();
            in.from.push_back(a);
            in.to.push_back(b);
            in.glmFrom.emplace_back(a.w, a.x, a.y, a.z);
            in.glmTo.emplace_back(b.w, b.x, b.y, b.z);
            in.eigenFrom.emplace_back(a.w, a.x, a.y, a.z);
            in.eigenTo.emplace_back(b.w, b.x, b.y, b.z);
            in.t.push_back(unit(rng));
        }
        return in;
    }();
    return made;
}

// ---- Products -------------------------------------------------------------------------------

void BM_Multiply_Ours(benchmark::State& state) {
    const Inputs& in = inputs();
    Matrix out;
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            Matrix::multiply(in.matrices[i], in.matrices[(i + 1) % kCount], &out);
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_Multiply_Ours);

void BM_Multiply_Glm(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            glm::mat4 out = in.glmMatrices[i] * in.glmMatrices[(i + 1) % kCount];
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_Multiply_Glm);

void BM_EigenMultiply(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            Eigen::Matrix4f out = in.eigenMatrices[i] * in.eigenMatrices[(i + 1) % kCount];
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_EigenMultiply);

// ---- Point transform ------------------------------------------------------------------------

void BM_TransformPoint_Ours(benchmark::State& state) {
    const Inputs& in = inputs();
    Vector3 out;
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            in.matrices[i].transformPoint(in.points[i], &out);
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_TransformPoint_Ours);

void BM_TransformPoint_Glm(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            glm::vec4 out = in.glmMatrices[i] * in.glmPoints[i];
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_TransformPoint_Glm);

void BM_EigenTransformPoint(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            Eigen::Vector4f out = in.eigenMatrices[i] * in.eigenPoints[i];
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_EigenTransformPoint);

// ---- Inverse --------------------------------------------------------------------------------

void BM_Invert_Ours(benchmark::State& state) {
    const Inputs& in = inputs();
    Matrix out;
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            benchmark::DoNotOptimize(in.matrices[i].invert(&out));
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_Invert_Ours);

void BM_Invert_Glm(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            glm::mat4 out = glm::inverse(in.glmMatrices[i]);
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_Invert_Glm);

void BM_EigenInvert(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            Eigen::Matrix4f out = in.eigenMatrices[i].inverse();
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_EigenInvert);

// ---- Decomposition --------------------------------------------------------------------------

void BM_Decompose_Ours(benchmark::State& state) {
    const Inputs& in = inputs();
    Vector3 scale, translation;
    Quaternion rotation;
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            benchmark::DoNotOptimize(in.matrices[i].decompose(&scale, &rotation, &translation));
            benchmark::DoNotOptimize(rotation);
        }
    }
}
BENCHMARK(BM_Decompose_Ours);

void BM_Decompose_Glm(benchmark::State& state) {
    const Inputs& in = inputs();
    glm::vec3 scale, translation, skew;
    glm::vec4 perspective;
    glm::quat rotation;
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            benchmark::DoNotOptimize(glm::decompose(in.glmMatrices[i], scale, rotation, translation, skew, perspective));
            benchmark::DoNotOptimize(rotation);
        }
    }
}
BENCHMARK(BM_Decompose_Glm);

void BM_EigenDecompose(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            const Eigen::Affine3f affine(in.eigenMatrices[i]);
            Eigen::Matrix3f rotation, scaling;
            affine.computeRotationScaling(&rotation, &scaling);
            const Eigen::Quaternionf q(rotation);
            benchmark::DoNotOptimize(q);
        }
    }
}
BENCHMARK(BM_EigenDecompose);

// ---- Spherical interpolation ----------------------------------------------------------------

void BM_Slerp_Ours(benchmark::State& state) {
    const Inputs& in = inputs();
    Quaternion out;
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            Quaternion::slerp(in.from[i], in.to[i], in.t[i], &out);
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_Slerp_Ours);

void BM_Slerp_Glm(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            glm::quat out = glm::slerp(in.glmFrom[i], in.glmTo[i], in.t[i]);
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_Slerp_Glm);

void BM_EigenSlerp(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            Eigen::Quaternionf out = in.eigenFrom[i].slerp(in.t[i], in.eigenTo[i]);
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(BM_EigenSlerp);

double goalOf(const std::string& kernel) {
    if (kernel == "Invert") return 1.5;
    if (kernel == "Decompose") return 1.0;
    if (kernel == "Slerp") return 0.5;
    return 1.2;  // Multiply, TransformPoint
}

void eigenRatios(norvaso::bench::SideRatioReporter& reporter) {
    for (const char* kernel : {"Multiply", "TransformPoint", "Invert", "Decompose", "Slerp"}) {
        reporter.ratio(std::string("ours/Eigen ") + kernel, reporter.time(std::string("BM_") + kernel + "_Ours"),
                       reporter.time(std::string("BM_Eigen") + kernel), 0);
    }
}

}  // namespace

int main(int argc, char** argv) { return norvaso::bench::runWithSideRatios(argc, argv, goalOf, eigenRatios); }
