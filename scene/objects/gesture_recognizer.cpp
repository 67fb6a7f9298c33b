#include "scene/objects/gesture_recognizer.h"

#include <cmath>

namespace norvaso::sdk_core {
namespace {

constexpr float kPi = 3.14159274f;

// The angle of the line from p to q, measured from the downward screen direction towards the
// right, in radians.
float lineAngle(const TouchEvent& p, const TouchEvent& q) {
    return std::atan2(q.x - p.x, q.y - p.y);
}

}  // namespace

void DragGestureRecognizer::touchesBegan(const TouchSet& began) {
    if (began.empty()) {
        return;
    }
    GestureRecognizer::touchesBegan(began);
    if (active) {
        return;
    }
    startTouch = *began.begin();
    active = true;
    data = DragGestureData();
    initializeCallbackData(began);
    notify(&GestureListener<DragGestureData>::onBegin, data);
}

void DragGestureRecognizer::touchesMoved(const TouchSet& current) {
    if (!active) {
        return;
    }
    const TouchEvent* found = find(current, startTouch.id);
    if (found == nullptr) {
        return;
    }
    data.translationX = found->x - startTouch.x;
    data.translationY = found->y - startTouch.y;
    notify(&GestureListener<DragGestureData>::onChange, data);
}

void DragGestureRecognizer::touchesEnded(const TouchSet& ended) {
    GestureRecognizer::touchesEnded(ended);
    if (!active || find(ended, startTouch.id) == nullptr) {
        return;
    }
    touches.clear();
    notify(&GestureListener<DragGestureData>::onEnd, data);
    active = false;
}

void PanGestureRecognizer::calculateDistanceOfLineMidpoints(const TouchEvent& first,
                                                            const TouchEvent& second, float& dx,
                                                            float& dy) const {
    const float currentX = first.x + (second.x - first.x) * 0.5f;
    const float currentY = first.y + (second.y - first.y) * 0.5f;
    const float startX = firstFinger.x + (secondFinger.x - firstFinger.x) * 0.5f;
    const float startY = firstFinger.y + (secondFinger.y - firstFinger.y) * 0.5f;
    dx = currentX - startX;
    dy = currentY - startY;
}

void PanGestureRecognizer::computeData(const TouchEvent& first, const TouchEvent& second) {
    calculateDistanceOfLineMidpoints(first, second, data.translationX, data.translationY);
}

void RotationGestureRecognizer::initializeCallbackData(const TouchSet& /*touches*/) {
    data.angle = std::fmod(lineAngle(firstFinger, secondFinger) * 180.0f / kPi, 360.0f);
}

float RotationGestureRecognizer::calculateAngle(const TouchEvent& first,
                                                const TouchEvent& second) const {
    const float start = lineAngle(firstFinger, secondFinger);
    const float current = lineAngle(first, second);
    return std::fmod((start - current) * 180.0f / kPi, 360.0f);
}

void RotationGestureRecognizer::computeData(const TouchEvent& first, const TouchEvent& second) {
    data.angle = calculateAngle(first, second);
}

void ScaleGestureRecognizer::touchesBegan(const TouchSet& began) {
    GestureRecognizer2Fingers::touchesBegan(began);
    if (firstFingerDown && secondFingerDown) {
        startDistance = calculateDistance(firstFinger, secondFinger);
    }
}

float ScaleGestureRecognizer::calculateDistance(const TouchEvent& a, const TouchEvent& b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

void ScaleGestureRecognizer::startsResynchronised() {
    startDistance = calculateDistance(firstFinger, secondFinger);
}

void ScaleGestureRecognizer::computeData(const TouchEvent& first, const TouchEvent& second) {
    // Two fingers that started at one point have no start distance to divide by: the scale
    // stays 1 until they are apart, and their positions then become the start.
    if (!(startDistance > 0.0f) || !std::isfinite(startDistance)) {
        firstFinger = first;
        secondFinger = second;
        startDistance = calculateDistance(first, second);
        data.scale = 1.0f;
        return;
    }
    data.scale = calculateDistance(first, second) / startDistance;
}

}  // namespace norvaso::sdk_core
