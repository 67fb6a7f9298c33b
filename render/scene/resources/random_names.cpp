#include "render/scene/resources/random_names.h"

#include <memory>
#include <mutex>
#include <random>
#include <utility>

namespace norvaso::sdk_render_core {

namespace {

std::mutex openerLock;
RandomDeviceOpener& openerInPlace() {
    static RandomDeviceOpener opener;
    return opener;
}

RandomDraw openUrandom() {
    try {
        auto device = std::make_shared<std::random_device>("/dev/urandom");
        return [device] { return static_cast<std::uint32_t>((*device)()); };
    } catch (const std::exception&) {
        return {};
    }
}

// The device as a uniform random bit generator, for the standard distributions.
struct DeviceBits {
    using result_type = std::uint32_t;
    const RandomDraw* draw;
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 0xFFFFFFFFu; }
    result_type operator()() { return (*draw)(); }
};

}  // namespace

RandomDraw openRandomDevice() {
    RandomDeviceOpener opener;
    {
        std::lock_guard<std::mutex> lock(openerLock);
        opener = openerInPlace();
    }
    if (!opener) {
        return openUrandom();
    }
    try {
        return opener();
    } catch (const std::exception&) {
        return {};
    }
}

void setRandomDeviceOpener(RandomDeviceOpener opener) {
    std::lock_guard<std::mutex> lock(openerLock);
    openerInPlace() = std::move(opener);
}

std::uint32_t uniformFromDevice(const RandomDraw& draw, std::uint32_t lo, std::uint32_t hi) {
    DeviceBits bits{&draw};
    return std::uniform_int_distribution<std::uint32_t>(lo, hi)(bits);
}

std::optional<std::vector<std::uint32_t>> reserveShuffledNames(const std::function<std::uint32_t()>& create,
                                                               const std::function<void(std::uint32_t)>& destroy) {
    const RandomDraw device = openRandomDevice();
    if (!device) {
        return std::nullopt;
    }
    std::mt19937 twister(device());
    const int count = std::uniform_int_distribution<int>(1, 1000)(twister);
    std::vector<std::uint32_t> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::uint32_t name = create();
        if (name == 0) {
            for (std::uint32_t made : names) {
                destroy(made);
            }
            return std::nullopt;
        }
        names.push_back(name);
    }
    for (std::size_t p = 0; p + 1 < names.size(); ++p) {
        const auto offset = uniformFromDevice(device, 0, static_cast<std::uint32_t>(names.size() - 1 - p));
        std::swap(names[p], names[p + offset]);
    }
    return names;
}

}  // namespace norvaso::sdk_render_core
