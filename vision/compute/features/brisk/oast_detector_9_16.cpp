#include "vision/compute/features/brisk/oast_detector_9_16.h"

OastDetector9_16::OastDetector9_16(int width, int height) : AstRingDetector(width, height) {}

OastDetector9_16::~OastDetector9_16() = default;
