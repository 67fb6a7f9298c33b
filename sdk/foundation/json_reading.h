#pragma once

#include <string>

#include <json/reader.h>
#include <json/value.h>

namespace norvaso::common_code {

// Parses a JSON text with jsoncpp's reader set up by `settings`, reading numbers the same in
// every process locale.
//
// jsoncpp reads a number with a fraction through a standard stream made with the process's
// global C++ locale, so after std::locale::global of a German locale "1.5" no longer parses
// (its "." is taken for a thousands separator). Switching the global locale back around the
// parse would race with every other thread, so the text handed to the reader writes each such
// number without its point instead: the same decimal value, hence the same double.
//
// False for text that does not parse, also text nested deeper than the reader's stack limit
// (where jsoncpp throws); `root` is then unspecified.
bool parseJsonIgnoringLocale(const Json::CharReaderBuilder& settings, const std::string& text,
                             Json::Value& root);
// The same with a reader made once from the settings, for callers that parse many texts (one
// thread at a time per reader).
bool parseJsonIgnoringLocale(Json::CharReader& reader, const std::string& text, Json::Value& root);

// The text with every number that has a fraction ("-12.50e3") written as its digits without
// the point and a corrected exponent ("-1250e1"); strings and comments are copied unchanged,
// and so is everything that is not such a number.
std::string withNumbersWithoutPoint(const std::string& text);

}  // namespace norvaso::common_code
