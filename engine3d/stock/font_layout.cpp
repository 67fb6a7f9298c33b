// Laying text out in an area: the measurement pass that justifies lines, the walk that drawing
// and hit-testing share, and measuring in a clip.

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "engine3d/stock/font.h"
#include "engine3d/stock/sprite_batch.h"

namespace gameplay {

// Start x of each line (right or centred text) and, for right-to-left text, its length in
// characters; the first line's top.
struct Font::LineInfo {
    std::vector<int> xPositions;
    std::vector<unsigned int> lineLengths;
    int y = 0;
};

// What the area walk reports. Cells are [pen, pen + width) x [top, top + size).
struct Font::LayoutVisitor {
    virtual ~LayoutVisitor() = default;
    // A glyph; visible when its line lies in the area and it starts right of the area's left
    // edge. False stops the walk.
    virtual bool glyph(std::size_t index, const Glyph& glyph, int pen, int top, int advance,
                       bool visible) = 0;
    // A blank or line break (or the text's end, at its length) before it moves the pen.
    virtual bool delimiter(std::size_t index, int pen, int top, int width) = 0;
    // The walk ended at index (the text's length, or the first line below the area).
    virtual void finished(std::size_t index, int pen, int top) = 0;
};

namespace {

bool isDelimiter(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

Font::Justify horizontalPart(Font::Justify justify) {
    const int part = justify & 0x0F;
    return part == Font::ALIGN_RIGHT || part == Font::ALIGN_HCENTER ? static_cast<Font::Justify>(part)
                                                                      : Font::ALIGN_LEFT;
}

Font::Justify verticalPart(Font::Justify justify) {
    const int part = justify & 0xF0;
    return part == Font::ALIGN_BOTTOM || part == Font::ALIGN_VCENTER
               ? static_cast<Font::Justify>(part)
               : Font::ALIGN_TOP;
}

// Hands out the recorded start x of each line in turn, then the area's left edge.
class LineStarts {
  public:
    LineStarts(const std::vector<int>& xPositions, int areaX)
        : _xPositions(xPositions), _areaX(areaX) {}
    int next() { return _next < _xPositions.size() ? _xPositions[_next++] : _areaX; }

  private:
    const std::vector<int>& _xPositions;
    std::size_t _next = 0;
    int _areaX;
};

}  // namespace

void Font::getMeasurementInfo(const char* text, const Rectangle& area, unsigned int size,
                              Justify justify, bool wrap, bool rightToLeft, LineInfo& info) const {
    const Justify horizontal = horizontalPart(justify);
    const Justify vertical = verticalPart(justify);
    info.y = static_cast<int>(area.y);
    // Top-left, left-to-right text starts every line at the area's left edge.
    if (vertical == ALIGN_TOP && horizontal == ALIGN_LEFT && !rightToLeft) return;

    const float scale = static_cast<float>(size) / static_cast<float>(_size);
    const int lineHeight = static_cast<int>(size);
    const auto addLineInfo = [&](unsigned int lineWidth, unsigned int lineLength) {
        if (horizontal == ALIGN_RIGHT) {
            info.xPositions.push_back(static_cast<int>(area.x) +
                                      static_cast<int>(area.width - lineWidth));
        } else if (horizontal == ALIGN_HCENTER) {
            info.xPositions.push_back(static_cast<int>(area.x) +
                                      static_cast<int>(area.width - lineWidth) / 2);
        }
        if (rightToLeft) info.lineLengths.push_back(lineLength);
    };

    int y = static_cast<int>(area.y);
    const char* token = text;
    if (wrap) {
        unsigned int lineWidth = 0;
        unsigned int lineLength = 0;
        int delimiterWidth = 0;
        while (true) {
            for (; isDelimiter(*token); ++token) {
                if (*token == ' ' || *token == '\t') {
                    delimiterWidth += (*token == ' ' ? 1 : 4) * spaceAdvance();
                    ++lineLength;
                } else {
                    y += lineHeight;
                    if (lineWidth > 0) addLineInfo(lineWidth, lineLength);
                    lineWidth = 0;
                    lineLength = 0;
                    delimiterWidth = 0;
                }
            }
            if (*token == '\0') break;
            const auto tokenLength = static_cast<unsigned int>(std::strcspn(token, " \r\n\t"));
            const unsigned int tokenWidth = getTokenWidth(token, tokenLength, size, scale);
            if (static_cast<float>(lineWidth + delimiterWidth + tokenWidth) > area.width) {
                y += lineHeight;
                addLineInfo(lineWidth, lineLength > 0 ? lineLength - 1 : tokenLength);
                lineWidth = tokenWidth;
                lineLength = tokenLength;
            } else {
                lineWidth += delimiterWidth + tokenWidth;
                lineLength += tokenLength;
            }
            delimiterWidth = 0;
            token += tokenLength;
        }
        addLineInfo(lineWidth, lineLength);
    } else {
        while (true) {
            const auto lineLength = static_cast<unsigned int>(std::strcspn(token, "\n"));
            addLineInfo(getTokenWidth(token, lineLength, size, scale), lineLength);
            token += lineLength;
            if (*token == '\0') break;
            ++token;
            y += lineHeight;
        }
    }

    const int textHeight = y - static_cast<int>(area.y);
    const int freeSpace = static_cast<int>(area.height - static_cast<float>(size) -
                                           static_cast<float>(textHeight));
    if (vertical == ALIGN_BOTTOM) {
        info.y = static_cast<int>(area.y) + freeSpace;
    } else if (vertical == ALIGN_VCENTER) {
        info.y = static_cast<int>(area.y) + freeSpace / 2;
    }
}

bool Font::layOut(const char* text, const Rectangle& area, unsigned int size, Justify justify,
                  bool wrap, bool rightToLeft, LayoutVisitor& visitor) {
    LineInfo info;
    getMeasurementInfo(text, area, size, justify, wrap, rightToLeft, info);
    const float scale = static_cast<float>(size) / static_cast<float>(_size);
    const int spacing = static_cast<int>(static_cast<float>(size) * _spacing);
    const int lineHeight = static_cast<int>(size);
    const float right = area.x + area.width;
    const float firstVisibleTop = area.y - static_cast<float>(size);
    const float lastTop = area.y + area.height - static_cast<float>(size);
    const std::size_t length = std::strlen(text);
    const int areaX = static_cast<int>(area.x);
    LineStarts starts(info.xPositions, areaX);
    int pen = starts.next();
    int top = info.y;

    // A blank's cell spans its advance; a line break's (and the end's) half a line.
    const auto delimiterWidth = [&](char c) {
        if (c == ' ') return spaceAdvance();
        if (c == '\t') return 4 * spaceAdvance();
        return lineHeight / 2;
    };
    // One glyph of a visible or laid-out line; false when it passes the right edge (the rest of
    // the line is cut off) or the visitor stops (stopped set).
    bool stopped = false;
    const auto placeGlyph = [&](std::size_t index, bool lineShown) {
        const Glyph* glyph = glyphOf(text[index]);
        if (glyph == nullptr) return true;
        if (static_cast<float>(pen + static_cast<int>(glyph->advance * scale)) > right) {
            return false;
        }
        const int advance = glyphAdvance(*glyph, scale, spacing);
        if (!visitor.glyph(index, *glyph, pen, top, advance, lineShown && pen >= areaX)) {
            stopped = true;
            return false;
        }
        pen += advance;
        return true;
    };

    if (rightToLeft) {
        // Each measured line from its last character back to its first; the blanks and line
        // breaks between lines move down a line each (a wrap at least one).
        std::size_t lineStart = 0;
        for (std::size_t line = 0; line < info.lineLengths.size() && lineStart < length; ++line) {
            const std::size_t lineEnd = std::min(length, lineStart + info.lineLengths[line]);
            if (static_cast<float>(top) > lastTop) break;
            const bool shown = static_cast<float>(top) >= firstVisibleTop;
            for (std::size_t k = lineEnd; k > lineStart; --k) {
                const std::size_t index = k - 1;
                const char c = text[index];
                if (isDelimiter(c)) {
                    if (!visitor.delimiter(index, pen, top, delimiterWidth(c))) return false;
                    if (c == ' ' || c == '\t') pen += delimiterWidth(c);
                    continue;
                }
                if (!placeGlyph(index, shown)) {
                    if (stopped) return false;
                    break;
                }
            }
            std::size_t next = lineEnd;
            int breaks = 0;
            for (; next < length && isDelimiter(text[next]); ++next) {
                breaks += text[next] == '\r' || text[next] == '\n';
            }
            if (next >= length) {
                if (!visitor.delimiter(length, pen, top, lineHeight / 2)) return false;
                visitor.finished(length, pen, top);
                return true;
            }
            top += lineHeight * std::max(1, breaks);
            pen = starts.next();
            lineStart = next;
        }
        visitor.finished(lineStart, pen, top);
        return true;
    }

    std::size_t i = 0;
    while (true) {
        // Blanks move the pen; the first line break of a run starts the next line, further
        // ones only move down.
        bool firstBreak = true;
        while (i <= length && (i == length || isDelimiter(text[i]))) {
            const char c = i < length ? text[i] : '\0';
            if (!visitor.delimiter(i, pen, top, delimiterWidth(c))) return false;
            if (i == length) {
                visitor.finished(length, pen, top);
                return true;
            }
            if (c == ' ' || c == '\t') {
                pen += delimiterWidth(c);
            } else {
                top += lineHeight;
                if (firstBreak) pen = starts.next();
                firstBreak = false;
            }
            ++i;
        }

        const std::size_t wordLength = std::strcspn(text + i, " \r\n\t");
        const unsigned int wordWidth =
            getTokenWidth(text + i, static_cast<unsigned int>(wordLength), size, scale);
        if (wrap && static_cast<float>(pen) + static_cast<float>(wordWidth) > right) {
            top += lineHeight;
            pen = starts.next();
        }
        if (static_cast<float>(top) > lastTop) {
            visitor.finished(i, pen, top);
            return true;
        }
        const bool shown = static_cast<float>(top) >= firstVisibleTop;

        bool truncated = false;
        for (std::size_t k = i; k < i + wordLength; ++k) {
            if (!placeGlyph(k, shown)) {
                if (stopped) return false;
                truncated = true;
                break;
            }
        }
        // A cut-off line is skipped up to its line feed.
        i = truncated ? i + std::strcspn(text + i, "\n") : i + wordLength;
    }
}

void Font::drawText(const char* text, const Rectangle& area, const Vector4& color,
                    unsigned int size, Justify justify, bool wrap, bool rightToLeft,
                    const Rectangle& clip) {
    if (text == nullptr) return;
    Font* font = drawingFont(size);
    if (font != this) {
        font->drawText(text, area, color, size, justify, wrap, rightToLeft, clip);
        return;
    }
    if (size == 0) size = _size;
    lazyStart();

    struct Drawing : LayoutVisitor {
        Font& font;
        unsigned int size;
        float scale;
        const Vector4& color;
        const Rectangle* clip;
        Drawing(Font& font, unsigned int size, const Vector4& color, const Rectangle* clip)
            : font(font), size(size),
              scale(static_cast<float>(size) / static_cast<float>(font._size)), color(color),
              clip(clip) {}
        bool glyph(std::size_t, const Glyph& glyph, int pen, int top, int, bool visible) override {
            if (visible) font.drawGlyph(glyph, pen, top, size, scale, color, clip);
            return true;
        }
        bool delimiter(std::size_t, int, int, int) override { return true; }
        void finished(std::size_t, int, int) override {}
    };
    const bool clipped = clip.x != 0.0f || clip.y != 0.0f || clip.width != 0.0f ||
                         clip.height != 0.0f;
    Drawing drawing(*this, size, color, clipped ? &clip : nullptr);
    layOut(text, area, size, justify, wrap, rightToLeft, drawing);
}

int Font::getIndexOrLocation(const char* text, const Rectangle& area, unsigned int size,
                             const Vector2& inLocation, Vector2* outLocation, int destIndex,
                             Justify justify, bool wrap, bool rightToLeft) {
    if (text == nullptr) return -1;
    Font* font = drawingFont(size);
    if (font != this) {
        return font->getIndexOrLocation(text, area, size, inLocation, outLocation, destIndex,
                                        justify, wrap, rightToLeft);
    }
    if (size == 0) size = _size;

    struct Hit : LayoutVisitor {
        const Vector2& point;
        int destIndex;
        int size;
        int spacing;
        int found = -1;
        Vector2 location;
        Hit(const Vector2& point, int destIndex, int size, int spacing)
            : point(point), destIndex(destIndex), size(size), spacing(spacing) {}
        bool inCell(int pen, int top, int width) const {
            return point.x >= static_cast<float>(pen) &&
                   point.x < static_cast<float>(pen + width) &&
                   point.y >= static_cast<float>(top) && point.y < static_cast<float>(top + size);
        }
        bool hit(std::size_t index, int pen, int top, int width) {
            if (static_cast<int>(index) == destIndex || (destIndex == -1 && inCell(pen, top, width))) {
                found = static_cast<int>(index);
                location.set(static_cast<float>(pen), static_cast<float>(top));
                return true;
            }
            return false;
        }
        bool glyph(std::size_t index, const Glyph&, int pen, int top, int advance,
                   bool) override {
            return !hit(index, pen, top, advance);
        }
        bool delimiter(std::size_t index, int pen, int top, int width) override {
            return !hit(index, pen, top, width);
        }
        void finished(std::size_t index, int pen, int top) override {
            hit(index, pen, top, spacing);
        }
    };
    Hit hit(inLocation, destIndex, static_cast<int>(size),
            static_cast<int>(static_cast<float>(size) * _spacing));
    layOut(text, area, size, justify, wrap, rightToLeft, hit);
    if (hit.found >= 0 && outLocation != nullptr) *outLocation = hit.location;
    return hit.found;
}

int Font::getIndexAtLocation(const char* text, const Rectangle& area, unsigned int size,
                             const Vector2& inLocation, Vector2* outLocation, Justify justify,
                             bool wrap, bool rightToLeft) {
    return getIndexOrLocation(text, area, size, inLocation, outLocation, -1, justify, wrap,
                              rightToLeft);
}

bool Font::getLocationAtIndex(const char* text, const Rectangle& area, unsigned int size,
                              Vector2* outLocation, int destIndex, Justify justify, bool wrap,
                              bool rightToLeft) {
    if (destIndex < 0 || outLocation == nullptr) return false;
    return getIndexOrLocation(text, area, size, *outLocation, outLocation, destIndex, justify,
                              wrap, rightToLeft) == destIndex;
}

void Font::measureText(const char* text, const Rectangle& clip, unsigned int size,
                       Rectangle* out, Justify justify, bool wrap, bool ignoreClip) {
    if (out == nullptr) return;
    *out = Rectangle(0, 0, 0, 0);
    if (text == nullptr || text[0] == '\0') return;
    Font* font = drawingFont(size);
    if (font != this) {
        font->measureText(text, clip, size, out, justify, wrap, ignoreClip);
        return;
    }
    if (size == 0) size = _size;
    const float scale = static_cast<float>(size) / static_cast<float>(_size);
    const Justify horizontal = horizontalPart(justify);
    const Justify vertical = verticalPart(justify);

    // Lines top to bottom: start x and width, or empty.
    struct Line {
        float x;
        float width;
        bool empty;
    };
    std::vector<Line> lines;
    const auto addLine = [&](unsigned int width) {
        float x = clip.x;
        if (horizontal == ALIGN_RIGHT) {
            x = clip.x + clip.width - static_cast<float>(width);
        } else if (horizontal == ALIGN_HCENTER) {
            x = clip.x + static_cast<float>(static_cast<int>(clip.width - width) / 2);
        }
        lines.push_back({x, static_cast<float>(width), false});
    };
    const auto addEmptyLine = [&] { lines.push_back({FLT_MAX, 0.0f, true}); };

    const char* token = text;
    if (wrap) {
        unsigned int lineWidth = 0;
        int delimiterWidth = 0;
        bool lineOpen = false;
        while (true) {
            for (; isDelimiter(*token); ++token) {
                if (*token == ' ' || *token == '\t') {
                    delimiterWidth += (*token == ' ' ? 1 : 4) * spaceAdvance();
                } else {
                    if (lineWidth > 0) {
                        addLine(lineWidth);
                    } else {
                        addEmptyLine();
                    }
                    lineWidth = 0;
                    delimiterWidth = 0;
                    lineOpen = false;
                }
            }
            if (*token == '\0') break;
            const auto tokenLength = static_cast<unsigned int>(std::strcspn(token, " \r\n\t"));
            const unsigned int tokenWidth = getTokenWidth(token, tokenLength, size, scale);
            if (lineOpen &&
                static_cast<float>(lineWidth + delimiterWidth + tokenWidth) > clip.width) {
                addLine(lineWidth);
                lineWidth = tokenWidth;
            } else {
                lineWidth += delimiterWidth + tokenWidth;
            }
            lineOpen = true;
            delimiterWidth = 0;
            token += tokenLength;
        }
        if (lineOpen) addLine(lineWidth);
    } else {
        while (true) {
            const auto lineLength = static_cast<unsigned int>(std::strcspn(token, "\n"));
            if (lineLength > 0) {
                addLine(getTokenWidth(token, lineLength, size, scale));
            } else {
                addEmptyLine();
            }
            token += lineLength;
            if (*token == '\0') break;
            ++token;
        }
    }
    // Empty lines at the very end add nothing.
    while (!lines.empty() && lines.back().empty) lines.pop_back();
    if (lines.empty()) return;

    const float lineHeight = static_cast<float>(size);
    const float height = lineHeight * static_cast<float>(lines.size());
    float top = clip.y;
    const float freeSpace = clip.height - height;
    if (vertical == ALIGN_BOTTOM) {
        top += freeSpace;
    } else if (vertical == ALIGN_VCENTER) {
        top += static_cast<float>(static_cast<int>(freeSpace) / 2);
    }

    float left = FLT_MAX;
    float widest = 0.0f;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const float lineTop = top + lineHeight * static_cast<float>(i);
        // Lines that leave the clip vertically are not counted.
        if (!ignoreClip && (lineTop < clip.y || lineTop + lineHeight > clip.y + clip.height)) {
            continue;
        }
        if (lines[i].empty) continue;
        left = std::min(left, lines[i].x);
        widest = std::max(widest, lines[i].width);
    }
    if (left == FLT_MAX) {
        // Every line fell outside the clip.
        *out = Rectangle(clip.x, clip.y, 0.0f, 0.0f);
        return;
    }
    Rectangle result(left, top, widest, height);
    if (!ignoreClip) {
        const float x0 = std::max(result.x, clip.x);
        const float y0 = std::max(result.y, clip.y);
        const float x1 = std::min(result.x + result.width, clip.x + clip.width);
        const float y1 = std::min(result.y + result.height, clip.y + clip.height);
        result = Rectangle(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0));
    }
    *out = result;
}

}  // namespace gameplay
