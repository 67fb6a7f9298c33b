#include "vision/objecttracking/gpu/gpu_edge_model_renderer.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "gpu/context_bracket.h"
#include "gpu/shader.h"
#include "vision/objecttracking/gpu/edge_renderer_shaders.h"
#include "vision/objecttracking/gpu/mesh_upload.h"

namespace ostrel {

namespace gpu = norvaso::gpu;

namespace {

constexpr std::array<float, 18> kQuadVertices = {-1, -1, 0, -1, 1, 0, 1, 1, 0,
                                                 -1, -1, 0, 1, 1, 0, 1, -1, 0};
// The tracker waits for the pass of its previous frame; a driver that has not finished it after
// this long has failed, and the frame reads no edge visible.
constexpr std::chrono::seconds kPassTimeout{10};

using meshupload::kColourTextureSide;
using meshupload::makeTexture;

bool fitsTexture(int width, int height, int maxSide) {
    return width >= 1 && height >= 1 && width <= maxSide && height <= maxSide;
}

void bindTexture(int unit, unsigned name) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, name);
}

void setSampler(unsigned program, const char* name, int unit) {
    glUniform1i(glGetUniformLocation(program, name), unit);
}

void setMatrix(unsigned program, const char* name, const TooN::Matrix<4, 4, float>& m) {
    // TooN keeps rows together; GL takes columns, so it is uploaded transposed.
    std::array<float, 16> rows;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) rows[4 * r + c] = m(r, c);
    glUniformMatrix4fv(glGetUniformLocation(program, name), 1, GL_TRUE, rows.data());
}

}  // namespace

GpuEdgeModelRenderer::GpuEdgeModelRenderer() {
    // Without a context (no EGL display) every set-up fails and all flags read false; the
    // layer has logged why.
    norvaso::sdk::CallValue<gpu::Context> made = gpu::Context::create(gpu::GlesVersion::Gles3);
    if (made.isSuccess()) context_ = std::move(made.value);
}

GpuEdgeModelRenderer::~GpuEdgeModelRenderer() {
    reset();
    context_.release();
}

void GpuEdgeModelRenderer::reset() {
    // Current here, the objects are deleted at once whatever thread this is (nested in a
    // set-up's bracket it costs nothing).
    gpu::ContextBracket bracket(context_);
    encodedPositions_.clear();
    encodedOrientations_.clear();
    readbackBuffer_.clear();
    positionTextureRows_ = 0;
    ready_ = false;
    rendered_ = false;
    passDone_ = gpu::Fence();
    stage1Program_.reset();
    stage2Program_.reset();
    stage3Program_.reset();
    quadBuffer_.reset();
    textures_.clear();
    textureMasks_.clear();
    subMeshes_.clear();
    positionTexture_.reset();
    orientationTexture_.reset();
    stage1Target_ = gpu::OffscreenTarget();
    stage2Target_ = gpu::OffscreenTarget();
    visibilityTarget_ = gpu::OffscreenTarget();
}

std::size_t GpuEdgeModelRenderer::glObjectCount() const {
    std::size_t count = 0;
    for (const gpu::GlObject* object : {&stage1Program_, &stage2Program_, &stage3Program_,
                                        &quadBuffer_, &positionTexture_, &orientationTexture_})
        count += *object ? 1 : 0;
    count += textures_.size() + textureMasks_.size() + 2 * subMeshes_.size();
    for (const gpu::OffscreenTarget* target : {&stage1Target_, &stage2Target_, &visibilityTarget_})
        count += target->valid() ? 1 : 0;
    return count;
}

void GpuEdgeModelRenderer::setupRendering(const CameraModel_<float>& camera, const Config& config,
                                          const EdgeModel& model) {
    std::vector<float> positions, directions;
    positions.reserve(3 * model.lineModel.size());
    directions.reserve(3 * model.lineModel.size());
    for (const auto& point : model.lineModel) {
        // A null point keeps its slot with a zero direction, which never reads visible.
        const TooN::Vector<3, float> position = point ? point->worldPos : TooN::Zeros;
        const TooN::Vector<3, float> direction = point ? point->worldLineDirection : TooN::Zeros;
        for (int k = 0; k < 3; ++k) {
            positions.push_back(position[k]);
            directions.push_back(direction[k]);
        }
    }
    setupRendering(camera, config, model, positions, directions);
}

void GpuEdgeModelRenderer::setupRendering(const CameraModel_<float>& camera, const Config& config,
                                          const EdgeModel& model, const std::vector<float>& positions,
                                          const std::vector<float>& directions) {
    gpu::ContextBracket bracket(context_);
    reset();
    const int rows = EdgePointGrid::rowsFor((std::max(positions.size(), directions.size()) + 2) / 3);
    // A line model too long for the driver's textures fails before its lists are encoded.
    if (rows < 0 || rows > context_.info().maxTextureSize || !model.mesh) return;
    mesh_ = model.mesh;

    const MeshScale scale = mesh_->usableMeshScale();
    maxPointCoord_ = scale.maxCoordValue;
    sphereCentre_ = scale.bSphereCenter;
    sphereRadius_ = scale.bSphereRadius;

    positionTextureRows_ = rows;
    encodedPositions_ = encodePointTexture(positions, maxPointCoord_, rows);
    encodedOrientations_ = encodePointTexture(directions, 1.0f, rows);
    setupInternal(camera, config, model);
}

void GpuEdgeModelRenderer::setupInternal(const CameraModel_<float>& camera, const Config& config,
                                         const EdgeModel& model) {
    imageWidth_ = camera.cameraWidth;
    imageHeight_ = camera.cameraHeight;
    fieldOfView_ = camera.angle;
    config_ = config;
    readbackBuffer_.assign(4u * EdgePointGrid::kPointsPerRow * static_cast<std::size_t>(positionTextureRows_), 0);
    if (!context_.isCurrent()) return;
    ready_ = init(model);
}

bool GpuEdgeModelRenderer::init(const EdgeModel& model) {
    quadBuffer_ = gpu::GlObject::generate(gpu::ObjectKind::Buffer);
    glBindBuffer(GL_ARRAY_BUFFER, quadBuffer_.name());
    glBufferData(GL_ARRAY_BUFFER, sizeof(kQuadVertices), kQuadVertices.data(), GL_STATIC_DRAW);
    // Targets fail for a camera of no size or beyond the driver's limits (logged by the layer).
    auto stage1 = gpu::OffscreenTarget::create(imageWidth_, imageHeight_, gpu::DepthBuffer::Depth32F);
    auto stage2 = gpu::OffscreenTarget::create(imageWidth_, imageHeight_, gpu::DepthBuffer::None);
    auto visibility = gpu::OffscreenTarget::create(EdgePointGrid::kTexelsPerRow, positionTextureRows_,
                                                   gpu::DepthBuffer::None);
    if (!stage1.isSuccess() || !stage2.isSuccess() || !visibility.isSuccess()) return false;
    stage1Target_ = std::move(stage1.value);
    stage2Target_ = std::move(stage2.value);
    visibilityTarget_ = std::move(visibility.value);

    // The mesh first: whether any of its textures has an ignore mask chooses the stage-1 program.
    if (!buildPrograms(uploadMesh(model))) return false;

    // The visibility target holds as many rows as the point textures, so they fit too.
    positionTexture_ = makeTexture(EdgePointGrid::kTexelsPerRow, positionTextureRows_, true,
                                   encodedPositions_.data(), GL_NEAREST);
    orientationTexture_ = makeTexture(EdgePointGrid::kTexelsPerRow, positionTextureRows_, true,
                                      encodedOrientations_.data(), GL_NEAREST);
    return glGetError() == GL_NO_ERROR;
}

bool GpuEdgeModelRenderer::buildPrograms(bool anyIgnoreMask) {
    namespace shaders = edge_renderer_shaders;
    // A failed build is logged with the GL info log by the layer.
    auto stage1 = gpu::buildProgram(shaders::kStage1Vertex,
                                    anyIgnoreMask ? shaders::kStage1Fragment : shaders::kStage1FragmentUnmasked,
                                    "edge renderer step 1");
    auto stage2 = gpu::buildProgram(shaders::kQuadVertex, shaders::kStage2Fragment, "edge renderer step 2");
    auto stage3 = gpu::buildProgram(shaders::kQuadVertex, shaders::kStage3Fragment, "edge renderer step 3");
    if (!stage1.isSuccess() || !stage2.isSuccess() || !stage3.isSuccess()) return false;
    stage1Program_ = std::move(stage1.value);
    stage2Program_ = std::move(stage2.value);
    stage3Program_ = std::move(stage3.value);
    return true;
}

bool GpuEdgeModelRenderer::uploadMesh(const EdgeModel& model) {
    const int maxSide = context_.info().maxTextureSize;
    bool anyIgnoreMask = false;
    reachRadius_ = sphereRadius_;
    for (const SubMeshData& subMesh : mesh_->subMeshes) {
        SubMeshBuffers buffers;
        if (!meshupload::uploadSubMesh(subMesh, buffers)) continue;
        const std::vector<float>& corners = subMesh.renderPositions;
        for (std::size_t k = 0; k + 2 < corners.size(); k += 3) {
            const TooN::Vector<3, float> offset =
                TooN::makeVector(corners[k], corners[k + 1], corners[k + 2]) - sphereCentre_;
            const float distance = std::sqrt(offset * offset);
            // NaN compares false: a corner that is not finite leaves no box.
            reachRadius_ = distance <= reachRadius_ ? reachRadius_
                                                    : std::isfinite(distance) ? distance
                                                                              : std::numeric_limits<float>::infinity();
        }
        const int id = subMesh.textureId;
        // Without a usable image a face is drawn in its diffuse colour.
        if (!textures_.count(id)) textures_[id] = meshupload::diffuseTexture(*mesh_, id, maxSide);

        if (!textureMasks_.count(id)) {
            auto found = model.texIgnoreMap.find(id);
            const Layer<bool>* mask = found == model.texIgnoreMap.end() ? nullptr : found->second.get();
            if (mask && fitsTexture(mask->width, mask->height, maxSide) && mask->data && mask->stride >= mask->width) {
                std::vector<std::uint8_t> bytes(static_cast<std::size_t>(mask->width) * mask->height);
                for (int y = 0; y < mask->height; ++y)
                    for (int x = 0; x < mask->width; ++x)
                        bytes[static_cast<std::size_t>(y) * mask->width + x] = *mask->ptr(x, y) ? 255 : 0;
                textureMasks_[id] = makeTexture(mask->width, mask->height, false, bytes.data(), GL_NEAREST);
                anyIgnoreMask = true;
            } else {
                const std::vector<std::uint8_t> zeros(kColourTextureSide * kColourTextureSide, 0);
                textureMasks_[id] = makeTexture(kColourTextureSide, kColourTextureSide, false, zeros.data(), GL_NEAREST);
            }
        }

        subMeshes_.push_back(std::move(buffers));
    }
    return anyIgnoreMask;
}

TooN::Matrix<4, 4, float> GpuEdgeModelRenderer::setupCamera(float near, float far) const {
    const float f = (static_cast<float>(imageWidth_) / 2.0f) /
                    std::tan(fieldOfView_ * static_cast<float>(M_PI) / 360.0f);
    const float cx = static_cast<float>(imageWidth_ / 2);
    const float cy = static_cast<float>(imageHeight_ / 2);
    const float l = -cx / f * near, r = (static_cast<float>(imageWidth_) - cx) / f * near;
    const float b = -cy / f * near, t = (static_cast<float>(imageHeight_) - cy) / f * near;
    TooN::Matrix<4, 4, float> p = TooN::Zeros;
    p(0, 0) = 2.0f * near / (r - l);
    p(0, 2) = -(r + l) / (r - l);
    p(1, 1) = -2.0f * near / (t - b);
    p(1, 2) = -(t + b) / (t - b);
    p(2, 2) = far / (far - near);
    p(2, 3) = -far * near / (far - near);
    p(3, 2) = 1.0f;
    return p;
}

TooN::Matrix<4, 4, float> GpuEdgeModelRenderer::calcOglPose(const TooN::SE3<float>& pose) {
    TooN::Matrix<4, 4, float> v = TooN::Identity;
    v.slice<0, 0, 3, 3>() = pose.get_rotation().get_matrix();
    v.slice<0, 3, 3, 1>() = pose.get_translation().as_col();
    return v;
}

std::pair<float, float> GpuEdgeModelRenderer::depthRangeFor(const TooN::SE3<float>& pose) const {
    const float zc = pose.get_rotation().get_matrix()[2] * sphereCentre_ + pose.get_translation()[2];
    return meshupload::depthRangeAround(zc, sphereRadius_);
}

gpu::PixelRect GpuEdgeModelRenderer::edgeImageBox(const TooN::SE3<float>& pose,
                                                  const TooN::Matrix<4, 4, float>& projection) const {
    const gpu::PixelRect whole{0, 0, imageWidth_, imageHeight_};
    const TooN::Vector<3, float> c = pose * sphereCentre_;
    // Grown a little for the rounding of the vertices' transform.
    const double radius = 1.001 * static_cast<double>(reachRadius_) + 1e-6;
    const double depth = c[2];
    if (!std::isfinite(radius) || !std::isfinite(c[0]) || !std::isfinite(c[1]) || !(depth - radius > 0.0))
        return whole;
    // Over the ball, x / z runs over tan(a -+ b), with a the angle of the centre in the x-z plane
    // and b the ball's half angle seen from the camera there; y / z alike.
    const auto window = [&](double lateral, double scale, double shift, int size) {
        const double a = std::atan2(lateral, depth);
        const double b = std::asin(radius / std::hypot(lateral, depth));
        const double e0 = (scale * std::tan(a - b) + shift + 1.0) * 0.5 * size;
        const double e1 = (scale * std::tan(a + b) + shift + 1.0) * 0.5 * size;
        // Two pixels of window and one of rounding on either side.
        constexpr double kMargin = 3.0;
        const double low = std::clamp(std::floor(std::min(e0, e1)) - kMargin, 0.0, static_cast<double>(size));
        const double high = std::clamp(std::ceil(std::max(e0, e1)) + kMargin, 0.0, static_cast<double>(size));
        return std::pair<int, int>{static_cast<int>(low), static_cast<int>(high)};
    };
    const auto [x0, x1] = window(c[0], projection(0, 0), projection(0, 2), imageWidth_);
    const auto [y0, y1] = window(c[1], projection(1, 1), projection(1, 2), imageHeight_);
    return {x0, y0, x1 - x0, y1 - y0};
}

std::vector<float> GpuEdgeModelRenderer::edgeImageOutline(const TooN::SE3<float>& pose,
                                                          const TooN::Matrix<4, 4, float>& projection) const {
    const TooN::Vector<3, float> c = pose * sphereCentre_;
    // The ball of edgeImageBox.
    const double radius = 1.001 * static_cast<double>(reachRadius_) + 1e-6;
    const double centre[3] = {c[0], c[1], c[2]};
    const double distance = std::sqrt(centre[0] * centre[0] + centre[1] * centre[1] + centre[2] * centre[2]);
    if (!std::isfinite(radius) || !std::isfinite(distance) || !(centre[2] - radius > 0.0)) return {};
    // Pixels per unit of x / z and y / z.
    const double fx = std::abs(static_cast<double>(projection(0, 0))) * 0.5 * imageWidth_;
    const double fy = std::abs(static_cast<double>(projection(1, 1))) * 0.5 * imageHeight_;
    // Reach of a pixel of the pass: its window (2 texels either way, so 2 sqrt(2) across the
    // diagonal) and a pixel for the rounding of the vertices' transform.
    constexpr double kReach = 2.0 * M_SQRT2 + 1.0;
    // An angle between two view directions is at most the distance of their points on the image
    // plane at unit depth, so growing the cone around the ball by kReach / f holds every pixel
    // within kReach of the ball's projection.
    const double halfAngle = std::asin(radius / distance) + kReach / std::min(fx, fy);
    // A polygon of n corners on the sphere of directions whose corners lie at angle a from its
    // centre holds the circle of angle b when tan b = tan a cos(pi / n). Its sides are great
    // circles, which the camera projects to straight lines.
    const double cornerAngle = std::atan(std::tan(halfAngle) / std::cos(M_PI / kOutlineCorners));
    if (!(halfAngle < 1.4) || !(cornerAngle < 1.5)) return {};
    const double axis[3] = {centre[0] / distance, centre[1] / distance, centre[2] / distance};
    // Two unit vectors square to the axis and to each other.
    double u[3];
    if (std::abs(axis[0]) < 0.9) u[0] = 0.0, u[1] = axis[2], u[2] = -axis[1];  // axis x (1, 0, 0)
    else u[0] = -axis[2], u[1] = 0.0, u[2] = axis[0];                          // axis x (0, 1, 0)
    const double uLength = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& value : u) value /= uLength;
    const double v[3] = {axis[1] * u[2] - axis[2] * u[1], axis[2] * u[0] - axis[0] * u[2], axis[0] * u[1] - axis[1] * u[0]};
    const double cosA = std::cos(cornerAngle), sinA = std::sin(cornerAngle);
    std::vector<float> corners;
    corners.reserve(2 * kOutlineCorners);
    for (int k = 0; k < kOutlineCorners; ++k) {
        const double theta = 2.0 * M_PI * k / kOutlineCorners;
        const double cosT = std::cos(theta), sinT = std::sin(theta);
        double d[3];
        for (int i = 0; i < 3; ++i) d[i] = cosA * axis[i] + sinA * (cosT * u[i] + sinT * v[i]);
        // A corner near the camera's plane would project far out, or behind.
        if (!(d[2] > 0.01)) return {};
        corners.push_back(static_cast<float>(projection(0, 0) * (d[0] / d[2]) + projection(0, 2)));
        corners.push_back(static_cast<float>(projection(1, 1) * (d[1] / d[2]) + projection(1, 2)));
    }
    return corners;
}

void GpuEdgeModelRenderer::render(const TooN::SE3<float>& pose) {
    if (!ready_) return;
    gpu::ContextBracket bracket(context_);
    if (!bracket) return;
    const auto [near, far] = depthRangeFor(pose);
    const TooN::Matrix<4, 4, float> projection = setupCamera(near, far);
    const TooN::Matrix<4, 4, float> view = calcOglPose(pose);
    const TooN::Matrix<4, 4, float> mvp = projection * view;
    const TooN::Vector<4, float> linearDepthRow =
        (view[2] - near * TooN::makeVector(0.0f, 0.0f, 0.0f, 1.0f)) / (far - near);
    TooN::Matrix<4, 4, float> pointMatrix = mvp;
    pointMatrix[2] = linearDepthRow;

    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    drawStage1(mvp, linearDepthRow);
    drawStage2(near, far, projection, edgeImageBox(pose, projection), edgeImageOutline(pose, projection));
    drawStage3(pointMatrix);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    norvaso::sdk::CallValue<gpu::Fence> fence = gpu::Fence::submit();
    passDone_ = fence.isSuccess() ? std::move(fence.value) : gpu::Fence();
    rendered_ = true;
}

void GpuEdgeModelRenderer::drawStage1(const TooN::Matrix<4, 4, float>& mvp,
                                      const TooN::Vector<4, float>& linearDepthRow) {
    stage1Target_.bind();
    glClearColor(1.0f, 1.0f, 0.0f, 1.0f);
    glClearDepthf(1.0f);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthRangef(0.0f, 1.0f);

    const unsigned program = stage1Program_.name();
    glUseProgram(program);
    setMatrix(program, "mvp", mvp);
    glUniform4f(glGetUniformLocation(program, "linearDepthRow"), linearDepthRow[0], linearDepthRow[1],
                linearDepthRow[2], linearDepthRow[3]);
    setSampler(program, "diffuse", 0);
    setSampler(program, "ignoreMask", 1);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    for (const SubMeshBuffers& subMesh : subMeshes_) {
        bindTexture(0, textures_.at(subMesh.textureId).name());
        bindTexture(1, textureMasks_.at(subMesh.textureId).name());
        glBindBuffer(GL_ARRAY_BUFFER, subMesh.positions.name());
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, subMesh.texCoords.name());
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glDrawArrays(GL_TRIANGLES, 0, subMesh.vertexCount);
    }
    glDisableVertexAttribArray(1);
    glDisable(GL_DEPTH_TEST);
}

void GpuEdgeModelRenderer::drawStage2(float near, float far, const TooN::Matrix<4, 4, float>& projection,
                                      const gpu::PixelRect& box, const std::vector<float>& outline) {
    stage2Target_.bind();
    // What the pass writes for a window of background alone, which is all there is outside the box.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (box.width <= 0 || box.height <= 0) return;
    glEnable(GL_SCISSOR_TEST);
    glScissor(box.x, box.y, box.width, box.height);
    const unsigned program = stage2Program_.name();
    glUseProgram(program);
    bindTexture(0, stage1Target_.colorTexture());
    setSampler(program, "stage1", 0);
    glUniform2f(glGetUniformLocation(program, "imageSize"), static_cast<float>(imageWidth_),
                static_cast<float>(imageHeight_));
    glUniform1f(glGetUniformLocation(program, "gradThreshold"), config_.gradThreshold);
    glUniform2f(glGetUniformLocation(program, "depthRange"), near, far);
    glUniform2f(glGetUniformLocation(program, "xyProjection"), 1.0f / projection(0, 0), 1.0f / projection(1, 1));
    if (outline.empty()) {
        drawQuad();
    } else {
        // A pixel's result depends on its place alone, not on what covers it: the polygon gives
        // each pixel it covers what the quad gives it.
        // Corners from client memory, which the draw copies: a buffer rewritten every pass could
        // make the driver wait for the pass before.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, outline.data());
        glDrawArrays(GL_TRIANGLE_FAN, 0, static_cast<GLsizei>(outline.size() / 2));
    }
    glDisable(GL_SCISSOR_TEST);
}

void GpuEdgeModelRenderer::drawStage3(const TooN::Matrix<4, 4, float>& pointMatrix) {
    visibilityTarget_.bind();
    // Cleared to "not visible": a cell the pass does not reach must not read as an edge.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glViewport(0, 0, EdgePointGrid::kPointsPerRow, positionTextureRows_);
    const unsigned program = stage3Program_.name();
    glUseProgram(program);
    bindTexture(0, stage1Target_.colorTexture());
    bindTexture(1, stage2Target_.colorTexture());
    bindTexture(2, positionTexture_.name());
    bindTexture(3, orientationTexture_.name());
    setSampler(program, "stage1", 0);
    setSampler(program, "edges", 1);
    setSampler(program, "positions", 2);
    setSampler(program, "orientations", 3);
    setMatrix(program, "pointMatrix", pointMatrix);
    glUniform2f(glGetUniformLocation(program, "edgeImageSize"), static_cast<float>(imageWidth_),
                static_cast<float>(imageHeight_));
    glUniform1i(glGetUniformLocation(program, "gridRows"), positionTextureRows_);
    glUniform1f(glGetUniformLocation(program, "maxPointCoord"), maxPointCoord_);
    glUniform1f(glGetUniformLocation(program, "depthTolerance"), config_.depthTolerance / 1.1f);
    drawQuad();
    glActiveTexture(GL_TEXTURE0);
}

void GpuEdgeModelRenderer::drawQuad() {
    glBindBuffer(GL_ARRAY_BUFFER, quadBuffer_.name());
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void GpuEdgeModelRenderer::readVisibleFlags(std::vector<bool>& flags) {
    if (ready_ && rendered_) {
        gpu::ContextBracket bracket(context_);
        bool done = bracket.entered();
        if (done && passDone_.valid()) done = passDone_.wait(kPassTimeout) == gpu::Fence::Status::Done;
        const gpu::PixelRect cells{0, 0, EdgePointGrid::kPointsPerRow, positionTextureRows_};
        if (!done || !visibilityTarget_.readRgba(cells, readbackBuffer_.data(), 4u * EdgePointGrid::kPointsPerRow)
                         .success)
            std::fill(readbackBuffer_.begin(), readbackBuffer_.end(), 0);
    }
    flags.resize(readbackBuffer_.size() / 4);
    for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = readbackBuffer_[4 * i] != 0;
}

void installGpuEdgeModelRenderer() {
    setEdgeModelRendererFactory([] { return std::make_shared<GpuEdgeModelRenderer>(); });
}

}  // namespace ostrel
