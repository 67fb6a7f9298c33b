#pragma once

#include "app/host_options.h"

// Runs the application (or one world) headless as the options say, writing frames, the event
// log, screenshots and the summary below the output folder. Answers the exit status: 0 only
// when the world loaded, every frame was written and no error came; 1 otherwise; 2 when the
// run could not start.
int NVRunHeadlessHost(const NVHostOptions& options);
