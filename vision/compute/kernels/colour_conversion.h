#pragma once

// YUV 4:2:0 camera frames to packed 8-bit RGB (3 bytes per pixel, rows 3 * width bytes). The
// luma plane has rows of `width` bytes; pixel (x, y) takes the chroma sample of its 2 x 2 cell
// (row y >> 1, column x >> 1; no interpolation). With Y the luma byte, U = Cb - 128 and
// V = Cr - 128:
//
//   R = Y + 1.370705 V    G = (Y - 0.698001 V) - 0.337633 U    B = Y + 1.732446 U
//
// each clamped to 0..255 and truncated. The registered kernels compute in single precision, 16
// pixels per step, and the rest of a row with the same formula. A row's chroma holds samples for
// its even columns only, so the last column of an odd width has no cell of its own: it takes
// the row's last sample (that of the column before it). A width of 1 has no sample at all and
// is left unwritten.
namespace cmp {

// `chroma`: one (Cb, Cr) byte pair per cell, rows of `width` bytes; the pair of pixel (x, y)
// starts at (y >> 1) * width + 2 * (x >> 1). The first byte of a pair always drives blue.
void yuv_nv21_to_rgb(unsigned char* rgb, const unsigned char* luma, const unsigned char* chroma,
                     int width, int height);
// The same with each product taken in double precision and rounded to float; may differ from
// the registered kernel by one level where a channel lies within rounding of an integer.
void yuv_nv21_to_rgb_reference(unsigned char* rgb, const unsigned char* luma,
                               const unsigned char* chroma, int width, int height);

// `cb`, `cr`: separate planes whose samples lie two bytes apart, rows of width rounded down to
// even bytes; the sample of pixel (x, y) is at (y >> 1) * (width & ~1) + (x & ~1).
void yuv_420_to_rgb(unsigned char* rgb, const unsigned char* luma, const unsigned char* cb,
                    const unsigned char* cr, int width, int height);
// The same in double precision throughout.
void yuv_420_to_rgb_reference(unsigned char* rgb, const unsigned char* luma,
                              const unsigned char* cb, const unsigned char* cr, int width,
                              int height);

// Engine implementations: the kernel on the same arguments. Always true.
bool yuv_nv21_to_rgb_CPU(unsigned char* rgb, const unsigned char* luma, const unsigned char* chroma,
                         int width, int height);
bool yuv_420_to_rgb_CPU(unsigned char* rgb, const unsigned char* luma, const unsigned char* cb,
                        const unsigned char* cr, int width, int height);

}  // namespace cmp
