#include "vision/config/image_recognition_configuration.h"

namespace ostrel {

OSTREL_DEFINE_CONFIGURATION(ImageRecognitionConfiguration, OSTREL_IMAGE_RECOGNITION_CONFIGURATION_KEYS);

ImageRecognitionConfiguration::ImageRecognitionConfiguration() noexcept {
    OSTREL_CONFIGURATION_COPY_CURRENT(ImageRecognitionConfiguration, OSTREL_IMAGE_RECOGNITION_CONFIGURATION_KEYS)
}

}  // namespace ostrel
