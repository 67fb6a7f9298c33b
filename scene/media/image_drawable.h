#pragma once

#include <cstdint>
#include <string>

#include "scene/media/image_resource.h"
#include "scene/objects/drawable_2d.h"

namespace norvaso::sdk_core {

// A flat drawable that shows an image resource's picture. The world gives its height; the width
// follows the picture's aspect. It observes its resource, so material, width and texture
// coordinates follow every load, reload and pause of the picture.
class ImageDrawable : public Drawable2d, public ImageChangedObserver {
public:
    // `image` must exist.
    ImageDrawable(bool enabled, bool mirrored, int32_t zOrder, const DrawableTriggers& triggers,
                  uint32_t anchorPoint, float opacity, sdk_core::ImageResource* image,
                  sdk_render_core::Core3DEngine& engine, float height,
                  QuorvelObject::Type type = QuorvelObject::ImageDrawable);
    ~ImageDrawable() override;

    std::string printObject() override;
    void objectDestroyed(const QuorvelObject* object) override;
    bool listHeldObjects(std::vector<const QuorvelObject*>& held) const override;
    void setHeight(float height) override;
    void imageChanged(const sdk_core::ImageResource& image) override;
    virtual void updateUvs();

    // A null image changes nothing.
    void setImage(sdk_core::ImageResource* image);
    sdk_core::ImageResource* getImage() const { return image_; }

protected:
    // The picture's part of the texture (u, v), when the texture has a size and the picture is
    // known; false otherwise.
    bool pictureInTexture(float& u, float& v) const;

    sdk_core::ImageResource* image_ = nullptr;
};

}  // namespace norvaso::sdk_core
