#include "vision/compute/features/orb/orb_descriptors.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "vision/compute/features/orb/orb_descriptors_paths.h"

namespace cmp {

namespace {

static_assert(std::endian::native == std::endian::little,
              "descriptor words are stored as bytes in little-endian order");

void moments(const unsigned char* centre, std::ptrdiff_t width, int& m10, int& m01) {
    m10 = m01 = 0;
    for (int v = -15; v <= 15; ++v) {
        const int reach = umax[std::abs(v)];
        const unsigned char* row = centre + v * width;
        int sum = 0;
        for (int u = -reach; u <= reach; ++u) {
            m10 += u * row[u];
            sum += row[u];
        }
        m01 += v * sum;
    }
}

// P(s) = s (57.283627 + s^2 (-18.667446 + s^2 (8.9140005 - 2.5397246 s^2))), the arctangent of s
// in degrees, evaluated from the innermost term outward.
inline float arctangentDegrees(float s) {
    const float s2 = s * s;
    float p = -2.5397246f * s2;
    p = p + 8.9140005f;
    p = p * s2;
    p = p - 18.667446f;
    p = p * s2;
    p = p + 57.283627f;
    return p * s;
}

inline int roundTestPoint(float value, kernels::TestRounding rounding) {
    if (rounding == kernels::TestRounding::Truncating) return static_cast<int>(value + 0.5f);
    return static_cast<int>(std::round(value));
}

}  // namespace

namespace kernels {

float orbAngle(int m10, int m01) {
    constexpr float kEpsilon = 2.220446e-16f;
    const float ax = std::fabs(static_cast<float>(m10)), ay = std::fabs(static_cast<float>(m01));
    float angle = ax >= ay ? arctangentDegrees(ay / (ax + kEpsilon)) : 90.0f - arctangentDegrees(ax / (ay + kEpsilon));
    if (m10 < 0) angle = 180.0f - angle;
    if (m01 < 0) angle = 360.0f - angle;
    return angle;
}

void rotatedTestPoints(Isa isa, TestRounding rounding, float s, float c, int* rx, int* ry) {
#if defined(NORVASO_HAVE_SSE2_KERNELS)
    if (isa != Isa::Portable) {
        sse2::rotatedTestPoints(rounding == TestRounding::Truncating, s, c, rx, ry);
        return;
    }
#endif
    (void)isa;
    for (int point = 0; point < 512; ++point) {
        const float px = static_cast<float>(pattern[2 * point]), py = static_cast<float>(pattern[2 * point + 1]);
        // Each product is rounded on its own: a fused multiply-add can move a point across a
        // rounding boundary and change the descriptor.
        const float cx = c * px, sy = s * py, sx = s * px, cy = c * py;
        rx[point] = roundTestPoint(cx - sy, rounding);
        ry[point] = roundTestPoint(sx + cy, rounding);
    }
}

void orbDescriptors(Isa isa, TestRounding rounding, const unsigned char* image, const float* responseImage,
                    float* responses, const unsigned short* corners, unsigned short* scaledCorners,
                    unsigned int* descriptors, float* angles, int count, float scaleX, float scaleY, int width) {
    int rx[512], ry[512];
    for (int i = 0; i < count; ++i) {
        const int x = corners[2 * i], y = corners[2 * i + 1];
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * width + x;
        const unsigned char* centre = image + at;
        int m10 = 0, m01 = 0;
#if defined(NORVASO_HAVE_SSE2_KERNELS)
        if (isa != Isa::Portable) {
            sse2::moments(centre, width, m10, m01);
        } else {
            moments(centre, width, m10, m01);
        }
#else
        moments(centre, width, m10, m01);
#endif
        const float angle = orbAngle(m10, m01);
        const float radians = angle * 0.017453292f;
        rotatedTestPoints(isa, rounding, std::sin(radians), std::cos(radians), rx, ry);
        unsigned int* words = descriptors + 8 * static_cast<std::ptrdiff_t>(i);
        for (int w = 0; w < 8; ++w) {
            unsigned int word = 0;
            for (int j = 0; j < 4; ++j) {
                unsigned int byte = 0;
                for (int t = 0; t < 8; ++t) {
                    const int test = 32 * w + 8 * j + t;
                    const int first = 2 * test, second = first + 1;
                    const unsigned char a = centre[static_cast<std::ptrdiff_t>(ry[first]) * width + rx[first]];
                    const unsigned char b = centre[static_cast<std::ptrdiff_t>(ry[second]) * width + rx[second]];
                    byte |= static_cast<unsigned int>(a < b) << t;
                }
                word = word << 8 | byte;
            }
            words[w] = word;
        }
        angles[i] = angle;
        responses[i] = responseImage[at];
        scaledCorners[2 * i] = static_cast<unsigned short>(static_cast<int>(static_cast<float>(x) * scaleX));
        scaledCorners[2 * i + 1] = static_cast<unsigned short>(static_cast<int>(static_cast<float>(y) * scaleY));
    }
}

}  // namespace kernels

void orb_descriptors(const unsigned char* image, const float* responseImage, float* responses,
                     const unsigned short* corners, unsigned short* scaledCorners, unsigned int* descriptors,
                     float* angles, int count, float scaleX, float scaleY, int width) {
    kernels::orbDescriptors(ostrel::kernels::bestIsa(), kernels::TestRounding::Nearest, image, responseImage,
                            responses, corners, scaledCorners, descriptors, angles, count, scaleX, scaleY, width);
}

void orb_descriptors_wrong_rounding(const unsigned char* image, const float* responseImage, float* responses,
                                    const unsigned short* corners, unsigned short* scaledCorners,
                                    unsigned int* descriptors, float* angles, int count, float scaleX,
                                    float scaleY, int width) {
    kernels::orbDescriptors(ostrel::kernels::bestIsa(), kernels::TestRounding::Truncating, image, responseImage,
                            responses, corners, scaledCorners, descriptors, angles, count, scaleX, scaleY, width);
}

}  // namespace cmp
