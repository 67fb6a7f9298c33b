#pragma once

#include <clocale>
#include <locale>
#include <string>

namespace norvaso::testing {

// The process's global locale (C++ and, for a named locale, the C library's) is `name` while
// this lives, as in an application that calls std::locale::global; the previous C++ locale and
// the classic C locale afterwards. Throws std::runtime_error when the locale is not installed
// (package locales-all).
class GlobalLocale {
public:
    explicit GlobalLocale(const std::string& name) : previous_(std::locale::global(std::locale(name))) {}
    ~GlobalLocale() {
        std::locale::global(previous_);
        std::setlocale(LC_ALL, "C");
    }
    GlobalLocale(const GlobalLocale&) = delete;
    GlobalLocale& operator=(const GlobalLocale&) = delete;

private:
    std::locale previous_;
};

}  // namespace norvaso::testing
