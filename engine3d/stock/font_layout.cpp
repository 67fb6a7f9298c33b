// Laying text out in an area: the measurement pass that justifies lines, the walk that drawing
// and hit-testing share, and measuring in a clip.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine3d/stock/font.h"
#include "engine3d/stock/sprite_batch.h"

namespace gameplay {

// Start x of each line (right or centred text) and, for right-to-left text, its length in
// characters; the first line's top.
struct Font::LineInfo {
    std::vector<double> xPositions;
    std::vector<unsigned int> lineLengths;
    double y = 0.0;
};

// What the area walk reports. Cells are [pen, pen + width) x [top, top + size).
struct Font::LayoutVisitor {
    virtual ~LayoutVisitor() = default;
    // A glyph; visible when its line lies in the area and it starts right of the area's left
    // edge. False stops the walk.
    virtual bool glyph(std::size_t index, const Glyph& glyph, double pen, double top,
                       double advance, bool visible) = 0;
    // A blank or line break (or the text's end, at its length) before it moves the pen.
    virtual bool delimiter(std::size_t index, double pen, double top, double width) = 0;
    // The walk ended at index (the text's length, or the first line below the area).
    virtual void finished(std::size_t index, double pen, double top) = 0;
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
    LineStarts(const std::vector<double>& xPositions, double areaX)
        : _xPositions(xPositions), _areaX(areaX) {}
    double next() { return _next < _xPositions.size() ? _xPositions[_next++] : _areaX; }

  private:
    const std::vector<double>& _xPositions;
    std::size_t _next = 0;
    double _areaX;
};

}  // namespace

void Font::getMeasurementInfo(const char* text, const Rectangle& area, unsigned int size,
                              Justify justify, bool wrap, bool rightToLeft, LineInfo& info) const {
    const Justify horizontal = horizontalPart(justify);
    const Justify vertical = verticalPart(justify);
    // The area's edges as whole pixels, as the pen moves.
    const double areaX = std::trunc(area.x);
    const double areaY = std::trunc(area.y);
    info.y = areaY;
    // Top-left, left-to-right text starts every line at the area's left edge.
    if (vertical == ALIGN_TOP && horizontal == ALIGN_LEFT && !rightToLeft) return;

    const double scale = static_cast<double>(size) / _size;
    const double lineHeight = size;
    const auto addLineInfo = [&](double lineWidth, unsigned int lineLength) {
        if (horizontal == ALIGN_RIGHT) {
            info.xPositions.push_back(areaX + std::trunc(area.width - lineWidth));
        } else if (horizontal == ALIGN_HCENTER) {
            info.xPositions.push_back(areaX + std::trunc(std::trunc(area.width - lineWidth) / 2));
        }
        if (rightToLeft) info.lineLengths.push_back(lineLength);
    };

    double y = areaY;
    const char* token = text;
    if (wrap) {
        double lineWidth = 0.0;
        unsigned int lineLength = 0;
        double delimiterWidth = 0.0;
        while (true) {
            for (; isDelimiter(*token); ++token) {
                if (*token == ' ' || *token == '\t') {
                    delimiterWidth += (*token == ' ' ? 1.0 : 4.0) * spaceAdvance();
                    ++lineLength;
                } else {
                    y += lineHeight;
                    if (lineWidth > 0) addLineInfo(lineWidth, lineLength);
                    lineWidth = 0.0;
                    lineLength = 0;
                    delimiterWidth = 0.0;
                }
            }
            if (*token == '\0') break;
            const auto tokenLength = static_cast<unsigned int>(std::strcspn(token, " \r\n\t"));
            const double tokenWidth = getTokenWidth(token, tokenLength, size, scale);
            if (lineWidth + delimiterWidth + tokenWidth > area.width) {
                y += lineHeight;
                addLineInfo(lineWidth, lineLength > 0 ? lineLength - 1 : tokenLength);
                lineWidth = tokenWidth;
                lineLength = tokenLength;
            } else {
                lineWidth += delimiterWidth + tokenWidth;
                lineLength += tokenLength;
            }
            delimiterWidth = 0.0;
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

    const double textHeight = y - areaY;
    const double freeSpace = std::trunc(area.height - lineHeight - textHeight);
    if (vertical == ALIGN_BOTTOM) {
        info.y = areaY + freeSpace;
    } else if (vertical == ALIGN_VCENTER) {
        info.y = areaY + std::trunc(freeSpace / 2);
    }
}

bool Font::layOut(const char* text, const Rectangle& area, unsigned int size, Justify justify,
                  bool wrap, bool rightToLeft, LayoutVisitor& visitor) {
    LineInfo info;
    getMeasurementInfo(text, area, size, justify, wrap, rightToLeft, info);
    const double scale = static_cast<double>(size) / _size;
    const double spacing = spacingAt(size);
    const double lineHeight = size;
    const double right = static_cast<double>(area.x) + area.width;
    const double firstVisibleTop = area.y - lineHeight;
    const double lastTop = static_cast<double>(area.y) + area.height - lineHeight;
    const std::size_t length = std::strlen(text);
    const double areaX = std::trunc(area.x);
    LineStarts starts(info.xPositions, areaX);
    double pen = starts.next();
    double top = info.y;

    // A blank's cell spans its advance; a line break's (and the end's) half a line.
    const auto delimiterWidth = [&](char c) {
        if (c == ' ') return spaceAdvance();
        if (c == '\t') return 4.0 * spaceAdvance();
        return std::floor(lineHeight / 2);
    };
    // One glyph of a visible or laid-out line; false when it passes the right edge (the rest of
    // the line is cut off) or the visitor stops (stopped set).
    bool stopped = false;
    const auto placeGlyph = [&](std::size_t index, bool lineShown) {
        const Glyph* glyph = glyphOf(text[index]);
        if (glyph == nullptr) return true;
        if (pen + std::trunc(glyph->advance * scale) > right) return false;
        const double advance = glyphAdvance(*glyph, scale, spacing);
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
            if (top > lastTop) break;
            const bool shown = top >= firstVisibleTop;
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
                if (!visitor.delimiter(length, pen, top, delimiterWidth('\0'))) return false;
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
        const double wordWidth =
            getTokenWidth(text + i, static_cast<unsigned int>(wordLength), size, scale);
        if (wrap && pen + wordWidth > right) {
            top += lineHeight;
            pen = starts.next();
        }
        if (top > lastTop) {
            visitor.finished(i, pen, top);
            return true;
        }
        const bool shown = top >= firstVisibleTop;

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
        double scale;
        const Vector4& color;
        const Rectangle* clip;
        Drawing(Font& font, unsigned int size, const Vector4& color, const Rectangle* clip)
            : font(font), size(size), scale(static_cast<double>(size) / font._size),
              color(color), clip(clip) {}
        bool glyph(std::size_t, const Glyph& glyph, double pen, double top, double,
                   bool visible) override {
            if (visible) font.drawGlyph(glyph, pen, top, size, scale, color, clip);
            return true;
        }
        bool delimiter(std::size_t, double, double, double) override { return true; }
        void finished(std::size_t, double, double) override {}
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
        double size;
        double spacing;
        int found = -1;
        Vector2 location;
        Hit(const Vector2& point, int destIndex, double size, double spacing)
            : point(point), destIndex(destIndex), size(size), spacing(spacing) {}
        bool inCell(double pen, double top, double width) const {
            return point.x >= pen && point.x < pen + width && point.y >= top &&
                   point.y < top + size;
        }
        bool hit(std::size_t index, double pen, double top, double width) {
            if ((destIndex >= 0 && index == static_cast<std::size_t>(destIndex)) ||
                (destIndex == -1 && inCell(pen, top, width))) {
                found = static_cast<int>(index);
                location.set(static_cast<float>(pen), static_cast<float>(top));
                return true;
            }
            return false;
        }
        bool glyph(std::size_t index, const Glyph&, double pen, double top, double advance,
                   bool) override {
            return !hit(index, pen, top, advance);
        }
        bool delimiter(std::size_t index, double pen, double top, double width) override {
            return !hit(index, pen, top, width);
        }
        void finished(std::size_t index, double pen, double top) override {
            hit(index, pen, top, spacing);
        }
    };
    Hit hit(inLocation, destIndex, size, spacingAt(size));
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
    const double scale = static_cast<double>(size) / _size;
    const Justify horizontal = horizontalPart(justify);
    const Justify vertical = verticalPart(justify);

    // Lines top to bottom: start x and width, or empty.
    struct Line {
        double x;
        double width;
        bool empty;
    };
    std::vector<Line> lines;
    const auto addLine = [&](double width) {
        double x = clip.x;
        if (horizontal == ALIGN_RIGHT) {
            x = static_cast<double>(clip.x) + clip.width - width;
        } else if (horizontal == ALIGN_HCENTER) {
            x = clip.x + std::trunc(std::trunc(clip.width - width) / 2);
        }
        lines.push_back({x, width, false});
    };
    const auto addEmptyLine = [&] { lines.push_back({0.0, 0.0, true}); };

    const char* token = text;
    if (wrap) {
        double lineWidth = 0.0;
        double delimiterWidth = 0.0;
        bool lineOpen = false;
        while (true) {
            for (; isDelimiter(*token); ++token) {
                if (*token == ' ' || *token == '\t') {
                    delimiterWidth += (*token == ' ' ? 1.0 : 4.0) * spaceAdvance();
                } else {
                    if (lineWidth > 0) {
                        addLine(lineWidth);
                    } else {
                        addEmptyLine();
                    }
                    lineWidth = 0.0;
                    delimiterWidth = 0.0;
                    lineOpen = false;
                }
            }
            if (*token == '\0') break;
            const auto tokenLength = static_cast<unsigned int>(std::strcspn(token, " \r\n\t"));
            const double tokenWidth = getTokenWidth(token, tokenLength, size, scale);
            if (lineOpen && lineWidth + delimiterWidth + tokenWidth > clip.width) {
                addLine(lineWidth);
                lineWidth = tokenWidth;
            } else {
                lineWidth += delimiterWidth + tokenWidth;
            }
            lineOpen = true;
            delimiterWidth = 0.0;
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

    const double lineHeight = size;
    const double height = lineHeight * static_cast<double>(lines.size());
    double top = clip.y;
    const double freeSpace = clip.height - height;
    if (vertical == ALIGN_BOTTOM) {
        top += freeSpace;
    } else if (vertical == ALIGN_VCENTER) {
        top += std::trunc(std::trunc(freeSpace) / 2);
    }

    bool any = false;
    double left = 0.0;
    double widest = 0.0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const double lineTop = top + lineHeight * static_cast<double>(i);
        // Lines that leave the clip vertically are not counted.
        if (!ignoreClip && (lineTop < clip.y ||
                            lineTop + lineHeight > static_cast<double>(clip.y) + clip.height)) {
            continue;
        }
        if (lines[i].empty) continue;
        left = any ? std::min(left, lines[i].x) : lines[i].x;
        widest = std::max(widest, lines[i].width);
        any = true;
    }
    if (!any) {
        // Every line fell outside the clip.
        *out = Rectangle(clip.x, clip.y, 0.0f, 0.0f);
        return;
    }
    Rectangle result(static_cast<float>(left), static_cast<float>(top), static_cast<float>(widest),
                     static_cast<float>(height));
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
