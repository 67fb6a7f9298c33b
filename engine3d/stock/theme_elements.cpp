// The atlas pieces of a theme: coordinates, images, image lists and nine-part skins.

#include <strings.h>

#include "engine3d/base/properties.h"
#include "engine3d/base/vector4.h"
#include "engine3d/stock/theme.h"

namespace gameplay {

const Theme::UVs& Theme::UVs::empty() {
    static const UVs uvs(0.0f, 0.0f, 0.0f, 0.0f);
    return uvs;
}

const Theme::UVs& Theme::UVs::full() {
    static const UVs uvs(0.0f, 1.0f, 1.0f, 0.0f);
    return uvs;
}

const Theme::SideRegions& Theme::SideRegions::empty() {
    static const SideRegions regions;
    return regions;
}

void Theme::generateUVs(float tw, float th, float x, float y, float width, float height,
                        UVs* uvs) {
    // Image rows are stored bottom row first: region rows count from the top.
    uvs->u1 = x * tw;
    uvs->v1 = 1.0f - y * th;
    uvs->u2 = (x + width) * tw;
    uvs->v2 = 1.0f - (y + height) * th;
}

Theme::ThemeImage::ThemeImage(float tw, float th, const Rectangle& region, const Vector4& color)
    : _region(region), _color(color) {
    generateUVs(tw, th, region.x, region.y, region.width, region.height, &_uvs);
}

Theme::ThemeImage* Theme::ThemeImage::create(float tw, float th, Properties* properties,
                                             const Vector4& defaultColor) {
    if (properties == nullptr) return nullptr;
    Vector4 region;
    properties->getVector4("region", &region);
    Vector4 color = defaultColor;
    if (properties->exists("color") && !properties->getColor("color", &color)) {
        color = defaultColor;
    }
    auto* image = new ThemeImage(tw, th, Rectangle(region.x, region.y, region.z, region.w), color);
    const char* id = properties->getId();
    image->_id = id != nullptr ? id : "";
    return image;
}

void Theme::ThemeImage::setRegion(const Rectangle& region, float tw, float th) {
    _region = region;
    generateUVs(tw, th, region.x, region.y, region.width, region.height, &_uvs);
}

Theme::ImageList::~ImageList() {
    for (ThemeImage* image : _images) image->release();
}

Theme::ImageList* Theme::ImageList::create(float tw, float th, Properties* properties) {
    if (properties == nullptr) return nullptr;
    Vector4 color = Vector4::one();
    if (properties->exists("color") && !properties->getColor("color", &color)) {
        color = Vector4::one();
    }
    auto* list = new ImageList(color);
    const char* id = properties->getId();
    list->_id = id != nullptr ? id : "";
    properties->rewind();
    while (Properties* child = properties->getNextNamespace()) {
        if (strcasecmp(child->getNamespace(), "image") == 0) {
            list->_images.push_back(ThemeImage::create(tw, th, child, color));
        }
    }
    return list;
}

Theme::ImageList* Theme::ImageList::create(const ImageList& copy) {
    auto* list = new ImageList(copy._color);
    list->_id = copy._id;
    for (const ThemeImage* image : copy._images) {
        auto* clone = new ThemeImage(*image);
        list->_images.push_back(clone);
    }
    return list;
}

Theme::ThemeImage* Theme::ImageList::getImage(const char* imageId) const {
    if (imageId == nullptr) return nullptr;
    for (ThemeImage* image : _images) {
        if (strcasecmp(image->getId(), imageId) == 0) return image;
    }
    return nullptr;
}

Theme::Skin* Theme::Skin::create(const char* id, float tw, float th, const Rectangle& region,
                                 const SideRegions& border, const Vector4& color) {
    auto* skin = new Skin(id, border, color);
    skin->setRegion(region, tw, th);
    return skin;
}

Theme::Skin* Theme::Skin::create(const Skin& copy) {
    auto* skin = new Skin(copy._id.c_str(), copy._border, copy._color);
    skin->_region = copy._region;
    for (int i = 0; i < 9; ++i) skin->_uvs[i] = copy._uvs[i];
    return skin;
}

const Theme::UVs& Theme::Skin::getUVs(SkinArea area) const {
    const auto index = static_cast<unsigned int>(area);
    return index < 9 ? _uvs[index] : UVs::empty();
}

void Theme::Skin::setRegion(const Rectangle& region, float tw, float th) {
    _region = region;
    // Grid lines of the nine parts: the region's edges and the border's inner edges.
    const float xs[4] = {region.x, region.x + _border.left,
                         region.x + region.width - _border.right, region.x + region.width};
    const float ys[4] = {region.y, region.y + _border.top,
                         region.y + region.height - _border.bottom, region.y + region.height};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            generateUVs(tw, th, xs[column], ys[row], xs[column + 1] - xs[column],
                        ys[row + 1] - ys[row], &_uvs[row * 3 + column]);
        }
    }
}

}  // namespace gameplay
