#include "vision/objecttracking/obj_line_reader.h"

namespace ostrel {

bool ObjLineReader::physical(std::string& line) {
    if (!std::getline(in_, line)) return false;
    const std::size_t carriageReturn = line.find('\r');
    if (carriageReturn != std::string::npos) line.erase(carriageReturn);
    return true;
}

bool ObjLineReader::next(std::string& line) {
    if (!physical(line)) return false;
    std::string following;
    while (!line.empty() && line.back() == '\\') {
        line.pop_back();
        if (!physical(following)) break;
        if (!following.empty()) {
            line += ' ';
            line += following;
        }
    }
    return true;
}

}  // namespace ostrel
