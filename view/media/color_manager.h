#pragma once

#include <string>

#include "platform/shims/uikit/color.h"

namespace norvaso::view {

// Colour texts of the scene engine (background colours of HTML drawables) as platform colours.
//
// Exactly two forms are read: RRGGBBAA and #RRGGBBAA, eight hexadecimal digits in any case,
// with optional white space around them. Every other text is opaque white, and so is a text of
// the right length with a pair that does not start with a hexadecimal digit (after blanks),
// where no value could be read. A pair is read as far as its leading digits go ("F" of "FZ").
//
// Threads: any (a pure function).
class NVColorManager {
  public:
    static uikit::UIColor colorWithHexString(const std::string& text);
};

}  // namespace norvaso::view
