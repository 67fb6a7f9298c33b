#pragma once

#include <json/json.h>

namespace norvaso::app {

// What the run's event log may keep of a value it records. Members that carry credentials
// ("clientToken", "token", "authorization", "password", in any case) are written as "***", and
// request headers ("headers") are never kept: a world page passes cloud recognition tokens and
// server answers through the bridge, and the log is a file a person reads and shares.
// Objects and arrays are walked to any depth; a text that is itself a JSON object or array (a
// bridge request arrives as one) is masked inside and written back compactly when anything in it
// was masked.
Json::Value maskSecretMembers(const Json::Value& value);

}  // namespace norvaso::app
