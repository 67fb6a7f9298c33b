#pragma once

namespace gameplay {

// A 2-D rectangle in a y-down system: top is y, bottom is y + height. Viewports and screen
// areas. A plain value: public fields, trivially copyable.
class Rectangle {
public:
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    Rectangle() = default;
    // At the origin.
    Rectangle(float width, float height);
    Rectangle(float x, float y, float width, float height);

    // The all-zero rectangle: one immutable instance, created on first use (thread-safe).
    static const Rectangle& empty();

    // All four fields exactly 0.
    bool isEmpty() const;

    void set(const Rectangle& r);
    void set(float x, float y, float width, float height);
    void setPosition(float x, float y);

    float left() const;
    float top() const;
    float right() const;
    float bottom() const;

    // Edges included.
    bool contains(float x, float y) const;
    // Both the top-left and the bottom-right corner of the other rectangle are contained.
    bool contains(float x, float y, float width, float height) const;
    bool contains(const Rectangle& r) const;

    // Touching edges intersect.
    bool intersects(float x, float y, float width, float height) const;
    bool intersects(const Rectangle& r) const;

    // The overlap of r1 and r2 when it has a positive area (touching edges do not count);
    // otherwise dst becomes all zero and the result is false. dst may be r1 or r2.
    static bool intersect(const Rectangle& r1, const Rectangle& r2, Rectangle* dst);
    // The smallest rectangle holding both; dst may be r1 or r2.
    static void combine(const Rectangle& r1, const Rectangle& r2, Rectangle* dst);

    // Grows by horizontalAmount on the left and on the right, verticalAmount on top and bottom.
    void inflate(float horizontalAmount, float verticalAmount);

    // All four fields compared exactly.
    bool operator==(const Rectangle& r) const;
    bool operator!=(const Rectangle& r) const;
};

}  // namespace gameplay
