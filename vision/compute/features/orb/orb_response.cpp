#include <cmath>
#include <cstddef>

#include "vision/compute/features/orb/orb_corners.h"
#include "vision/compute/features/orb/orb_corners_paths.h"

namespace cmp {

namespace {

// The 6 x 7 window's exact sums, one pixel at a time.
void tensorSums(const unsigned char* image, int width, int x, int y, int& a, int& b, int& c) {
    const auto at = [&](int u, int v) { return int{image[static_cast<std::ptrdiff_t>(v) * width + u]}; };
    a = b = c = 0;
    for (int v = y - 3; v <= y + 3; ++v) {
        for (int u = x - 3; u <= x + 2; ++u) {
            const int gx = (at(u + 1, v - 1) - at(u - 1, v - 1)) + 2 * (at(u + 1, v) - at(u - 1, v)) +
                           (at(u + 1, v + 1) - at(u - 1, v + 1));
            const int gy = (at(u - 1, v + 1) - at(u - 1, v - 1)) + 2 * (at(u, v + 1) - at(u, v - 1)) +
                           (at(u + 1, v + 1) - at(u + 1, v - 1));
            a += gx * gx;
            b += gy * gy;
            c += gx * gy;
        }
    }
}

// The smaller eigenvalue of [[a, c], [c, b]] over 7140^2 (7140 = 4 * 7 * 255), in this order.
inline float score(int a, int b, int c) {
    const float fa = static_cast<float>(a), fb = static_cast<float>(b), fc = static_cast<float>(c);
    const float difference = fa - fb;
    const float root = std::sqrt(difference * difference + (fc * 4.0f) * fc);
    return ((fa + fb - root) * 0.5f) * 1.9615689e-8f;
}

}  // namespace

namespace kernels {

void orbResponse(Isa isa, const unsigned char* image, const unsigned short* corners, float* responses,
                 int count, int width) {
    (void)isa;
    for (int i = 0; i < count; ++i) {
        const int x = corners[2 * i], y = corners[2 * i + 1];
        int a = 0, b = 0, c = 0;
#if defined(NORVASO_HAVE_SSE2_KERNELS)
        if (isa != Isa::Portable) {
            sse2::tensorSums(image, width, x, y, a, b, c);
        } else {
            tensorSums(image, width, x, y, a, b, c);
        }
#else
        tensorSums(image, width, x, y, a, b, c);
#endif
        responses[static_cast<std::ptrdiff_t>(y) * width + x] = score(a, b, c);
    }
}

}  // namespace kernels

void orb_response(const unsigned char* image, const unsigned short* corners, float* responses, int count,
                  int width) {
    kernels::orbResponse(ostrel::kernels::bestIsa(), image, corners, responses, count, width);
}

void orb_response_reference(const unsigned char* image, const unsigned short* corners, float* responses,
                            int count, int width) {
    kernels::orbResponse(ostrel::kernels::Isa::Portable, image, corners, responses, count, width);
}

}  // namespace cmp
