#pragma once

namespace ostrel::edge_renderer_shaders {

// GLSL ES 3.00 sources of the edge renderer's three passes, built into the binary.
//
// Stage 1 draws the textured mesh: red and green hold the linear depth (z - near) / (far - near)
// in two 8-bit digits, blue the texture luminance scaled to [0, 0.5 - 1/255] plus 0.5 where the
// ignore mask is set. Stage 2 turns that picture into edges: red the edge flag, green and blue
// the unit gradient (x right, y up) mapped to [0, 1]. Stage 3 draws one cell per edge point:
// all ones when the point lies on the rendered surface and on a rendered edge of its own
// direction with no parallel edge close beside it, zeros otherwise.
//
// Rows: the passes run in GL's frame (rows upwards); the stage-2 neighbourhood is addressed
// with its row offsets counted downwards, as the edge image is read by the tracker.
extern const char* const kStage1Vertex;
extern const char* const kStage1Fragment;
extern const char* const kStage1FragmentUnmasked;
extern const char* const kQuadVertex;  // stages 2 and 3
extern const char* const kStage2Fragment;
extern const char* const kStage3Fragment;

}  // namespace ostrel::edge_renderer_shaders
