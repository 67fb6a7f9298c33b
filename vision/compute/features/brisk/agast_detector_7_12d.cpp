#include "vision/compute/features/brisk/agast_detector_7_12d.h"

AgastDetector7_12d::AgastDetector7_12d(int width, int height) : AstRingDetector(width, height) {}

AgastDetector7_12d::~AgastDetector7_12d() = default;
