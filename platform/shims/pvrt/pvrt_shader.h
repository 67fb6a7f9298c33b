#pragma once

// The renderer's shader kit: compile one shader from a source text, link two shaders into a
// program with fixed attribute locations. Every GL call goes through the 3D engine's GL table.
// Called on the thread whose GL context is current.

#include <string>

#include "engine3d/graphics/gl.h"

// The kit's text type: a std::string under the kit's name.
class CPVRTString : public std::string {
  public:
    using std::string::string;
    CPVRTString() = default;
    CPVRTString(const std::string& s) : std::string(s) {}  // NOLINT: converts freely
};

enum EPVRTError { PVR_SUCCESS = 0, PVR_FAIL = 1 };

// Creates a shader of `type` (GL_VERTEX_SHADER or GL_FRAGMENT_SHADER) from `source`, with a
// "#define NAME" line put in front for each of the `defineCount` `defines`, and compiles it.
// On success *shader is the new name. On failure *shader is 0, no name is left behind and
// `errorText` (when given) holds the compiler's log, or a reason when GL made no shader.
EPVRTError PVRTShaderLoadSourceFromMemory(const char* source, GLenum type, GLuint* shader,
                                          CPVRTString* errorText, const char* const* defines = nullptr,
                                          unsigned defineCount = 0);

// Creates a program of the two shaders, binds attribute `attributes[i]` to location i for i below
// `attributeCount`, and links. On success *program is the new name. On failure *program is 0,
// the program name is deleted (the shaders stay) and `errorText` (when given) holds the log.
EPVRTError PVRTCreateProgram(GLuint* program, GLuint vertexShader, GLuint fragmentShader,
                             const char* const* attributes, int attributeCount, CPVRTString* errorText);
