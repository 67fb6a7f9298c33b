#pragma once

namespace norvaso::uikit {

// A platform colour: red, green, blue and alpha from 0 to 1, alpha not premultiplied.
struct UIColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    friend bool operator==(const UIColor&, const UIColor&) = default;
};

}  // namespace norvaso::uikit
