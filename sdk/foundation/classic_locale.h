#pragma once

#include <clocale>
#include <locale.h>

namespace norvaso::common_code {

// While it lives, the C library formats and parses numbers on the constructing thread with the
// classic "C" locale ("." as decimal point, no grouping), whatever the process-wide locale is.
// Only the constructing thread is affected, so guards on several threads never undo each
// other; nested guards on one thread must end in reverse order, on that thread. C++ streams
// take their locale from the stream itself: imbue std::locale::classic() on those that write
// or read numbers.
class SetClassicLocale {
public:
    SetClassicLocale();
    ~SetClassicLocale();
    SetClassicLocale(const SetClassicLocale&) = delete;
    SetClassicLocale& operator=(const SetClassicLocale&) = delete;

private:
    locale_t previous_;
};

}  // namespace norvaso::common_code
