#pragma once

// The two implementations behind MathUtil::multiplyMatrix, visible so that the tests can hold
// them to the same bits. Both form column j of dst as
//     a.col0·b[4j] + a.col1·b[4j+1] + a.col2·b[4j+2] + a.col3·b[4j+3]
// summed left to right, one lane per row, which is why they agree bit for bit (the build keeps
// products and sums separate: -ffp-contract=off).
namespace gameplay::detail {

void multiplyMatrixPortable(const float* a, const float* b, float* dst);

// Present where the compiler targets SSE2 (every x86-64).
#if defined(__SSE2__)
inline constexpr bool kHaveSse2MatrixProduct = true;
void multiplyMatrixSse2(const float* a, const float* b, float* dst);
#else
inline constexpr bool kHaveSse2MatrixProduct = false;
#endif

}  // namespace gameplay::detail
