#pragma once

#include <string>

#include "engine3d/core/animation/animation_target.h"
#include "engine3d/stock/font.h"
#include "engine3d/stock/theme.h"

namespace gameplay {

// How a control looks in each of its states: one overlay per state, with the margin and padding
// around it.
class Theme::Style {
  public:
    enum OverlayType : int {
        OVERLAY_NORMAL,
        OVERLAY_FOCUS,
        OVERLAY_ACTIVE,
        OVERLAY_DISABLED,
        OVERLAY_HOVER,
        OVERLAY_MAX
    };

    // A state's look: a skin, a cursor image, an image list, a font and text settings, and an
    // opacity that animates (ANIMATE_OPACITY).
    class Overlay : public Ref, public AnimationTarget {
      public:
        enum { ANIMATE_OPACITY = 1 };

        // Nothing set, text colour white, opacity 1.
        static Overlay* create();
        // New copies of the skin, cursor and image list; the font shared.
        static Overlay* create(const Overlay& copy);

        float getOpacity() const { return _opacity; }
        void setOpacity(float opacity) { _opacity = opacity; }

        // Empty UVs, border, region or zero colour without a skin; the setters then do nothing.
        const UVs& getSkinUVs(Skin::SkinArea area) const;
        const SideRegions& getBorder() const;
        const Rectangle& getSkinRegion() const;
        void setSkinRegion(const Rectangle& region, float tw, float th);
        const Vector4& getSkinColor() const;
        void setSkinColor(const Vector4& color);

        // The same for the image of that id in the image list; without the list or the image
        // the setters do nothing.
        const Rectangle& getImageRegion(const char* id) const;
        void setImageRegion(const char* id, const Rectangle& region, float tw, float th);
        const Vector4& getImageColor(const char* id) const;
        void setImageColor(const char* id, const Vector4& color);
        const UVs& getImageUVs(const char* id) const;

        // The same for the cursor image.
        const Rectangle& getCursorRegion() const;
        void setCursorRegion(const Rectangle& region, float tw, float th);
        const Vector4& getCursorColor() const;
        void setCursorColor(const Vector4& color);
        const UVs& getCursorUVs() const;

        Skin* getSkin() const { return _skin; }
        ThemeImage* getCursor() const { return _cursor; }
        ImageList* getImageList() const { return _imageList; }
        // Each holds one reference (null: none).
        void setSkin(Skin* skin);
        void setCursor(ThemeImage* cursor);
        void setImageList(ImageList* imageList);

        Font* getFont() const { return _font; }
        void setFont(Font* font);
        unsigned int getFontSize() const { return _fontSize; }
        void setFontSize(unsigned int size) { _fontSize = size; }
        Font::Justify getTextAlignment() const { return _alignment; }
        void setTextAlignment(Font::Justify alignment) { _alignment = alignment; }
        bool getTextRightToLeft() const { return _textRightToLeft; }
        void setTextRightToLeft(bool rightToLeft) { _textRightToLeft = rightToLeft; }
        const Vector4& getTextColor() const { return _textColor; }
        void setTextColor(const Vector4& color) { _textColor = color; }

        unsigned int getAnimationPropertyComponentCount(int propertyId) const override;
        void getAnimationPropertyValue(int propertyId, AnimationValue* value) override;
        void setAnimationPropertyValue(int propertyId, AnimationValue* value,
                                       float blendWeight = 1.0f) override;

      private:
        Overlay() = default;
        ~Overlay() override;

        Skin* _skin = nullptr;
        ThemeImage* _cursor = nullptr;
        ImageList* _imageList = nullptr;
        Font* _font = nullptr;
        unsigned int _fontSize = 0;
        Font::Justify _alignment = Font::ALIGN_TOP_LEFT;
        bool _textRightToLeft = false;
        Vector4 _textColor = Vector4::one();
        float _opacity = 1.0f;
    };

    // Takes one reference to each overlay given (null: none).
    Style(Theme* theme, const char* id, float tw, float th, const SideRegions& margin,
          const SideRegions& padding, Overlay* normal, Overlay* focus, Overlay* active,
          Overlay* disabled, Overlay* hover);
    // Copies every overlay.
    Style(const Style& copy);
    Style& operator=(const Style&) = delete;
    ~Style();

    Theme* getTheme() const { return _theme; }
    const char* getId() const { return _id.c_str(); }
    // Null for a state without its own overlay, or past the last state.
    Overlay* getOverlay(OverlayType type) const;
    const SideRegions& getMargin() const { return _margin; }
    void setMargin(const SideRegions& margin) { _margin = margin; }
    const SideRegions& getPadding() const { return _padding; }
    void setPadding(const SideRegions& padding) { _padding = padding; }
    float getTexelWidth() const { return _tw; }
    float getTexelHeight() const { return _th; }

  private:
    Theme* _theme;
    std::string _id;
    float _tw;
    float _th;
    SideRegions _margin;
    SideRegions _padding;
    Overlay* _overlays[OVERLAY_MAX] = {};
};

}  // namespace gameplay
