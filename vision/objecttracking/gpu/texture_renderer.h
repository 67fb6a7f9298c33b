#pragma once

#include <TooN/TooN.h>
#include <TooN/se3.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "gpu/gl_object.h"
#include "gpu/offscreen_target.h"
#include "vision/base/layer.h"
#include "vision/compute/camera/camera_model.h"
#include "vision/objecttracking/gpu/mesh_upload.h"
#include "vision/objecttracking/mesh.h"
#include "vision/objecttracking/texture_tracking_point.h"

namespace ostrel {

// Renders an object's textured mesh for the template trackers and projects their texture
// tracking points, all on the GPU (GLSL ES 1.00, so an OpenGL ES 2 or 3 context of the off-screen
// layer). Per pose, a full render draws linear depth and luminance of the mesh (stage 1), blurs
// them (1blur), takes the Scharr gradient of the luminance (2a) and tests every point against the
// rendered depth (2b): the visible points get the rendered gradient at their projection
// (gradProjected, and the two template-gradient images at their previous pixel). The projection
// stage then writes every point's projected pixel (pixProjected), to W/65025 of a pixel.
//
// Points travel to the GPU in an RGBA8 texture, three texels per point and 340 points per
// 1020-texel row; coordinates are encoded relative to the mesh's largest coordinate (beyond it
// they are clamped to it). Results come back through 340 x rows targets read with glReadPixels.
//
// Threads and context: every call but the constructor and destructor needs a context of the
// off-screen layer current on the calling thread, the same one each time; the renderer makes
// none of its own and holds no lock. Without a current layer context the set-up keeps only the
// memory side (ready() false) and projectPoints does nothing. Points are updated in place.
// Destroyed without reset(), its GL objects are handed back to their context (GlObject).
//
// Diagnostics are lines on standard output: "Framebuffer <stage> incomplete!" for a target that
// cannot be made (a camera of no size or beyond the driver's limits), and a shader's or
// program's info log when it does not build; set-up goes on after either.
class TextureRenderer {
public:
    struct Config {
        float depthTolerance = 0.001f;  // largest difference of linear depth (0..1) still visible
    };

    static constexpr int kPointsPerRow = 340;
    static constexpr int kTexelsPerRow = 3 * kPointsPerRow;

    TextureRenderer();
    ~TextureRenderer();
    TextureRenderer(const TextureRenderer&) = delete;
    TextureRenderer& operator=(const TextureRenderer&) = delete;

    // Textures are drawn without the padding a mesh's processing appends; a sub-mesh whose
    // texture coordinates leave [0, 1] of its image repeats the image, as OBJ and MTL files mean.
    //
    // reset(), then keeps the camera (its width, height and horizontal field of view), the
    // tolerance, the mesh and the points, and builds the gradient images, the position texture,
    // the five targets and programs and, per sub-mesh, its texture and vertex buffers. The frame
    // buffer bound on entry is bound again on return. A null mesh builds nothing on the GPU.
    void setupRendering(const CameraModel_<float>& camera, const Config& config, std::shared_ptr<Mesh> mesh,
                        std::vector<std::shared_ptr<TextureTrackingPoint>> points);
    // `pose` is camera from object. With fullRender the four drawing stages, then the projection
    // stage; otherwise the projection stage alone. The frame buffer, program, active texture unit,
    // array and element buffers, clear colour, viewport and the blend, depth-test and cull
    // enables are as they were on return.
    void projectPoints(const TooN::SE3<float>& pose, bool fullRender);
    // For a caller that reads only some points' projections (an optimiser: the visible points
    // after a full render, its selected ones at trial poses): after followPoints(indices into
    // points(); those past the end are ignored), a projection writes pixProjected of the
    // followed points alone, and every full render replaces the followed points by the visible
    // ones. The others' wait for settleProjections(), which writes them from the last projection
    // exactly as the projection would have; reset() and the destructor settle too. A set-up
    // follows every point again.
    void followPoints(std::vector<std::uint32_t> indices);
    void settleProjections();
    // The last projection's pixel of point `index`, whether written to the point yet or not;
    // (0, height) before any projection and for an index with no read-back (past the points, or
    // points too many for the position texture).
    void projectionOf(std::size_t index, float* pixel) const;
    // Deletes every GL object (programs, buffers, targets, textures); the memory side stays.
    void reset();

    // The projection for the camera set up, stored by columns: clip w is the camera depth and
    // clip z the linear depth (z - near) / (far - near); image row 0 at the top of the targets.
    std::array<float, 16> setupCamera(float near, float far) const;
    // [R t; 0 0 0 1] stored by columns.
    static std::array<float, 16> calcOglPose(const TooN::SE3<float>& pose);
    // The depth range of a pose: the camera centre's distance to the mesh's bounding sphere
    // centre -+ 1.05 radii, with near kept at 0.001 radii at least (far grows by the same).
    std::pair<float, float> depthRangeFor(const TooN::SE3<float>& pose) const;
    // Rows of the point textures for n points: floor(3 n / 1020) + 1 (-1 beyond an int).
    static int rowsFor(std::size_t pointCount);

    // Builds a program from the two sources; the handles come back through the out-parameters
    // (empty when the step failed, after its info log was printed).
    static void compileShaders(const char* vertexSource, norvaso::gpu::GlObject& vertexShader,
                               const char* fragmentSource, norvaso::gpu::GlObject& fragmentShader,
                               norvaso::gpu::GlObject& program);

    const std::vector<std::shared_ptr<TextureTrackingPoint>>& points() const { return points_; }
    // The points the last full render found visible, in point order.
    const std::vector<TextureTrackingPoint*>& visiblePoints() const { return visiblePoints_; }
    // The index in points() of each visible point, in visiblePoints()'s order.
    const std::vector<std::uint32_t>& visibleIndices() const { return visibleIndices_; }
    // The rendered template gradient at the visible points' pixels, x first; zero elsewhere.
    const std::pair<Layer<float>, Layer<float>>& templateGradients() const { return gradients_; }
    float depthTolerance() const { return depthTolerance_; }
    int positionTextureRows() const { return positionTextureRows_; }
    float maxPointCoord() const { return maxPointCoord_; }
    const std::vector<std::uint8_t>& encodedPositions() const { return positionData_; }
    // True after a set-up that found a current layer context and a mesh.
    bool ready() const { return ready_; }
    // Stage 1's picture (red: linear depth, green: luminance) of the last full render, for
    // diagnostics.
    const norvaso::gpu::OffscreenTarget& renderedPicture() const { return stage1_.target; }
    // GL objects held now (0 after reset()).
    std::size_t glObjectCount() const;

private:
    struct Stage {
        norvaso::gpu::GlObject vertexShader, fragmentShader, program;
        norvaso::gpu::OffscreenTarget target;
        int vertexPos = -1;
        int matrix = -1;  // u_projection_modelview's location; the stage's other uniforms are fixed
    };
    using SubMeshBuffers = meshupload::SubMeshBuffers;

    void buildStages();
    void uploadMesh(int maxTextureSide);
    void makeTarget(Stage& stage, int width, int height, bool withDepth, const char* name);
    void drawMesh(const std::array<float, 16>& matrix);
    // Binds the stage's target with a viewport of width x height, clears it and uses its
    // program; false when the stage has no target or program.
    bool beginQuadStage(Stage& stage, int width, int height);
    void drawFilter(Stage& stage, unsigned input);
    void drawPointStage(Stage& stage, const std::array<float, 16>& matrix, bool visibility);
    void readPoints(Stage& stage, std::vector<std::uint8_t>& readback);
    void takeVisibility();
    // Sets the uniforms that stay the same from one draw to the next, once per program.
    void setFixedUniforms();
    void takeProjections();
    void decodeProjection(std::size_t index);
    void drawQuad(const Stage& stage);

    int width_ = 0;
    int height_ = 0;
    float fieldOfView_ = 0.0f;
    float depthTolerance_ = 0.001f;
    std::shared_ptr<Mesh> mesh_;
    std::vector<std::shared_ptr<TextureTrackingPoint>> points_;
    std::vector<TextureTrackingPoint*> visiblePoints_;
    std::vector<std::uint32_t> visibleIndices_;
    // Followed points (all when followAll_) and whether points not followed still lack the last
    // projection.
    std::vector<std::uint32_t> followed_;
    bool followAll_ = true;
    bool projectionsPending_ = false;
    // Pixels of the gradient images the last visibility pass wrote (all to clear after a set-up).
    std::vector<std::uint32_t> writtenGradients_;
    bool gradientsClear_ = false;
    bool gles3_ = false;
    std::pair<Layer<float>, Layer<float>> gradients_;
    int positionTextureRows_ = 1;
    std::vector<std::uint8_t> positionData_;
    float maxPointCoord_ = 0.0f;
    TooN::Vector<3, float> sphereCentre_ = TooN::Zeros;
    float sphereRadius_ = 0.0f;
    std::vector<std::uint8_t> visibilityReadback_, projectionReadback_;
    std::array<float, 18> quad_;
    bool ready_ = false;

    norvaso::gpu::GlObject quadBuffer_;
    Stage stage1_, stage1Blur_, stage2a_, stage2b_, projection_;
    int texCoordLocation_ = -1;
    int texSpanLocation_ = -1, repeatLocation_ = -1;
    norvaso::gpu::GlObject positionTexture_;
    std::map<int, meshupload::UnpaddedTexture> textures_;
    std::vector<SubMeshBuffers> subMeshes_;
    // Per entry of subMeshes_: its coordinates leave its texture's span, so the texture repeats.
    std::vector<bool> repeats_;
};

}  // namespace ostrel
