#include "vision/compute/features/brisk/agast_detector_7_12s.h"

AgastDetector7_12s::AgastDetector7_12s(int width, int height) : AstRingDetector(width, height) {}

AgastDetector7_12s::~AgastDetector7_12s() = default;
