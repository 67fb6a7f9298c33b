#include "engine3d/base/rectangle.h"

#include <algorithm>

namespace gameplay {

Rectangle::Rectangle(float width, float height) : width(width), height(height) {}

Rectangle::Rectangle(float x, float y, float width, float height) : x(x), y(y), width(width), height(height) {}

const Rectangle& Rectangle::empty() {
    static const Rectangle value;
    return value;
}

bool Rectangle::isEmpty() const { return x == 0.0f && y == 0.0f && width == 0.0f && height == 0.0f; }

void Rectangle::set(const Rectangle& r) { *this = r; }

void Rectangle::set(float newX, float newY, float newWidth, float newHeight) {
    x = newX;
    y = newY;
    width = newWidth;
    height = newHeight;
}

void Rectangle::setPosition(float newX, float newY) {
    x = newX;
    y = newY;
}

float Rectangle::left() const { return x; }

float Rectangle::top() const { return y; }

float Rectangle::right() const { return x + width; }

float Rectangle::bottom() const { return y + height; }

bool Rectangle::contains(float px, float py) const {
    return px >= x && px <= x + width && py >= y && py <= y + height;
}

bool Rectangle::contains(float rx, float ry, float rwidth, float rheight) const {
    return contains(rx, ry) && contains(rx + rwidth, ry + rheight);
}

bool Rectangle::contains(const Rectangle& r) const { return contains(r.x, r.y, r.width, r.height); }

bool Rectangle::intersects(float rx, float ry, float rwidth, float rheight) const {
    const bool apart = rx - x > width || x - rx > rwidth || ry - y > height || y - ry > rheight;
    return !apart;
}

bool Rectangle::intersects(const Rectangle& r) const { return intersects(r.x, r.y, r.width, r.height); }

bool Rectangle::intersect(const Rectangle& r1, const Rectangle& r2, Rectangle* dst) {
    const float left = std::max(r1.x, r2.x);
    const float top = std::max(r1.y, r2.y);
    const float right = std::min(r1.x + r1.width, r2.x + r2.width);
    const float bottom = std::min(r1.y + r1.height, r2.y + r2.height);
    if (right > left && bottom > top) {
        dst->set(left, top, right - left, bottom - top);
        return true;
    }
    dst->set(0.0f, 0.0f, 0.0f, 0.0f);
    return false;
}

void Rectangle::combine(const Rectangle& r1, const Rectangle& r2, Rectangle* dst) {
    const float left = std::min(r1.x, r2.x);
    const float top = std::min(r1.y, r2.y);
    const float right = std::max(r1.x + r1.width, r2.x + r2.width);
    const float bottom = std::max(r1.y + r1.height, r2.y + r2.height);
    dst->set(left, top, right - left, bottom - top);
}

void Rectangle::inflate(float horizontalAmount, float verticalAmount) {
    x -= horizontalAmount;
    y -= verticalAmount;
    width += horizontalAmount * 2;
    height += verticalAmount * 2;
}

bool Rectangle::operator==(const Rectangle& r) const {
    return x == r.x && y == r.y && width == r.width && height == r.height;
}

bool Rectangle::operator!=(const Rectangle& r) const { return !(*this == r); }

}  // namespace gameplay
