#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "gpu/context.h"
#include "gpu/fence.h"
#include "gpu/gl_object.h"
#include "gpu/offscreen_target.h"
#include "vision/objecttracking/edge_model.h"
#include "vision/objecttracking/edge_model_renderer.h"
#include "vision/objecttracking/gpu/edge_point_grid.h"
#include "vision/objecttracking/gpu/mesh_upload.h"

namespace ostrel {

// The edge model's renderer on the off-screen GPU layer. Per pose it draws three OpenGL ES 3
// passes on a context of its own: the textured mesh (linear depth and masked luminance), the
// edge image of that picture (texture edges where the texture has a strong gradient, creases
// and silhouettes elsewhere), and one cell per edge point telling whether the point lies on the
// rendered surface and on a rendered edge of its own direction with no parallel edge close by.
//
// Pipelined: render() submits the passes and a fence and returns; readVisibleFlags() waits for
// the fence and reads the cells back, as often as asked, always those of the last render().
// Before a set-up, after a failed one (no GPU, a camera of no size, a program that did not
// build) or before the first render() every flag is false; when the line model has more rows of
// points than the driver's textures or there is no mesh, there are no flags at all (missing flags
// count as false).
//
// Threads: one thread at a time, as the edge model drives it; each call makes the renderer's
// context current for its duration and restores the thread's own. It may be destroyed on any
// thread: it makes its context current there to delete its objects.
class GpuEdgeModelRenderer : public EdgeModelRenderer {
  public:
    GpuEdgeModelRenderer();
    ~GpuEdgeModelRenderer() override;
    GpuEdgeModelRenderer(const GpuEdgeModelRenderer&) = delete;
    GpuEdgeModelRenderer& operator=(const GpuEdgeModelRenderer&) = delete;

    // False when the renderer could not get a context of the GPU layer: it can draw nothing.
    bool systemReady() const override { return context_.valid(); }
    // Uploads the mesh and model.lineModel (slot i for point i; null points read false).
    void setupRendering(const CameraModel_<float>& camera, const Config& config,
                        const EdgeModel& model) override;
    // The same with the points given as flat lists of three floats per point.
    void setupRendering(const CameraModel_<float>& camera, const Config& config,
                        const EdgeModel& model, const std::vector<float>& positions,
                        const std::vector<float>& directions);
    void setFieldOfView(float degrees) override { fieldOfView_ = degrees; }
    void render(const TooN::SE3<float>& pose) override;
    // One flag per point cell (340 per row, so more than points), in point order.
    void readVisibleFlags(std::vector<bool>& flags) override;

    // Empties the point lists and releases every GL object (the context stays).
    void reset();
    // Shaders are built by the set-up; kept for callers of the older interface.
    void compileShaders(const char*, unsigned&, const char*, unsigned&, unsigned&) {}

    // The projection of the camera set up (image y downwards, looking along +z): clip depth
    // runs from 0 at `near` to 1 at `far`.
    TooN::Matrix<4, 4, float> setupCamera(float near, float far) const;
    // [R t; 0 0 0 1] of the pose: the model-view matrix that render() draws with.
    static TooN::Matrix<4, 4, float> calcOglPose(const TooN::SE3<float>& pose);
    // The depth range render() takes for the pose: the mesh's bounding sphere grown by 5 %,
    // its near end kept at least 0.001 radii in front of the camera (far - near stays 2.1 radii).
    std::pair<float, float> depthRangeFor(const TooN::SE3<float>& pose) const;
    // The pixels (GL rows, bottom-up) whose edge-image window can reach the drawn mesh for the
    // pose and projection: the projection of a ball around the mesh's centre that holds every
    // vertex, grown by the window and a pixel of rounding; the whole image when that ball is not
    // wholly in front of the camera. Every pixel outside sees background alone, which is never
    // an edge, so the edge pass draws this box only.
    norvaso::gpu::PixelRect edgeImageBox(const TooN::SE3<float>& pose, const TooN::Matrix<4, 4, float>& projection) const;
    // A tighter region inside that box, as the edge pass draws it: the corners, in normalised
    // device coordinates (x, y pairs, in order around), of a convex polygon holding every pixel
    // within reach of the ball's projection, made from a cone of view directions around the ball
    // (a ball near the middle of the view leaves out about a fifth of its box). Empty where the
    // box alone is drawn: the ball not wholly in front of the camera, or the polygon's corners
    // too close to the camera's plane to be projected well.
    std::vector<float> edgeImageOutline(const TooN::SE3<float>& pose, const TooN::Matrix<4, 4, float>& projection) const;
    // Corners of that polygon.
    static constexpr int kOutlineCorners = 16;

    int imageWidth() const { return imageWidth_; }
    int imageHeight() const { return imageHeight_; }
    int positionTextureRows() const { return positionTextureRows_; }
    float maxPointCoord() const { return maxPointCoord_; }
    const std::vector<std::uint8_t>& encodedPositions() const { return encodedPositions_; }
    const std::vector<std::uint8_t>& encodedOrientations() const { return encodedOrientations_; }
    // True after a set-up that made every program, target and texture.
    bool ready() const { return ready_; }
    // GL objects the renderer holds now (0 after reset()).
    std::size_t glObjectCount() const;
    // The renderer's own context (its object counts show what was deleted).
    const norvaso::gpu::Context& context() const { return context_; }

  private:
    using SubMeshBuffers = meshupload::SubMeshBuffers;

    void setupInternal(const CameraModel_<float>& camera, const Config& config, const EdgeModel& model);
    bool init(const EdgeModel& model);
    // Stage 1 samples the ignore masks only when a texture has one.
    bool buildPrograms(bool anyIgnoreMask);
    // True when a drawn sub-mesh's texture has an ignore mask.
    bool uploadMesh(const EdgeModel& model);
    void drawStage1(const TooN::Matrix<4, 4, float>& mvp, const TooN::Vector<4, float>& linearDepthRow);
    void drawStage2(float near, float far, const TooN::Matrix<4, 4, float>& projection,
                    const norvaso::gpu::PixelRect& box, const std::vector<float>& outline);
    void drawStage3(const TooN::Matrix<4, 4, float>& pointMatrix);
    void drawQuad();

    // Declared first, destroyed last: the objects below belong to it.
    norvaso::gpu::Context context_;

    int imageWidth_ = 0;
    int imageHeight_ = 0;
    float fieldOfView_ = 0.0f;
    Config config_;
    std::shared_ptr<Mesh> mesh_;
    // The mesh's scale and bounding sphere, or values computed from its vertices where the stored
    // ones are not finite and positive.
    float maxPointCoord_ = 0.0f;
    TooN::Vector<3, float> sphereCentre_ = TooN::Zeros;
    float sphereRadius_ = 0.0f;
    // Radius of a ball around sphereCentre_ that holds every vertex drawn (a stored sphere may be
    // too small), infinite when a vertex is not finite.
    float reachRadius_ = 0.0f;
    int positionTextureRows_ = 0;
    std::vector<std::uint8_t> encodedPositions_;
    std::vector<std::uint8_t> encodedOrientations_;
    std::vector<std::uint8_t> readbackBuffer_;
    bool ready_ = false;
    bool rendered_ = false;

    norvaso::gpu::GlObject stage1Program_, stage2Program_, stage3Program_;
    norvaso::gpu::GlObject quadBuffer_;
    std::map<int, norvaso::gpu::GlObject> textures_;
    std::map<int, norvaso::gpu::GlObject> textureMasks_;
    std::vector<SubMeshBuffers> subMeshes_;
    norvaso::gpu::GlObject positionTexture_, orientationTexture_;
    norvaso::gpu::OffscreenTarget stage1Target_, stage2Target_, visibilityTarget_;
    norvaso::gpu::Fence passDone_;
};

// Installs a factory of GpuEdgeModelRenderers for EdgeModel::init (see
// setEdgeModelRendererFactory).
void installGpuEdgeModelRenderer();

}  // namespace ostrel
