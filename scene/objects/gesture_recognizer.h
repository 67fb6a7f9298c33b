#pragma once

#include <iterator>
#include <set>

#include "scene/objects/touch_event.h"

namespace norvaso::sdk_core {

// What the recognisers report.
struct DragGestureData {
    // Current position of the dragging finger minus its start position, in view fractions.
    float translationX = 0.0f;
    float translationY = 0.0f;
};

struct PanGestureData {
    // Current midpoint of the two fingers minus their start midpoint.
    float translationX = 0.0f;
    float translationY = 0.0f;
};

struct RotationGestureData {
    // Degrees: at the start the angle of the line between the fingers, then its rotation since.
    float angle = 0.0f;
};

struct ScaleGestureData {
    // Current distance of the two fingers over their start distance.
    float scale = 1.0f;
};

// Hears one recogniser's reports; copies what it keeps.
template <class T>
class GestureListener {
public:
    using Data = T;
    virtual ~GestureListener() = default;
    virtual void onBegin(const T& data) = 0;
    virtual void onChange(const T& data) = 0;
    virtual void onEnd(const T& data) = 0;
};

// A state machine over the view's touch events: identifiers and positions only, no time, no
// scene. Touch sets of any size are taken; an empty one changes nothing.
template <class L>
class GestureRecognizer {
public:
    virtual ~GestureRecognizer() = default;

    // Reports go to the listeners in the set's order (by address); they are not owned.
    void addListener(L& listener) { listeners.insert(&listener); }
    void removeListener(L& listener) { listeners.erase(&listener); }

    virtual void touchesBegan(const TouchSet& began) { touches.insert(began.begin(), began.end()); }
    virtual void touchesMoved(const TouchSet& current) = 0;
    virtual void touchesEnded(const TouchSet& ended) {
        for (const TouchEvent& touch : ended) {
            touches.erase(touch);
        }
    }
    // A cancel ends a touch exactly as a lift does.
    virtual void touchesCancelled(const TouchSet& cancelled) { touchesEnded(cancelled); }

    const TouchSet& getTouches() const { return touches; }

protected:
    template <class Report>
    void notify(Report report, const typename L::Data& data) {
        for (L* listener : listeners) {
            (listener->*report)(data);
        }
    }
    static const TouchEvent* find(const TouchSet& set, uint64_t id) {
        const auto found = set.find(TouchEvent{id, 0.0f, 0.0f});
        return found == set.end() ? nullptr : &*found;
    }

    std::set<L*> listeners;
    // The touches seen going down and not yet up.
    TouchSet touches;
};

template <class L>
class GestureRecognizer1Fingers : public GestureRecognizer<L> {
public:
    // Called just before every begin report.
    virtual void initializeCallbackData(const TouchSet& /*touches*/) {}
};

// Pan, rotation and scale: two tracked fingers. The begin report comes when the second finger
// arrives, and again for every further finger while both are down; the end report comes once,
// when the first of the two lifts. A finger that stays down stays tracked, and a finger that
// joins it later starts a gesture whose start positions are taken on the first move.
template <class L>
class GestureRecognizer2Fingers : public GestureRecognizer<L> {
public:
    using Data = typename L::Data;

    virtual void initializeCallbackData(const TouchSet& /*touches*/) {}

    void touchesBegan(const TouchSet& began) override {
        if (began.empty()) {
            return;
        }
        GestureRecognizer<L>::touchesBegan(began);
        if (firstFingerDown && !secondFingerDown) {
            secondFinger = *began.begin();
            secondFingerDown = true;
            resyncStart = true;
        } else if (secondFingerDown && !firstFingerDown) {
            firstFinger = *began.begin();
            firstFingerDown = true;
            resyncStart = true;
        } else if (!firstFingerDown && !secondFingerDown) {
            firstFinger = *began.begin();
            firstFingerDown = true;
            if (began.size() < 2) {
                return;
            }
            secondFinger = *std::next(began.begin());
            secondFingerDown = true;
        }
        data = Data();
        initializeCallbackData(began);
        this->notify(&L::onBegin, data);
    }

    void touchesMoved(const TouchSet& current) override {
        if (!firstFingerDown || !secondFingerDown) {
            return;
        }
        const TouchEvent* first = this->find(current, firstFinger.id);
        const TouchEvent* second = this->find(current, secondFinger.id);
        if (first == nullptr || second == nullptr) {
            return;
        }
        if (resyncStart) {
            firstFinger = *first;
            secondFinger = *second;
            startsResynchronised();
            resyncStart = false;
        }
        computeData(*first, *second);
        this->notify(&L::onChange, data);
    }

    void touchesEnded(const TouchSet& ended) override {
        GestureRecognizer<L>::touchesEnded(ended);
        bool handled = !firstFingerDown;
        if (firstFingerDown && this->find(ended, firstFinger.id) != nullptr) {
            if (secondFingerDown) {
                this->notify(&L::onEnd, data);
            }
            firstFingerDown = false;
            handled = true;
        }
        if (secondFingerDown && this->find(ended, secondFinger.id) != nullptr) {
            if (!handled) {
                this->notify(&L::onEnd, data);
            }
            secondFingerDown = false;
        }
    }

    bool isFirstFingerDown() const { return firstFingerDown; }
    bool isSecondFingerDown() const { return secondFingerDown; }
    const TouchEvent& getFirstFinger() const { return firstFinger; }
    const TouchEvent& getSecondFinger() const { return secondFinger; }
    const Data& getData() const { return data; }

protected:
    // The recogniser's own value from the current positions of the two tracked fingers.
    virtual void computeData(const TouchEvent& first, const TouchEvent& second) = 0;
    // The start positions were just taken anew.
    virtual void startsResynchronised() {}

    bool resyncStart = false;
    bool firstFingerDown = false;
    TouchEvent firstFinger;
    bool secondFingerDown = false;
    TouchEvent secondFinger;
    Data data;
};

// One finger: begins with the first finger down, ends when that finger lifts; other fingers
// may come and go meanwhile.
class DragGestureRecognizer : public GestureRecognizer1Fingers<GestureListener<DragGestureData>> {
public:
    void touchesBegan(const TouchSet& began) override;
    void touchesMoved(const TouchSet& current) override;
    void touchesEnded(const TouchSet& ended) override;

    bool isActive() const { return active; }
    const TouchEvent& getStartTouch() const { return startTouch; }

private:
    bool active = false;
    TouchEvent startTouch;
    DragGestureData data;
};

class PanGestureRecognizer : public GestureRecognizer2Fingers<GestureListener<PanGestureData>> {
public:
    // Midpoint of the two touches minus the start midpoint of the tracked fingers.
    void calculateDistanceOfLineMidpoints(const TouchEvent& first, const TouchEvent& second,
                                          float& dx, float& dy) const;

protected:
    void computeData(const TouchEvent& first, const TouchEvent& second) override;
};

class RotationGestureRecognizer
    : public GestureRecognizer2Fingers<GestureListener<RotationGestureData>> {
public:
    void initializeCallbackData(const TouchSet& touches) override;
    // The rotation of the line from `first` to `second` since the start, in degrees; clockwise
    // on the screen is positive.
    float calculateAngle(const TouchEvent& first, const TouchEvent& second) const;

protected:
    void computeData(const TouchEvent& first, const TouchEvent& second) override;
};

class ScaleGestureRecognizer
    : public GestureRecognizer2Fingers<GestureListener<ScaleGestureData>> {
public:
    void touchesBegan(const TouchSet& began) override;
    static float calculateDistance(const TouchEvent& a, const TouchEvent& b);
    float getStartDistance() const { return startDistance; }

protected:
    void computeData(const TouchEvent& first, const TouchEvent& second) override;
    void startsResynchronised() override;

private:
    float startDistance = 0.0f;
};

}  // namespace norvaso::sdk_core
