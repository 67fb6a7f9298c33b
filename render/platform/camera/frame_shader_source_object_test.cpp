#include "render/platform/camera/frame_shader_source_object.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "render/platform/camera/opengles_renderable_camera_frame.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace norvaso::universal_sdk;

struct Program {
    const char* name;
    const OpenGLESFrameShaderSourceObject& source;
};

const Program kPrograms[] = {
    {"rgb", OpenGLESRgbRenderableCameraFrame::SOURCE_OBJECT},
    {"nv21", OpenGLESYuvNv21RenderableCameraFrame::SOURCE_OBJECT},
    {"nv21_proxy", OpenGLESYuvNv21RenderableCameraFrameProxy::SOURCE_OBJECT},
    {"yv12", OpenGLESYuvYv12RenderableCameraFrame::SOURCE_OBJECT},
    {"yuv888", OpenGLESYuv888RenderableCameraFrame::SOURCE_OBJECT},
};

// Checked by glslangValidator as GLSL ES 1.00, independently of the driver the other tests draw
// with (a driver may accept what another refuses: a missing precision, a desktop-only form).
TEST(FrameShaderSources, EveryProgramIsValidGlslEs100) {
    ASSERT_EQ(std::system("glslangValidator --version > /dev/null 2>&1"), 0)
        << "glslangValidator is missing: install glslang-tools (scripts/install-deps)";
    norvaso::testing::TempDir dir;
    for (const Program& program : kPrograms) {
        for (auto [suffix, text] : {std::pair{".vert", program.source.getVertexShaderSource()},
                                    std::pair{".frag", program.source.getFragmentShaderSource()}}) {
            const auto path = dir / (std::string(program.name) + suffix);
            std::ofstream(path) << "#version 100\n" << text;
            const std::string command = "glslangValidator '" + path.string() + "' > '" +
                                        path.string() + ".log' 2>&1";
            EXPECT_EQ(std::system(command.c_str()), 0) << program.name << suffix << ":\n"
                                                       << std::ifstream(path.string() + ".log").rdbuf();
        }
    }
}

TEST(FrameShaderSources, NamesAndInstancesPerFrameClass) {
    for (const Program& program : kPrograms) {
        const std::string vertex = program.source.getVertexShaderSource();
        const std::string fragment = program.source.getFragmentShaderSource();
        EXPECT_NE(vertex.find("attribute vec4 " + program.source.getVertexPositionAttributeName()),
                  std::string::npos);
        EXPECT_NE(vertex.find("attribute vec2 " + program.source.getTextureCoordinateAttributeName()),
                  std::string::npos);
        for (const std::string& sampler : program.source.getTextureUniformNames()) {
            EXPECT_NE(fragment.find("uniform sampler2D " + sampler + ";"), std::string::npos)
                << program.name << " " << sampler;
        }
    }
    // The plug-in NV21 frame and the platform camera's proxy read their chroma pairs in opposite
    // orders, and the renderer tells the classes apart by instance.
    EXPECT_NE(&OpenGLESYuvNv21RenderableCameraFrame::SOURCE_OBJECT,
              &OpenGLESYuvNv21RenderableCameraFrameProxy::SOURCE_OBJECT);
    EXPECT_NE(OpenGLESYuvNv21RenderableCameraFrame::SOURCE_OBJECT.getFragmentShaderSource(),
              OpenGLESYuvNv21RenderableCameraFrameProxy::SOURCE_OBJECT.getFragmentShaderSource());
}

}  // namespace
