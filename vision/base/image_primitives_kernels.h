#pragma once

// The implementations behind the image primitives, visible so that tests can hold the vector
// paths against the portable ones. Each kernel takes the instruction set to use: `Portable` is
// the plain definition (and the path of machines without a vector unit); `Sse2` computes the same
// bytes 16 or 32 pixels at a time and leaves what does not fill a vector to the portable code;
// `Avx2` does the same with wider vectors where a kernel has such a form, else it runs the SSE2
// form; the integral table's AVX2 form steps 32 pixels at a time with AVX-512 where the processor
// has it.
namespace ostrel::kernels {

enum class Isa { Portable, Sse2, Avx2 };

// The best instruction set of this build and processor, chosen once.
Isa bestIsa();
// Whether this build and processor can run `isa`.
bool available(Isa isa);

void rgbToGrey(Isa isa, unsigned char* dst, const unsigned char* src, int n);
void rgbaToGrey(Isa isa, unsigned char* dst, const unsigned char* src, int n);
// 2 : 1 reduction of a packed width x rows image. `truncating` selects the fast-path formula
// (halvings truncate, horizontal pairs first), otherwise halvings round up, vertical pairs first.
void subsample2x(Isa isa, unsigned char* dst, const unsigned char* src, int width, int rows,
                 bool truncating);
// Integral table of outWidth (at least 2) columns and `rows` rows; see ir_integrateImageOCV.
void integral(Isa isa, unsigned int* out, const unsigned char* src, int outWidth, int rows);

#if defined(__SSE2__)
#define NORVASO_HAVE_SSE2_KERNELS 1
// Vector parts: each handles a prefix of its work and returns how much it did.
namespace sse2 {
int rgbToGrey(unsigned char* dst, const unsigned char* src, int n);
int rgbaToGrey(unsigned char* dst, const unsigned char* src, int n);
int subsample2xRow(unsigned char* out, const unsigned char* top, const unsigned char* bottom,
                   int outWidth, bool truncating);
// One row of the integral table: row[x] = above[x] + sum + in[0] + ... + in[x] for the prefix it
// covers; `sum` is carried on to the rest of the row.
int integralRow(unsigned int* row, const unsigned int* above, const unsigned char* in, int width,
                unsigned int& sum);
}  // namespace sse2

// Built only into code compiled for AVX2 and run only where the processor has it.
namespace avx2 {
int rgbToGrey(unsigned char* dst, const unsigned char* src, int n);
int rgbaToGrey(unsigned char* dst, const unsigned char* src, int n);
int integralRow(unsigned int* row, const unsigned int* above, const unsigned char* in, int width,
                unsigned int& sum);
}  // namespace avx2

// Built only into code compiled for AVX-512 (F, BW); the AVX2 form of the integral kernel runs
// it where the processor has both.
namespace avx512 {
bool available();
int integralRow(unsigned int* row, const unsigned int* above, const unsigned char* in, int width,
                unsigned int& sum);
}  // namespace avx512
#endif

}  // namespace ostrel::kernels
