#pragma once

// The GLSL ES 1.00 sources of the texture renderer's five stages, built into the binary. They
// run on an OpenGL ES 2 context and on an OpenGL ES 3 one alike.
namespace ostrel::texture_renderer_shaders {

extern const char* const kStage1Vertex;
extern const char* const kStage1Fragment;
// The screen quad of the other stages, passed through.
extern const char* const kQuadVertex;
extern const char* const kStage1BlurFragment;
extern const char* const kStage2aFragment;
extern const char* const kStage2bFragment;
extern const char* const kProjectionFragment;

}  // namespace ostrel::texture_renderer_shaders
