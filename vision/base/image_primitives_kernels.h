#pragma once

// The implementations behind the image primitives, visible so that tests can hold the vector
// paths against the portable ones. Each kernel takes the instruction set to use: `Portable` is
// the plain definition (and the path of machines without a vector unit); `Sse2` computes the same
// bytes 16 or 32 pixels at a time and leaves what does not fill a vector to the portable code.
namespace ostrel::kernels {

enum class Isa { Portable, Sse2 };

// The best instruction set this build has.
Isa bestIsa();

void rgbToGrey(Isa isa, unsigned char* dst, const unsigned char* src, int n);
void rgbaToGrey(Isa isa, unsigned char* dst, const unsigned char* src, int n);
// 2 : 1 reduction of a packed width x rows image. `truncating` selects the fast-path formula
// (halvings truncate, horizontal pairs first), otherwise halvings round up, vertical pairs first.
void subsample2x(Isa isa, unsigned char* dst, const unsigned char* src, int width, int rows,
                 bool truncating);

#if defined(__SSE2__)
#define NORVASO_HAVE_SSE2_KERNELS 1
// Vector parts: each handles a prefix of its work and returns how much it did.
namespace sse2 {
int rgbToGrey(unsigned char* dst, const unsigned char* src, int n);
int rgbaToGrey(unsigned char* dst, const unsigned char* src, int n);
int subsample2xRow(unsigned char* out, const unsigned char* top, const unsigned char* bottom,
                   int outWidth, bool truncating);
}  // namespace sse2
#endif

}  // namespace ostrel::kernels
