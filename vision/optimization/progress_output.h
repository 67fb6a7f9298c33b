#pragma once

// Progress lines of the minimisers on standard output. Each line is written in the stream's
// default formatting and the caller's formatting (flags, precision, fill) is put back
// afterwards, so a verbose minimisation never changes how the rest of the program prints.

#include <ios>
#include <iostream>

namespace ostrel {

class DefaultStreamFormat {
public:
    explicit DefaultStreamFormat(std::ostream& stream)
        : stream_(stream), flags_(stream.flags()), precision_(stream.precision()),
          fill_(stream.fill()) {
        stream_.flags(std::ios_base::dec | std::ios_base::skipws);
        stream_.precision(6);
        stream_.fill(' ');
    }
    ~DefaultStreamFormat() {
        stream_.flags(flags_);
        stream_.precision(precision_);
        stream_.fill(fill_);
    }
    DefaultStreamFormat(const DefaultStreamFormat&) = delete;
    DefaultStreamFormat& operator=(const DefaultStreamFormat&) = delete;

private:
    std::ostream& stream_;
    std::ios_base::fmtflags flags_;
    std::streamsize precision_;
    char fill_;
};

// One message line: the pieces in order, a line end and a flush.
template <typename... Pieces>
void progressMessage(const Pieces&... pieces) {
    DefaultStreamFormat format(std::cout);
    (std::cout << ... << pieces) << std::endl;
}

}  // namespace ostrel
