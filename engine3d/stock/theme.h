#pragma once

#include <set>
#include <string>
#include <vector>

#include "engine3d/base/matrix.h"
#include "engine3d/base/rectangle.h"
#include "engine3d/base/ref.h"
#include "engine3d/base/vector4.h"

namespace gameplay {

class Font;
class Properties;
class SpriteBatch;
class Texture;

// The look of 2D user-interface controls: one texture atlas with named images, image lists and
// nine-part skins, and named styles whose overlays (one per control state) pick a skin, a
// cursor image, an image list, a font and text settings. Read from a theme file:
//
//   theme <id> { texture = <atlas path>
//     image <id> { region = x, y, w, h  color = ... }
//     imageList <id> { color = ...  image <id> { ... } ... }
//     skin <id> { border { top = ..  bottom = ..  left = ..  right = .. }  region = ...  color = ... }
//     style <id> { margin { ... }  padding { ... }  stateNormal { ... }  stateFocus { ... } ... } }
//
// Themes are shared through a cache keyed by path. Ids are compared without regard to case.
//
// Threads: the render thread only, with the engine's context current; the cache and the
// default theme are unguarded process-wide state.
class Theme : public Ref {
  public:
    class Style;

    // Texture coordinates: u, v of the first corner, then of the opposite corner.
    struct UVs {
        float u1 = 0.0f, v1 = 0.0f, u2 = 0.0f, v2 = 0.0f;
        UVs() = default;
        UVs(float u1, float v1, float u2, float v2) : u1(u1), v1(v1), u2(u2), v2(v2) {}
        // 0, 0, 0, 0.
        static const UVs& empty();
        // 0, 1, 1, 0: the whole texture.
        static const UVs& full();
    };

    // Widths of the four sides of a border, margin or padding.
    struct SideRegions {
        float top = 0.0f, bottom = 0.0f, left = 0.0f, right = 0.0f;
        static const SideRegions& empty();
    };

    // A named region of the atlas with a colour.
    class ThemeImage : public Ref {
      public:
        // "region" (x, y, w, h) and "color" (default defaultColor); the id is the namespace's.
        static ThemeImage* create(float tw, float th, Properties* properties,
                                  const Vector4& defaultColor);
        const char* getId() const { return _id.c_str(); }
        const UVs& getUVs() const { return _uvs; }
        const Rectangle& getRegion() const { return _region; }
        const Vector4& getColor() const { return _color; }
        // The region and its coordinates for texel sizes tw, th.
        void setRegion(const Rectangle& region, float tw, float th);
        void setColor(const Vector4& color) { _color = color; }

      private:
        friend class Theme;
        ThemeImage(float tw, float th, const Rectangle& region, const Vector4& color);
        ~ThemeImage() override = default;

        std::string _id;
        UVs _uvs;
        Rectangle _region;
        Vector4 _color;
    };

    // Named images sharing a default colour.
    class ImageList : public Ref {
      public:
        // Its "image" children, whose colour defaults to "color" (default white).
        static ImageList* create(float tw, float th, Properties* properties);
        // Copies every image.
        static ImageList* create(const ImageList& copy);
        const char* getId() const { return _id.c_str(); }
        // The first image of that id (case ignored), or null.
        ThemeImage* getImage(const char* imageId) const;
        const Vector4& getColor() const { return _color; }
        unsigned int getImageCount() const { return static_cast<unsigned int>(_images.size()); }

      private:
        ImageList(const Vector4& color) : _color(color) {}
        ~ImageList() override;

        std::string _id;
        std::vector<ThemeImage*> _images;
        Vector4 _color;
    };

    // A region cut into nine parts by a border: corners keep their size, sides and centre
    // stretch.
    class Skin : public Ref {
      public:
        enum SkinArea : int { TOP_LEFT, TOP, TOP_RIGHT, LEFT, CENTER, RIGHT, BOTTOM_LEFT, BOTTOM,
                        BOTTOM_RIGHT };
        static Skin* create(const char* id, float tw, float th, const Rectangle& region,
                            const SideRegions& border, const Vector4& color);
        static Skin* create(const Skin& copy);
        const char* getId() const { return _id.c_str(); }
        const SideRegions& getBorder() const { return _border; }
        // Empty UVs for an area outside the nine.
        const UVs& getUVs(SkinArea area) const;
        const Rectangle& getRegion() const { return _region; }
        // The region and the nine parts' coordinates for texel sizes tw, th.
        void setRegion(const Rectangle& region, float tw, float th);
        const Vector4& getColor() const { return _color; }
        void setColor(const Vector4& color) { _color = color; }

      private:
        Skin(const char* id, const SideRegions& border, const Vector4& color)
            : _id(id != nullptr ? id : ""), _border(border), _color(color) {}
        ~Skin() override = default;

        std::string _id;
        SideRegions _border;
        UVs _uvs[9];
        Vector4 _color;
        Rectangle _region;
    };

    // The theme of the file at url (cached: the same theme again, with a reference added).
    // Null when the file cannot be read, its top namespace is not "theme" or its texture
    // cannot be loaded.
    static Theme* create(const char* url);
    // The default theme: made on first use from the "theme" path of the game configuration's
    // "ui" namespace when that file exists, else an empty theme over a 1 x 1 transparent
    // texture. Its making registers finalize as a step of the game's shutdown.
    static Theme* getDefault();
    // Releases the default theme.
    static void finalize();

    // First pixel coordinates of a region for texel sizes tw, th.
    static void generateUVs(float tw, float th, float x, float y, float width, float height,
                            UVs* uvs);

    const char* getPath() const { return _path.c_str(); }
    // The first style of that id (case ignored), or null.
    Style* getStyle(const char* id) const;
    // "EMPTY_STYLE", made on first use: a default overlay for normal, focus and disabled.
    Style* getEmptyStyle();
    void setProjectionMatrix(const Matrix& matrix);
    SpriteBatch* getSpriteBatch() const { return _spriteBatch; }
    Texture* getTexture() const { return _texture; }
    // The distinct fonts the overlays use.
    const std::set<Font*>& getFonts() const { return _fonts; }

  private:
    Theme() = default;
    ~Theme() override;

    bool load(Properties* themeProperties);
    void loadStyle(Properties* styleProperties);
    ThemeImage* findImage(const char* id) const;
    ImageList* findImageList(const char* id) const;
    Skin* findSkin(const char* id) const;

    std::string _path;
    Texture* _texture = nullptr;
    SpriteBatch* _spriteBatch = nullptr;
    ThemeImage* _emptyImage = nullptr;
    std::vector<Style*> _styles;
    std::vector<ThemeImage*> _images;
    std::vector<ImageList*> _imageLists;
    std::vector<Skin*> _skins;
    std::set<Font*> _fonts;
};

}  // namespace gameplay
