#pragma once

#include <json/json.h>

#include <cstddef>
#include <string>

namespace norvaso::app {

// What the run's event log may keep of a value it records. Members that carry credentials
// ("clientToken", "token", "authorization", "password", in any case) are written as "***", and
// request headers ("headers") are never kept: a world page passes cloud recognition tokens and
// server answers through the bridge, and the log is a file a person reads and shares.
// Objects and arrays are walked to any depth; a text that is itself a JSON object or array (a
// bridge request arrives as one) is masked inside and written back compactly when anything in it
// was masked.
Json::Value maskSecretMembers(const Json::Value& value);

// What the log keeps of a request text the bridge hands to the scene engine: an array with one
// entry per request, a batch's in their order. An entry holds the request's method key
// ("method", its "is"; "" when that is no text), its "objectId" when it has one, and its other
// members ("args", without the transport's "callType") masked as above. Texts in the arguments
// longer than kBridgeSummaryTextLimit bytes are cut at a character boundary and end in "...", and
// a batch is summarised up to kBridgeSummaryRequestLimit requests (then {"omitted": count}): a
// world's large data must not flood the log. A text that is no JSON object or array, or an element
// of a batch that is no object, gives {"unreadable": its length in bytes, or true}.
inline constexpr std::size_t kBridgeSummaryTextLimit = 160;
inline constexpr Json::ArrayIndex kBridgeSummaryRequestLimit = 256;
Json::Value summarizeBridgeRequests(const std::string& text);

// What the log keeps of any line it writes (a platform call with a world's text, an object a
// world sent to the application, a console line): the line masked as above and bounded, since a
// world's texts reach every one of them. Texts longer than kLogTextLimit bytes are cut to that
// many at a character boundary and end in "..."; an object or array keeps its first kLogEntryLimit entries
// and then tells how many it left out ("...": count for an object, {"omitted": count} last in an
// array); a line keeps at most kLogValueLimit values and kLogTextBudget bytes of text in all (and
// as many of member names), and what comes after them is left out the same way. A text that is itself a JSON object or array
// is masked inside before it is cut, unless it is longer than kLogParseLimit bytes: then it is
// written as "***" (unread, it could hold anything).
inline constexpr std::size_t kLogTextLimit = 1024;
inline constexpr Json::ArrayIndex kLogEntryLimit = 256;
inline constexpr std::size_t kLogValueLimit = 4096;
inline constexpr std::size_t kLogTextBudget = 64 * 1024;
inline constexpr std::size_t kLogParseLimit = 256 * 1024;
Json::Value boundedLogValue(const Json::Value& value);

}  // namespace norvaso::app
