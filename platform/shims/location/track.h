#pragma once

#include <string>
#include <vector>

#include "platform/shims/location/location.h"
#include "sdk/foundation/error.h"

namespace norvaso::location {

// Tracks that replay as location fixes. Both readers take untrusted text: a malformed track
// gives an error naming its line (code 1, domain "com.norvaso.location.track") and no fix.
//
// GPX: every trkpt, rtept and wpt with "lat" and "lon" attributes, in document order; an "ele"
// child gives the altitude. CSV: one fix a line, "latitude,longitude[,altitude[,accuracy]]";
// blank lines, lines starting with '#' and a first line of column names are skipped.
sdk::CallValue<std::vector<CLLocation>> readGpxTrack(const std::string& text);
sdk::CallValue<std::vector<CLLocation>> readCsvTrack(const std::string& text);
// By the file's extension (".gpx" or ".csv"); files only, read whole.
sdk::CallValue<std::vector<CLLocation>> readTrackFile(const std::string& path);

// Delivers the fixes one batch each, in order (see CLLocationManager::deliver).
void replayTrack(const std::vector<CLLocation>& fixes);

}  // namespace norvaso::location
