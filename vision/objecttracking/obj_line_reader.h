#pragma once

#include <istream>
#include <string>

namespace ostrel {

// The logical lines of an OBJ or MTL text: each physical line is cut at its first carriage
// return, and a line ending in a backslash is joined with the next one (with one space between,
// unless the next one is empty; at the end of the text only the backslash goes).
class ObjLineReader {
  public:
    explicit ObjLineReader(std::istream& in) : in_(in) {}
    // false at the end of the text.
    bool next(std::string& line);

  private:
    bool physical(std::string& line);
    std::istream& in_;
};

}  // namespace ostrel
