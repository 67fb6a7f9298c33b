#include "vision/recognition/runtime/target_naming.h"

namespace ostrel {

std::string targetNameFromPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

TrainingSize trainingSize(int width, int height, bool highEfficiency) {
    // 64-bit products: a decodable image is far wider than 32-bit products of its side and the
    // base allow; the quotients are those of the 32-bit rule wherever it does not overflow.
    const std::int64_t base = highEfficiency ? 640 : 320;
    const std::int64_t w = width, h = height;
    if (h > w) {
        if (static_cast<float>(height) / static_cast<float>(width) > 2.0f) return {400, h * 400 / w};
        return {w * base / h, base};
    }
    if (static_cast<float>(width) / static_cast<float>(height) > 2.0f) return {w * 400 / h, 400};
    return {base, base * h / w};
}

}  // namespace ostrel
