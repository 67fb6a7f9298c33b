#include "vision/objecttracking/gpu/texture_renderer.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <utility>

#include "gpu/context.h"
#include "gpu/shader.h"
#include "vision/objecttracking/gpu/edge_point_grid.h"
#include "vision/objecttracking/gpu/mesh_upload.h"
#include "vision/objecttracking/gpu/texture_renderer_shaders.h"

namespace ostrel {

namespace gpu = norvaso::gpu;

namespace {

static_assert(TextureRenderer::kPointsPerRow == EdgePointGrid::kPointsPerRow,
              "both renderers lay points out alike");

// The decoding factors of a projected position, 1/255 and 1/65025 as the design rounds them.
constexpr float kMostSignificant = 0.003921569f;
constexpr float kLeastSignificant = 1.53787e-5f;
// A shader's info log is printed up to this length.
constexpr std::size_t kInfoLogLength = 512;

GLint integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

bool isGles3() {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return version != nullptr && std::strstr(version, "OpenGL ES 3") != nullptr;
}

// The info log that the layer put after the first line of its error message.
void printInfoLog(const norvaso::sdk::Error& error) {
    const std::string& message = error.getMessage();
    const std::size_t lineEnd = message.find('\n');
    const std::string log = lineEnd == std::string::npos ? message : message.substr(lineEnd + 1);
    std::cout << log.substr(0, kInfoLogLength) << std::endl;
}

// The GL state projectPoints changes and puts back. Only what the stages change is read, and
// only what differs from what they leave is set back: every call is a call into the driver, and
// a projection is made at every trial pose.
class SavedState {
public:
    // `depth`: the depth function and write mask are changed too (the mesh stage).
    SavedState(bool gles3, bool depth)
        : gles3_(gles3),
          depth_(depth),
          drawFramebuffer_(integer(GL_FRAMEBUFFER_BINDING)),
          readFramebuffer_(gles3_ ? integer(GL_READ_FRAMEBUFFER_BINDING) : 0),
          program_(integer(GL_CURRENT_PROGRAM)),
          activeTexture_(integer(GL_ACTIVE_TEXTURE)),
          arrayBuffer_(integer(GL_ARRAY_BUFFER_BINDING)),
          depthFunc_(depth ? integer(GL_DEPTH_FUNC) : 0),
          blend_(glIsEnabled(GL_BLEND)),
          depthTest_(glIsEnabled(GL_DEPTH_TEST)),
          cullFace_(glIsEnabled(GL_CULL_FACE)),
          scissorTest_(glIsEnabled(GL_SCISSOR_TEST)) {
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour_);
        glGetIntegerv(GL_VIEWPORT, viewport_);
        if (depth_) glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask_);
        opaqueBlack_ = clearColour_[0] == 0.0f && clearColour_[1] == 0.0f && clearColour_[2] == 0.0f &&
                       clearColour_[3] == 1.0f;
    }
    // The stages' common state: every one clears to opaque black and draws without scissor,
    // culling, blending or depth test (the mesh stage turns the depth test on for itself, and
    // off again after it).
    void enterStages() const {
        if (blend_) glDisable(GL_BLEND);
        if (depthTest_) glDisable(GL_DEPTH_TEST);
        if (cullFace_) glDisable(GL_CULL_FACE);
        if (scissorTest_) glDisable(GL_SCISSOR_TEST);
        if (!opaqueBlack_) glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    }
    ~SavedState() {
        if (gles3_) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer_));
            glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer_));
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer_));
        }
        glUseProgram(static_cast<GLuint>(program_));
        glActiveTexture(static_cast<GLenum>(activeTexture_));
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer_));
        if (!opaqueBlack_) glClearColor(clearColour_[0], clearColour_[1], clearColour_[2], clearColour_[3]);
        glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
        if (depth_) {
            glDepthFunc(static_cast<GLenum>(depthFunc_));
            glDepthMask(depthMask_);
        }
        if (blend_) glEnable(GL_BLEND);
        if (depthTest_) glEnable(GL_DEPTH_TEST);
        if (cullFace_) glEnable(GL_CULL_FACE);
        if (scissorTest_) glEnable(GL_SCISSOR_TEST);
    }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

private:
    bool gles3_, depth_;
    GLint drawFramebuffer_, readFramebuffer_, program_, activeTexture_, arrayBuffer_, depthFunc_;
    GLboolean blend_, depthTest_, cullFace_, scissorTest_;
    GLboolean depthMask_ = GL_TRUE;
    GLfloat clearColour_[4] = {0, 0, 0, 0};
    GLint viewport_[4] = {0, 0, 0, 0};
    bool opaqueBlack_ = false;
};

// Enables a vertex attribute for one draw and puts its enable back afterwards.
class AttributeArray {
public:
    AttributeArray(int location, unsigned buffer, int components) : location_(location) {
        if (location_ < 0) return;
        GLint enabled = 0;
        glGetVertexAttribiv(static_cast<GLuint>(location_), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        wasEnabled_ = enabled != 0;
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glEnableVertexAttribArray(static_cast<GLuint>(location_));
        glVertexAttribPointer(static_cast<GLuint>(location_), components, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
    ~AttributeArray() {
        if (location_ >= 0 && !wasEnabled_) glDisableVertexAttribArray(static_cast<GLuint>(location_));
    }
    AttributeArray(const AttributeArray&) = delete;
    AttributeArray& operator=(const AttributeArray&) = delete;

private:
    int location_;
    bool wasEnabled_ = false;
};

void bindTextureToUnit(int unit, unsigned name) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, name);
}

int uniform(const gpu::GlObject& program, const char* name) {
    return glGetUniformLocation(program.name(), name);
}

std::array<float, 16> multiply(const std::array<float, 16>& a, const std::array<float, 16>& b) {
    std::array<float, 16> product{};
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[4 * k + row] * b[4 * column + k];
            product[4 * column + row] = sum;
        }
    return product;
}

}  // namespace

TextureRenderer::TextureRenderer()
    : quad_{-1, -1, 0, -1, 1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0} {}

// Points may outlive their renderer: they leave it with the last projection.
TextureRenderer::~TextureRenderer() { settleProjections(); }

int TextureRenderer::rowsFor(std::size_t pointCount) {
    return EdgePointGrid::rowsFor(pointCount);
}

void TextureRenderer::reset() {
    settleProjections();
    ready_ = false;
    quadBuffer_.reset();
    for (Stage* stage : {&stage1_, &stage1Blur_, &stage2a_, &stage2b_, &projection_}) *stage = Stage();
    texCoordLocation_ = texSpanLocation_ = repeatLocation_ = -1;
    positionTexture_.reset();
    textures_.clear();
    subMeshes_.clear();
    repeats_.clear();
}

std::size_t TextureRenderer::glObjectCount() const {
    std::size_t count = (quadBuffer_ ? 1 : 0) + (positionTexture_ ? 1 : 0) + textures_.size() + 2 * subMeshes_.size();
    for (const Stage* stage : {&stage1_, &stage1Blur_, &stage2a_, &stage2b_, &projection_})
        count += (stage->vertexShader ? 1 : 0) + (stage->fragmentShader ? 1 : 0) + (stage->program ? 1 : 0) +
                 (stage->target.valid() ? 1 : 0);
    return count;
}

void TextureRenderer::setupRendering(const CameraModel_<float>& camera, const Config& config,
                                     std::shared_ptr<Mesh> mesh,
                                     std::vector<std::shared_ptr<TextureTrackingPoint>> points) {
    reset();
    width_ = camera.cameraWidth;
    height_ = camera.cameraHeight;
    fieldOfView_ = camera.angle;
    depthTolerance_ = config.depthTolerance;
    mesh_ = std::move(mesh);
    points_ = std::move(points);
    visiblePoints_.clear();
    visibleIndices_.clear();
    followed_.clear();
    followAll_ = true;
    writtenGradients_.clear();
    gradientsClear_ = false;

    const bool hasContext = gpu::layerContextIsCurrent();
    gles3_ = hasContext && isGles3();
    // The layer makes no target beyond its side budget, whatever the driver takes.
    const int maxSide =
        hasContext ? std::min(integer(GL_MAX_TEXTURE_SIZE), gpu::OffscreenTarget::sideBudget()) : 0;
    // Images of the camera's size only where the driver could draw them; otherwise they stay
    // empty and no gradient is written.
    const bool drawableSize = width_ >= 1 && height_ >= 1 && width_ <= maxSide && height_ <= maxSide;
    gradients_.first = Layer<float>(drawableSize ? width_ : 0, drawableSize ? height_ : 0, nullptr,
                                    FrameColorSpaceGreyscale);
    gradients_.second = Layer<float>(gradients_.first.width, gradients_.first.height, nullptr,
                                     FrameColorSpaceGreyscale);

    if (mesh_) {
        const MeshScale scale = mesh_->usableMeshScale();
        maxPointCoord_ = scale.maxCoordValue;
        sphereCentre_ = scale.bSphereCenter;
        sphereRadius_ = scale.bSphereRadius;
    }
    const int rows = rowsFor(points_.size());
    positionTextureRows_ = rows < 1 ? 1 : rows;
    std::vector<float> coordinates;
    coordinates.reserve(3 * points_.size());
    for (const auto& point : points_)
        for (int k = 0; k < 3; ++k) coordinates.push_back(point ? point->worldPos[k] : 0.0f);
    const bool pointsFit = rows >= 1 && (!hasContext || rows <= maxSide);
    positionData_ = pointsFit ? encodePointTexture(coordinates, maxPointCoord_, positionTextureRows_)
                              : std::vector<std::uint8_t>();
    visibilityReadback_.assign(pointsFit ? 4u * kPointsPerRow * positionTextureRows_ : 0u, 0);
    projectionReadback_ = visibilityReadback_;
    if (!hasContext || !mesh_ || !pointsFit) return;

    const GLint framebuffer = integer(GL_FRAMEBUFFER_BINDING);
    quadBuffer_ = gpu::GlObject::generate(gpu::ObjectKind::Buffer);
    glBindBuffer(GL_ARRAY_BUFFER, quadBuffer_.name());
    glBufferData(GL_ARRAY_BUFFER, sizeof(quad_), quad_.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    makeTarget(stage1_, width_, height_, true, "1");
    compileShaders(texture_renderer_shaders::kStage1Vertex, stage1_.vertexShader,
                   texture_renderer_shaders::kStage1Fragment, stage1_.fragmentShader, stage1_.program);
    uploadMesh(maxSide);
    stage1_.vertexPos = glGetAttribLocation(stage1_.program.name(), "a_vertexPos");
    texCoordLocation_ = glGetAttribLocation(stage1_.program.name(), "a_texCoord");
    buildStages();
    setFixedUniforms();
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
    ready_ = true;
}

void TextureRenderer::makeTarget(Stage& stage, int width, int height, bool withDepth, const char* name) {
    auto made = gpu::OffscreenTarget::create(width, height,
                                             withDepth ? gpu::DepthBuffer::DepthStencil24_8 : gpu::DepthBuffer::None);
    if (made.isSuccess()) stage.target = std::move(made.value);
    else std::cout << "Framebuffer " << name << " incomplete!" << std::endl;
}

void TextureRenderer::buildStages() {
    namespace shaders = texture_renderer_shaders;
    struct Step {
        Stage& stage;
        const char* fragment;
        int width, height;
        const char* name;
    };
    const Step steps[] = {{stage1Blur_, shaders::kStage1BlurFragment, width_, height_, "1blur"},
                          {stage2a_, shaders::kStage2aFragment, width_, height_, "2a"},
                          {stage2b_, shaders::kStage2bFragment, kTexelsPerRow, positionTextureRows_, "2b"},
                          {projection_, shaders::kProjectionFragment, kTexelsPerRow, positionTextureRows_,
                           "Projection"}};
    for (const Step& step : steps) {
        compileShaders(shaders::kQuadVertex, step.stage.vertexShader, step.fragment, step.stage.fragmentShader,
                       step.stage.program);
        step.stage.vertexPos = glGetAttribLocation(step.stage.program.name(), "a_vertexPos");
        // The position texture comes with the first point stage, as the stages are built in order.
        if (&step.stage == &stage2b_)
            positionTexture_ = meshupload::makeTexture(kTexelsPerRow, positionTextureRows_, true,
                                                       positionData_.data(), GL_NEAREST);
        makeTarget(step.stage, step.width, step.height, false, step.name);
    }
}

void TextureRenderer::setFixedUniforms() {
    const GLint inUse = integer(GL_CURRENT_PROGRAM);
    const float width = static_cast<float>(width_), height = static_cast<float>(height_);
    const float rows = static_cast<float>(positionTextureRows_);
    for (Stage* stage : {&stage1_, &stage1Blur_, &stage2a_, &stage2b_, &projection_}) {
        if (!stage->program) continue;
        const gpu::GlObject& program = stage->program;
        glUseProgram(program.name());
        stage->matrix = uniform(program, "u_projection_modelview");
        if (stage == &stage1_) {
            glUniform1i(uniform(program, "u_samplerId"), 0);
            texSpanLocation_ = uniform(program, "u_texSpan");
            repeatLocation_ = uniform(program, "u_repeat");
        } else if (stage == &stage1Blur_) {
            glUniform1i(uniform(program, "u_inputTexture"), 0);
            glUniform2f(uniform(program, "u_inputSize"), width, height);
        } else if (stage == &stage2a_) {
            glUniform1i(uniform(program, "u_stage1FrameTexture"), 0);
            glUniform2f(uniform(program, "u_imageSize"), width, height);
        } else {
            glUniform1i(uniform(program, "u_positionTexture"), 0);
            glUniform2f(uniform(program, "u_positionTextureSize"), static_cast<float>(kTexelsPerRow), rows);
            glUniform1f(uniform(program, "u_maxPointCoord"), maxPointCoord_);
        }
        if (stage == &stage2b_) {
            glUniform1i(uniform(program, "u_stage1DepthTexture"), 1);
            glUniform1i(uniform(program, "u_stage2aGradTexture"), 2);
            glUniform2f(uniform(program, "u_stage1DepthTextureSize"), width, height);
            glUniform1f(uniform(program, "u_depthTolerance"), depthTolerance_);
        }
    }
    glUseProgram(static_cast<GLuint>(inUse));
}

void TextureRenderer::uploadMesh(int maxTextureSide) {
    for (const SubMeshData& subMesh : mesh_->subMeshes) {
        const int id = subMesh.textureId;
        // A texture without pixels is drawn as an 8 x 8 texture of its diffuse colour.
        if (!textures_.count(id)) textures_[id] = meshupload::unpaddedDiffuseTexture(*mesh_, id, maxTextureSide);
        SubMeshBuffers buffers;
        if (!meshupload::uploadSubMesh(subMesh, buffers)) continue;
        subMeshes_.push_back(std::move(buffers));
        const meshupload::UnpaddedTexture& texture = textures_.at(id);
        repeats_.push_back(meshupload::textureTiles(subMesh.renderTexCoords, texture.spanU, texture.spanV).repeats());
    }
}

void TextureRenderer::compileShaders(const char* vertexSource, gpu::GlObject& vertexShader,
                                     const char* fragmentSource, gpu::GlObject& fragmentShader,
                                     gpu::GlObject& program) {
    auto vertex = gpu::compileShader(gpu::ShaderStage::Vertex, vertexSource, "texture renderer");
    if (!vertex.isSuccess()) printInfoLog(vertex.status.error);
    auto fragment = gpu::compileShader(gpu::ShaderStage::Fragment, fragmentSource, "texture renderer");
    if (!fragment.isSuccess()) printInfoLog(fragment.status.error);
    vertexShader = std::move(vertex.value);
    fragmentShader = std::move(fragment.value);
    program = gpu::GlObject();
    if (!vertexShader || !fragmentShader) return;
    auto linked = gpu::linkProgram(vertexShader, fragmentShader, "texture renderer");
    if (!linked.isSuccess()) printInfoLog(linked.status.error);
    program = std::move(linked.value);
}

std::array<float, 16> TextureRenderer::setupCamera(float near, float far) const {
    const float w = static_cast<float>(width_), h = static_cast<float>(height_);
    const float s = std::tan(fieldOfView_ * static_cast<float>(M_PI) / 180.0f / 2.0f);
    const float focal = (w / 2.0f) / s;
    // The image's halves in whole pixels, as the edge renderer takes them.
    const float halfWidth = static_cast<float>(width_ / 2), halfHeight = static_cast<float>(height_ / 2);
    const float xl = -halfWidth / focal * near, xr = (w - halfWidth) / focal * near;
    const float yt = -halfHeight / focal * near, yb = (h - halfHeight) / focal * near;
    std::array<float, 16> m{};  // by columns: m[4 c + r]
    m[0] = 2.0f * near / (xr - xl);
    m[8] = -(xl + xr) / (xr - xl);
    m[5] = -2.0f * near / (yb - yt);
    m[9] = -(yt + yb) / (yb - yt);
    m[10] = 1.0f / (far - near);
    m[14] = -near / (far - near);
    m[11] = 1.0f;
    return m;
}

std::array<float, 16> TextureRenderer::calcOglPose(const TooN::SE3<float>& pose) {
    const TooN::Matrix<3, 3, float>& r = pose.get_rotation().get_matrix();
    const TooN::Vector<3, float>& t = pose.get_translation();
    std::array<float, 16> m{};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) m[4 * column + row] = r(row, column);
        m[12 + row] = t[row];
    }
    m[15] = 1.0f;
    return m;
}

std::pair<float, float> TextureRenderer::depthRangeFor(const TooN::SE3<float>& pose) const {
    const TooN::Vector<3, float> centre = -(pose.get_rotation().inverse() * pose.get_translation());
    const TooN::Vector<3, float> offset = centre - sphereCentre_;
    // The camera centre's distance, not its depth: the range holds the sphere whichever way
    // the camera looks.
    return meshupload::depthRangeAround(std::sqrt(offset * offset), sphereRadius_);
}

void TextureRenderer::projectPoints(const TooN::SE3<float>& pose, bool fullRender) {
    if (!ready_ || !gpu::layerContextIsCurrent()) return;
    const auto [near, far] = depthRangeFor(pose);
    const std::array<float, 16> matrix = multiply(setupCamera(near, far), calcOglPose(pose));

    const SavedState saved(gles3_, fullRender);
    saved.enterStages();
    if (fullRender) {
        drawMesh(matrix);
        glDisable(GL_DEPTH_TEST);
        drawFilter(stage1Blur_, stage1_.target.colorTexture());
        drawFilter(stage2a_, stage1Blur_.target.colorTexture());
        drawPointStage(stage2b_, matrix, true);
        readPoints(stage2b_, visibilityReadback_);
        takeVisibility();
        // A caller that follows points reads the visible ones after a full render.
        if (!followAll_) followed_ = visibleIndices_;
    }
    drawPointStage(projection_, matrix, false);
    readPoints(projection_, projectionReadback_);
    takeProjections();
}

void TextureRenderer::followPoints(std::vector<std::uint32_t> indices) {
    followed_ = std::move(indices);
    followAll_ = false;
}

void TextureRenderer::drawMesh(const std::array<float, 16>& matrix) {
    if (!stage1_.target.valid() || !stage1_.program) return;
    stage1_.target.bind();
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glUseProgram(stage1_.program.name());
    glUniformMatrix4fv(stage1_.matrix, 1, GL_FALSE, matrix.data());
    for (std::size_t k = 0; k < subMeshes_.size(); ++k) {
        const SubMeshBuffers& subMesh = subMeshes_[k];
        const meshupload::UnpaddedTexture& texture = textures_.at(subMesh.textureId);
        const AttributeArray positions(stage1_.vertexPos, subMesh.positions.name(), 3);
        bindTextureToUnit(0, texture.texture.name());
        glUniform2f(texSpanLocation_, texture.spanU, texture.spanV);
        glUniform1i(repeatLocation_, repeats_[k] ? 1 : 0);
        const AttributeArray texCoords(texCoordLocation_, subMesh.texCoords.name(), 2);
        glDrawArrays(GL_TRIANGLES, 0, subMesh.vertexCount);
    }
}

bool TextureRenderer::beginQuadStage(Stage& stage, int width, int height) {
    if (!stage.target.valid() || !stage.program) return false;
    // Binding sets a viewport of the whole target; the point stages draw into part of theirs.
    stage.target.bind();
    if (width != stage.target.width() || height != stage.target.height()) glViewport(0, 0, width, height);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(stage.program.name());
    return true;
}

void TextureRenderer::drawFilter(Stage& stage, unsigned input) {
    if (!beginQuadStage(stage, width_, height_)) return;
    bindTextureToUnit(0, input);
    drawQuad(stage);
}

void TextureRenderer::drawPointStage(Stage& stage, const std::array<float, 16>& matrix, bool visibility) {
    if (!beginQuadStage(stage, kPointsPerRow, positionTextureRows_)) return;
    bindTextureToUnit(0, positionTexture_.name());
    glUniformMatrix4fv(stage.matrix, 1, GL_FALSE, matrix.data());
    if (visibility) {
        bindTextureToUnit(1, stage1_.target.colorTexture());
        bindTextureToUnit(2, stage2a_.target.colorTexture());
    }
    drawQuad(stage);
}

void TextureRenderer::drawQuad(const Stage& stage) {
    const AttributeArray quad(stage.vertexPos, quadBuffer_.name(), 3);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

void TextureRenderer::readPoints(Stage& stage, std::vector<std::uint8_t>& readback) {
    // Point row j is GL row j, counted from the bottom: read as GL holds the rows, in place.
    const gpu::PixelRect cells{0, stage.target.height() - positionTextureRows_, kPointsPerRow, positionTextureRows_};
    if (!stage.target.valid() || !stage.target.readRgbaBottomUp(cells, readback.data()).success)
        std::fill(readback.begin(), readback.end(), 0);
}

void TextureRenderer::takeVisibility() {
    Layer<float>& gradientX = gradients_.first;
    Layer<float>& gradientY = gradients_.second;
    const std::size_t pixels = static_cast<std::size_t>(gradientX.width) * gradientX.height;
    // Only the pixels the last pass wrote are not zero (all may be, after a set-up).
    if (gradientsClear_) {
        for (const std::uint32_t at : writtenGradients_) gradientX.data[at] = gradientY.data[at] = 0.0f;
    } else {
        std::fill(gradientX.data, gradientX.data + pixels, 0.0f);
        std::fill(gradientY.data, gradientY.data + pixels, 0.0f);
        gradientsClear_ = true;
    }
    writtenGradients_.clear();
    visiblePoints_.clear();
    visibleIndices_.clear();
    const float width = static_cast<float>(gradientX.width);
    const float height = static_cast<float>(gradientX.height);
    // As for the projections: the lines of the visible points a few places ahead are asked for
    // (the projection line is read, the template line written).
    constexpr std::size_t kAhead = 16;
    const std::size_t count = points_.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kAhead < count && visibilityReadback_[4 * (i + kAhead)] != 0 && points_[i + kAhead]) {
            if (!projectionsPending_) __builtin_prefetch(&points_[i + kAhead]->pixProjected[0]);
            __builtin_prefetch(&points_[i + kAhead]->gradProjected[0], 1);
        }
        const std::uint8_t* cell = visibilityReadback_.data() + 4 * i;
        TextureTrackingPoint* point = points_[i].get();
        if (cell[0] == 0 || point == nullptr) continue;
        const float gx = (static_cast<float>(cell[1]) - 127.0f) * 2.0f;
        const float gy = (static_cast<float>(cell[2]) - 127.0f) * 2.0f;
        point->gradProjected = TooN::makeVector(gx, gy);
        // The pixel of the previous projection, which the projection stage is about to replace
        // (still in its read-back for a point not followed); a point outside the image (or not
        // yet projected anywhere) writes no gradient.
        float previous[2];
        if (projectionsPending_) {
            projectionOf(i, previous);
        } else {
            previous[0] = point->pixProjected[0];
            previous[1] = point->pixProjected[1];
        }
        const float x = std::trunc(previous[0] + 0.5f);
        const float y = std::trunc(previous[1] + 0.5f);
        if (x >= 0.0f && x < width && y >= 0.0f && y < height) {
            const std::uint32_t at = static_cast<std::uint32_t>(y) * static_cast<std::uint32_t>(gradientX.stride) +
                                     static_cast<std::uint32_t>(x);
            gradientX.data[at] = gx;
            gradientY.data[at] = gy;
            writtenGradients_.push_back(at);
        }
        visiblePoints_.push_back(point);
        visibleIndices_.push_back(static_cast<std::uint32_t>(i));
    }
}

void TextureRenderer::projectionOf(std::size_t i, float* pixel) const {
    const float w = static_cast<float>(width_), h = static_cast<float>(height_);
    // Points that did not fit the position texture have no read-back row: they read as never
    // projected rather than past the buffer.
    if (i >= projectionReadback_.size() / 4) {
        pixel[0] = 0.0f;
        pixel[1] = h;
        return;
    }
    const std::uint8_t* b = projectionReadback_.data() + 4 * i;
    pixel[0] = w * b[0] * kMostSignificant + w * b[1] * kLeastSignificant;
    pixel[1] = h - (h * b[2] * kMostSignificant + h * b[3] * kLeastSignificant);
}

void TextureRenderer::decodeProjection(std::size_t i) {
    // Every followed point at every trial pose: written through a plain pointer, as TooN's
    // element calls stay calls in the sanitizer builds.
    projectionOf(i, &points_[i]->pixProjected[0]);
}

void TextureRenderer::takeProjections() {
    // The points lie apart on the heap, a cache line or more each: the lines a few points ahead
    // are asked for while this one is written, so that each write does not wait for its own line.
    constexpr std::size_t kAhead = 16;
    const std::size_t count = points_.size();
    if (followAll_) {
        for (std::size_t i = 0; i < count; ++i) {
            if (i + kAhead < count && points_[i + kAhead]) __builtin_prefetch(&points_[i + kAhead]->pixProjected[0], 1);
            if (points_[i]) decodeProjection(i);
        }
        projectionsPending_ = false;
        return;
    }
    // Only the followed points: at a trial pose the others' lines are not worth touching.
    const std::size_t followed = followed_.size();
    for (std::size_t k = 0; k < followed; ++k) {
        if (k + kAhead < followed && followed_[k + kAhead] < count && points_[followed_[k + kAhead]])
            __builtin_prefetch(&points_[followed_[k + kAhead]]->pixProjected[0], 1);
        const std::uint32_t i = followed_[k];
        if (i < count && points_[i]) decodeProjection(i);
    }
    projectionsPending_ = true;
}

void TextureRenderer::settleProjections() {
    if (!projectionsPending_) return;
    const bool followAll = followAll_;
    followAll_ = true;
    takeProjections();
    followAll_ = followAll;
}

}  // namespace ostrel
