#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "gpu/rgba_image.h"
#include "platform/shims/quartzcore/geometry.h"

namespace norvaso::quartzcore {

class CALayer;

// A layer's 4x4 transform: m11, m12, ... m44, row by row, a point taken as the row vector
// (x, y, z, 1) on the left.
using CATransform3D = std::array<double, 16>;
inline constexpr CATransform3D CATransform3DIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// What a layer asks of the object that lays it out (its view).
class CALayerDelegate {
  public:
    virtual ~CALayerDelegate() = default;
    // The layer was marked as needing layout.
    virtual void layerNeedsLayout(CALayer& layer) = 0;
    // Lays the layer out now.
    virtual void layoutSublayersOfLayer(CALayer& layer) = 0;
};

// A layer: bounds in points, the scale that turns them into pixels, opacity.
//
// Threads: the properties may be set on one thread (the main thread) and read on others (the
// render queue); every accessor takes the layer's lock.
class CALayer : public std::enable_shared_from_this<CALayer> {
  public:
    static std::shared_ptr<CALayer> create();
    virtual ~CALayer();
    CALayer(const CALayer&) = delete;
    CALayer& operator=(const CALayer&) = delete;

    CGRect bounds() const;
    void setBounds(CGRect bounds);
    double contentsScale() const;
    void setContentsScale(double scale);
    float opacity() const;
    void setOpacity(float opacity);
    bool isOpaque() const;
    void setOpaque(bool opaque);
    CATransform3D transform() const;
    void setTransform(const CATransform3D& transform);

    void setDelegate(std::weak_ptr<CALayerDelegate> delegate);
    std::shared_ptr<CALayerDelegate> delegate() const;
    // Marks the layer and tells its delegate, which asks for a layout pass.
    void setNeedsLayout();
    bool needsLayout() const;
    // Lays the layer out through its delegate when it is marked.
    void layoutIfNeeded();

  protected:
    CALayer();
    mutable std::mutex mutex_;

  private:
    CGRect bounds_;
    double contentsScale_ = 1.0;
    float opacity_ = 1.0f;
    bool opaque_ = false;
    CATransform3D transform_ = CATransform3DIdentity;
    bool needsLayout_ = false;
    std::weak_ptr<CALayerDelegate> delegate_;
};

// How an EAGL layer's drawable is made.
struct EAGLDrawableProperties {
    bool retainedBacking = false;
    std::string colorFormat = "EAGLColorFormatRGBA8";
};

// The layer an EAGL context draws into: the context gives a renderbuffer the layer's pixel
// size (bounds times contents scale) and presents it here. Keeping the presented picture costs
// a read back, so the layer keeps it only when asked (tests); presents are counted always.
class CAEAGLLayer : public CALayer {
  public:
    static std::shared_ptr<CAEAGLLayer> create();

    EAGLDrawableProperties drawableProperties() const;
    void setDrawableProperties(EAGLDrawableProperties properties);

    void setKeepsPresentedFrames(bool keep);
    bool keepsPresentedFrames() const;
    // The last presented picture, top row first; none before the first kept present.
    std::optional<gpu::RgbaImage> lastPresentedFrame() const;
    std::uint64_t presentCount() const;

    // Called by the presenting context.
    void didPresent(std::optional<gpu::RgbaImage> frame);

  private:
    CAEAGLLayer() = default;
    EAGLDrawableProperties properties_;
    bool keepsFrames_ = false;
    std::optional<gpu::RgbaImage> lastFrame_;
    std::uint64_t presents_ = 0;
};

}  // namespace norvaso::quartzcore
