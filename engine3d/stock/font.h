#pragma once

#include <string>
#include <vector>

#include "engine3d/base/rectangle.h"
#include "engine3d/base/ref.h"
#include "engine3d/base/vector2.h"
#include "engine3d/base/vector4.h"

namespace gameplay {

class MaterialParameter;
class SpriteBatch;
class Texture;

// Strings drawn as textured quads, one per glyph, through a sprite batch over the texture that
// holds every glyph of the font. Characters are single bytes: glyph i stands for code 32 + i;
// other bytes (below 32 but tab, CR and LF, and 128 and above) have no glyph and draw nothing.
// A font may carry further sizes of its family; every operation with a non-zero size works on
// the closest size and scales its metrics by size / that font's size (0: the font's own size).
//
// Layout in an area: justification, word wrap, truncation at the right edge, clipping and
// right-to-left lines; measuring; and mapping between points and character indices.
//
// The engine reads no font files: a loader makes fonts from glyph tables and textures and puts
// them in the font cache, where the path form of create finds them.
//
// Threads: the render thread only, with the engine's context current; the font cache and the
// font effect are unguarded process-wide state.
class Font : public Ref {
  public:
    enum Format { BITMAP = 0, DISTANCE_FIELD = 1 };
    // Stored for the loader; never interpreted.
    enum Style { PLAIN = 0, BOLD = 1, ITALIC = 2, BOLD_ITALIC = 4 };
    // Horizontal part in the low four bits, vertical part in bits 4-7; a part of 0 counts as
    // left, or top.
    enum Justify : int {
        ALIGN_LEFT = 0x01,
        ALIGN_HCENTER = 0x02,
        ALIGN_RIGHT = 0x04,
        ALIGN_TOP = 0x10,
        ALIGN_VCENTER = 0x20,
        ALIGN_BOTTOM = 0x40,
        ALIGN_TOP_LEFT = ALIGN_TOP | ALIGN_LEFT,
        ALIGN_VCENTER_LEFT = ALIGN_VCENTER | ALIGN_LEFT,
        ALIGN_BOTTOM_LEFT = ALIGN_BOTTOM | ALIGN_LEFT,
        ALIGN_TOP_HCENTER = ALIGN_TOP | ALIGN_HCENTER,
        ALIGN_VCENTER_HCENTER = ALIGN_VCENTER | ALIGN_HCENTER,
        ALIGN_BOTTOM_HCENTER = ALIGN_BOTTOM | ALIGN_HCENTER,
        ALIGN_TOP_RIGHT = ALIGN_TOP | ALIGN_RIGHT,
        ALIGN_VCENTER_RIGHT = ALIGN_VCENTER | ALIGN_RIGHT,
        ALIGN_BOTTOM_RIGHT = ALIGN_BOTTOM | ALIGN_RIGHT
    };

    // One character's metrics at the font's size and its place in the texture.
    struct Glyph {
        unsigned int code = 0;
        unsigned int width = 0;  // of the quad, in pixels
        int bearingX = 0;        // the quad's offset from the pen
        unsigned int advance = 0;
        float uvs[4] = {};  // u, v of the first corner, then of the opposite corner
    };

    // The first cached font of that path (and id, when given), with one more reference; null
    // when none is cached.
    static Font* create(const char* path, const char* id = nullptr);
    // A font over glyphs[0 .. glyphCount) (copied) for codes 32 on, drawn from texture. Takes
    // the font shaders ("res/shaders/font.vert", "res/shaders/font.frag"; the distance-field
    // format defines DISTANCE_FIELD). Null when texture is null, glyphs is null with a count,
    // size is 0, or the shaders or the sprite batch cannot be made; the font holds its own
    // reference to the texture and the caller keeps its one in every case.
    static Font* create(const char* family, Style style, unsigned int size, Glyph* glyphs,
                        int glyphCount, Texture* texture, Format format = BITMAP);

    // Puts font in the font cache under path and id, for the path form of create. It leaves
    // the cache when destroyed.
    static void cache(Font* font, const char* path, const char* id = nullptr);
    // Adds a further size of the family (one reference held). False for null, this font, or a
    // font already among its sizes.
    bool addSize(Font* font);

    // The name's value, compared without regard to case; ALIGN_TOP_LEFT for null or unknown.
    static Justify getJustify(const char* justify);

    const char* getPath() const { return _path.c_str(); }
    const char* getId() const { return _id.c_str(); }
    const char* getFamily() const { return _family.c_str(); }
    Style getStyle() const { return _style; }
    Format getFormat() const { return _format; }
    // 0: the font's size; i > 0: the size of the i-th further size; 0 past the end.
    unsigned int getSize(unsigned int index = 0) const;
    unsigned int getSizeCount() const { return static_cast<unsigned int>(_sizes.size()) + 1; }
    bool isCharacterSupported(int character) const;
    // Extra pen advance per glyph, as a fraction of the drawing size.
    float getCharacterSpacing() const { return _spacing; }
    void setCharacterSpacing(float spacing) { _spacing = spacing; }
    unsigned int getGlyphCount() const { return static_cast<unsigned int>(_glyphs.size()); }
    const Glyph* getGlyphs() const { return _glyphs.data(); }
    // The batch of the closest size (the font's own for 0).
    SpriteBatch* getSpriteBatch(unsigned int size = 0) const;
    // This font for its own size; otherwise the font or further size nearest to size, the
    // larger one on a tie.
    Font* findClosestSize(int size);

    // Does nothing: batches start on the first draw.
    void start();
    // Draws what every started batch of the font and its sizes queued.
    void finish();

    // From (x, y), the top-left of the first line; CR and LF each begin a line.
    void drawText(const char* text, int x, int y, const Vector4& color, unsigned int size = 0,
                  bool rightToLeft = false);
    void drawText(const char* text, int x, int y, float red, float green, float blue, float alpha,
                  unsigned int size = 0, bool rightToLeft = false);
    // Laid out in area; a clip of 0, 0, 0, 0 draws unclipped.
    void drawText(const char* text, const Rectangle& area, const Vector4& color,
                  unsigned int size = 0, Justify justify = ALIGN_TOP_LEFT, bool wrap = true,
                  bool rightToLeft = false, const Rectangle& clip = Rectangle(0, 0, 0, 0));

    // The widest line and the lines' height; LF begins a line. 0 x 0 for an empty string.
    void measureText(const char* text, unsigned int size, unsigned int* widthOut,
                     unsigned int* heightOut);
    // The rectangle the lines laid out in clip cover, limited to clip unless ignoreClip.
    void measureText(const char* text, const Rectangle& clip, unsigned int size, Rectangle* out,
                     Justify justify = ALIGN_TOP_LEFT, bool wrap = true, bool ignoreClip = false);

    // The index of the character whose cell holds inLocation (outLocation: its top-left), the
    // text's length just past its end, or -1.
    int getIndexAtLocation(const char* text, const Rectangle& area, unsigned int size,
                           const Vector2& inLocation, Vector2* outLocation,
                           Justify justify = ALIGN_TOP_LEFT, bool wrap = true,
                           bool rightToLeft = false);
    // The top-left of the character at destIndex in outLocation; false when it is not laid out
    // inside the area.
    bool getLocationAtIndex(const char* text, const Rectangle& area, unsigned int size,
                            Vector2* outLocation, int destIndex, Justify justify = ALIGN_TOP_LEFT,
                            bool wrap = true, bool rightToLeft = false);

  private:
    struct LayoutVisitor;
    struct LineInfo;

    Font() = default;
    ~Font() override;

    // The font whose metrics draw at size: the closest size, followed until it is itself.
    Font* drawingFont(unsigned int size);
    void lazyStart();
    const Glyph* glyphOf(char c) const;
    int spaceAdvance() const;
    int glyphAdvance(const Glyph& glyph, float scale, int spacing) const;
    unsigned int getTokenWidth(const char* token, unsigned int length, unsigned int size,
                               float scale) const;
    void drawGlyph(const Glyph& glyph, int pen, int top, unsigned int size, float scale,
                   const Vector4& color, const Rectangle* clip);
    void getMeasurementInfo(const char* text, const Rectangle& area, unsigned int size,
                            Justify justify, bool wrap, bool rightToLeft, LineInfo& info) const;
    // Replays the area layout; false when the visitor stopped it.
    bool layOut(const char* text, const Rectangle& area, unsigned int size, Justify justify,
                bool wrap, bool rightToLeft, LayoutVisitor& visitor);
    int getIndexOrLocation(const char* text, const Rectangle& area, unsigned int size,
                           const Vector2& inLocation, Vector2* outLocation, int destIndex,
                           Justify justify, bool wrap, bool rightToLeft);

    Format _format = BITMAP;
    std::string _path;
    std::string _id;
    std::string _family;
    Style _style = PLAIN;
    unsigned int _size = 0;
    std::vector<Font*> _sizes;
    float _spacing = 0.0f;
    std::vector<Glyph> _glyphs;
    Texture* _texture = nullptr;
    SpriteBatch* _batch = nullptr;
    MaterialParameter* _cutoffParam = nullptr;
    bool _cached = false;
};

}  // namespace gameplay
