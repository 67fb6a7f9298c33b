#pragma once

// The body of the vector paths of template_kernels.h, written once over a lane type V and
// included by the SSE2 file (V of 4 lanes) and the AVX2 file (V of 8 lanes), each compiled for its
// instruction set. V provides: kLanes; the float vector F; zero, set, load; add, sub, mul, div,
// sqrt, max, abs; lane masks from lessEqual, lessThan, greaterEqual, greaterThan, notEqual and
// both; keep (mask & value), select and count (of set lanes); sum (the lanes' total); indices
// (float(x), float(x + 1), ...); loadBytes (kLanes bytes as floats); loadPairs, which splits
// kLanes interleaved pairs into their first and second elements; store; and loadJacobians and
// storeJacobians, which turn kLanes consecutive 6-float rows into their six columns and back.
//
// Each part covers a prefix of every row and returns where it stopped; the portable code (in a
// file built for the baseline instruction set) finishes the rows. Everything here has internal
// linkage, so no function built for AVX2 can stand in for one the SSE2 path calls.
#include <cfloat>
#include <cmath>
#include <cstddef>

#include "vision/imagetracking/template_kernels.h"

namespace ostrel::kernels::lanes {
namespace {

// Set bits of a lane mask of up to 8 lanes (a table: without -mpopcnt the builtin is a call).
inline int setLanes(int bits) {
    static constexpr unsigned char kNibble[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    return kNibble[bits & 15] + kNibble[(bits >> 4) & 15];
}

// rho and omega of kLanes squared residuals, with the portable operations in their order.
template <class V, EstimatorType Type>
inline void loss(typename V::F z, float threshold, typename V::F& rho, typename V::F& omega) {
    using F = typename V::F;
    const F c = V::set(threshold);
    const F one = V::set(1.0f);
    if constexpr (Type == EstimatorTukey) {
        const F inlier = V::lessEqual(z, c);
        const F u = V::sub(one, V::div(z, c));
        const F cubed = V::mul(V::mul(u, u), u);
        const F third = V::set(threshold / 3.0f);
        rho = V::select(inlier, V::mul(third, V::sub(one, cubed)), third);
        omega = V::keep(inlier, V::mul(u, u));
    } else if constexpr (Type == EstimatorHuber) {
        const F inlier = V::lessEqual(z, c);
        const float rootC = std::sqrt(threshold);
        const F rootS = V::sqrt(z);
        rho = V::select(inlier, z, V::sub(V::mul(V::set(2.0f * rootC), rootS), c));
        omega = V::select(inlier, one, V::max(V::div(V::set(rootC), rootS), V::set(FLT_MIN)));
    } else if constexpr (Type == EstimatorSoftL1) {
        const F root = V::sqrt(V::add(one, V::div(z, c)));
        rho = V::mul(V::set(2.0f * threshold), V::sub(root, one));
        omega = V::max(V::div(one, root), V::set(FLT_MIN));
    } else {
        rho = z;
        omega = one;
    }
}

// Adds the columns 1 .. end - 1 of every row, where end leaves fewer than kLanes of the inner
// columns; returns end.
template <class V, EstimatorType Type>
int accumulate(const float* residuals, const float* squared, const float* jacobians, int width, int height,
               float threshold, NormalEquationSums& sums) {
    using F = typename V::F;
    const int end = width < 2 ? 1 : 1 + (width - 2) / V::kLanes * V::kLanes;
    F A[21], b[6];
    for (F& a : A) a = V::zero();
    for (F& value : b) value = V::zero();
    const F invalid = V::set(FLT_MAX);
    const F zeroF = V::zero();
    for (int y = 1; y < height - 1; ++y) {
        F cost = V::zero(), systemCost = V::zero();
        const std::size_t row = std::size_t(y) * width;
        for (int x = 1; x < end; x += V::kLanes) {
            const std::size_t index = row + x;
            const F z = V::load(squared + index);
            const F valid = V::notEqual(z, invalid);
            const F r = V::keep(valid, V::load(residuals + index));
            F rho, omega;
            loss<V, Type>(z, threshold, rho, omega);
            rho = V::keep(valid, rho);
            omega = V::keep(valid, omega);
            cost = V::add(cost, rho);
            const F rr = V::mul(r, r);
            const F term = V::select(V::greaterThan(z, zeroF), V::mul(rho, V::div(rr, z)), rr);
            systemCost = V::add(systemCost, V::keep(valid, term));

            F J[6];
            V::loadJacobians(jacobians + 6 * index, J);
            // Rows of invalid pixels are never read as numbers.
            for (F& column : J) column = V::keep(valid, column);
            const F wr = V::mul(omega, r);
            int k = 0;
            for (int i = 0; i < 6; ++i) {
                b[i] = V::add(b[i], V::mul(wr, J[i]));
                const F wj = V::mul(omega, J[i]);
                for (int j = i; j < 6; ++j, ++k) A[k] = V::add(A[k], V::mul(wj, J[j]));
            }
        }
        sums.cost += V::sum(cost);
        sums.systemCost += V::sum(systemCost);
    }
    for (int k = 0; k < 21; ++k) sums.A[k] += V::sum(A[k]);
    for (int i = 0; i < 6; ++i) sums.b[i] += V::sum(b[i]);
    return end;
}

// The pixels 1 .. x - 1 of the row, where x leaves fewer than kLanes of the inner pixels; returns
// x and adds the valid pixels to count.
template <class V>
int residualRow(const ResidualRow& row, const ResidualConstants& k, int y, float* residuals, float* squared,
                float* jacobians, int& count) {
    using F = typename V::F;
    const int width = k.width;
    const bool local = row.warpedMean != nullptr;
    const F validSum = V::set(kValidSum), one = V::set(1.0f), largest = V::set(FLT_MAX);
    const float sScalar = float(k.width > k.height ? k.width : k.height);
    const F s = V::set(sScalar), quarterS = V::set(sScalar * 0.25f);
    const F halfWidth = V::set(float(k.width) / 2);
    const float cScalar = (float(k.height) / 2 - float(y)) / sScalar;
    const F c = V::set(cScalar);
    const F px = V::set(k.px), pz = V::set(k.pz), pzLess1 = V::set(k.pz - 1.0f);
    const F beta = V::set(k.py + (k.pz - 1.0f) * cScalar);
    const F cMinusPyMinusPzC = V::set(cScalar - k.py - k.pz * cScalar);
    const F cBetaLess1 = V::set(cScalar * (k.py + (k.pz - 1.0f) * cScalar) - 1.0f);
    int x = 1;
    for (; x + V::kLanes <= width - 1; x += V::kLanes) {
        const F I = V::load(row.warped + x);
        const F left = V::load(row.warped + x - 1), right = V::load(row.warped + x + 1);
        const F up = V::load(row.warpedUp + x), down = V::load(row.warpedDown + x);
        F valid = V::greaterEqual(V::add(V::add(V::add(V::add(I, left), right), up), down), validSum);
        const F T = V::loadBytes(row.templ + x);
        F fI, fT, nI, nT;
        if (local) {
            fI = V::load(row.warpedScale + x);
            fT = V::load(row.templateScale + x);
            nI = V::mul(V::sub(I, V::load(row.warpedMean + x)), fI);
            nT = V::mul(V::sub(T, V::load(row.templateMean + x)), fT);
        } else {
            fI = V::set(k.warpedScale);
            fT = V::set(k.templateScale);
            nI = V::mul(V::sub(I, V::set(k.warpedOffset)), fI);
            nT = V::mul(V::sub(T, V::set(k.templateOffset)), fT);
            valid = V::both(valid, V::both(V::lessThan(V::abs(nI), one), V::lessThan(V::abs(nT), one)));
        }
        const F r = V::sub(nT, nI);
        V::store(residuals + x, V::select(valid, r, largest));
        V::store(squared + x, V::select(valid, V::mul(V::mul(r, r), V::load(row.weights + x)), largest));
        count += V::count(valid);

        F gx, gy;
        V::loadPairs(row.gradients + 2 * x, gx, gy);
        const F Fx = V::mul(quarterS, V::add(V::mul(gx, fT), V::mul(V::sub(right, left), fI)));
        const F Fy = V::mul(quarterS, V::add(V::mul(gy, fT), V::mul(V::sub(down, up), fI)));
        const F a = V::div(V::sub(halfWidth, V::indices(x)), s);
        const F alpha = V::add(px, V::mul(pzLess1, a));
        F J[6];
        J[0] = Fx;
        J[1] = Fy;
        J[2] = V::add(V::mul(V::sub(V::sub(a, px), V::mul(pz, a)), Fx), V::mul(cMinusPyMinusPzC, Fy));
        J[3] = V::add(V::mul(V::mul(alpha, c), Fx), V::mul(cBetaLess1, Fy));
        J[4] = V::sub(V::mul(V::sub(one, V::mul(a, alpha)), Fx), V::mul(V::mul(beta, a), Fy));
        J[5] = V::sub(V::mul(c, Fx), V::mul(a, Fy));
        for (F& column : J) column = V::keep(valid, column);
        V::storeJacobians(jacobians + 6 * x, J);
    }
    return x;
}

// The loss types with a vector form (Cauchy's logarithm has none: returns 1, doing nothing).
template <class V>
int accumulate(const float* residuals, const float* squared, const float* jacobians, int width, int height,
               EstimatorType type, float threshold, NormalEquationSums& sums) {
    switch (type) {
        case EstimatorTukey:
            return accumulate<V, EstimatorTukey>(residuals, squared, jacobians, width, height, threshold, sums);
        case EstimatorHuber:
            return accumulate<V, EstimatorHuber>(residuals, squared, jacobians, width, height, threshold, sums);
        case EstimatorSoftL1:
            return accumulate<V, EstimatorSoftL1>(residuals, squared, jacobians, width, height, threshold, sums);
        case EstimatorCauchy:
            return 1;
        default:
            return accumulate<V, EstimatorNone>(residuals, squared, jacobians, width, height, threshold, sums);
    }
}

}  // namespace
}  // namespace ostrel::kernels::lanes
