#pragma once

#include <string_view>

#include "gpu/gl_object.h"
#include "sdk/foundation/error.h"

namespace norvaso::gpu {

enum class ShaderStage : int {
    Vertex,
    Fragment,
};

// Shader helpers for sources built into the binary. They work on the thread's current layer
// context, throw nothing, and on failure log the GL info log (level 8, Rendering category)
// under `name` and return the failure with the same text; the GL objects of a failed step are
// deleted.

// Compiles one shader. Fails with NoCurrentContext or ShaderCompile.
sdk::CallValue<GlObject> compileShader(ShaderStage stage, std::string_view source,
                                       std::string_view name);

// Links a program from a compiled vertex and fragment shader, which stay attached: dropping
// their GlObjects afterwards is safe, GL keeps attached shaders until their program goes.
// Fails with NoCurrentContext or ProgramLink.
sdk::CallValue<GlObject> linkProgram(const GlObject& vertexShader, const GlObject& fragmentShader,
                                     std::string_view name);

// Both steps: a linked program from the two sources, which alone holds its shaders.
sdk::CallValue<GlObject> buildProgram(std::string_view vertexSource,
                                      std::string_view fragmentSource, std::string_view name);

}  // namespace norvaso::gpu
