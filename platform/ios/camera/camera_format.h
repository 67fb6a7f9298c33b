#pragma once

#include "sdk/foundation/value_types.h"

namespace norvaso::apple {

// One capture format of a camera: its picture size and its highest frame rate.
class CameraFormat {
  public:
    virtual ~CameraFormat() = default;
    virtual bool operator==(const CameraFormat& other) const = 0;
    virtual bool operator<(const CameraFormat& other) const = 0;
    virtual bool operator<=(const CameraFormat& other) const = 0;
    virtual bool operator>(const CameraFormat& other) const = 0;
    virtual sdk::Size<int> getResolution() const = 0;
    virtual int getFrameRate() const = 0;
    virtual void diminishTargetFrameRate(int frameRate) = 0;
};

// The comparisons look at the size first and at the frame rate only between equal sizes. A
// wider format is greater, else a taller one, so between 1920x1080 and 1280x1440 each is greater
// than the other: these operators are no ordering to sort by (see CameraFormatDescending).
class CameraFormatInternal : public CameraFormat {
  public:
    CameraFormatInternal(sdk::Size<int> resolution, int frameRate)
        : resolution_(resolution), frameRate_(frameRate) {}

    bool operator==(const CameraFormat& other) const override;
    bool operator<(const CameraFormat& other) const override;
    bool operator<=(const CameraFormat& other) const override;
    bool operator>(const CameraFormat& other) const override;
    sdk::Size<int> getResolution() const override { return resolution_; }
    int getFrameRate() const override { return frameRate_; }
    void diminishTargetFrameRate(int frameRate) override { frameRate_ = frameRate; }

  private:
    sdk::Size<int> resolution_;
    int frameRate_;
};

// A strict weak order for sorting formats greatest first: width, then height, then frame rate,
// each descending. It agrees with operator> wherever that one is consistent.
struct CameraFormatDescending {
    bool operator()(const CameraFormat* a, const CameraFormat* b) const;
};

}  // namespace norvaso::apple
