// The pictures of the relocaliser's finds, kept for the trackers that start from them.
#include "vision/slam/localization/found_pictures.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace ostrel::localization {
namespace {

struct Kept {
    const Map* map = nullptr;  // compared, never dereferenced
    TooN::SE3<float> pose;
    Image<unsigned char> picture;
};

bool samePose(const TooN::SE3<float>& a, const TooN::SE3<float>& b) {
    const TooN::Matrix<3, 3, float>& ra = a.get_rotation().get_matrix();
    const TooN::Matrix<3, 3, float>& rb = b.get_rotation().get_matrix();
    for (int r = 0; r < 3; ++r) {
        if (a.get_translation()[r] != b.get_translation()[r]) return false;
        for (int c = 0; c < 3; ++c)
            if (ra(r, c) != rb(r, c)) return false;
    }
    return true;
}

struct Store {
    std::mutex mutex;
    std::deque<Kept> finds;  // newest first
};

// Never destroyed: a pool worker may still keep a find while the process ends.
Store& store() {
    static Store* const instance = new Store;
    return *instance;
}

}  // namespace

void keepFoundPicture(const Map& map, const TooN::SE3<float>& pose, const BaseLayer<unsigned char>& level0) {
    Kept kept;
    kept.map = &map;
    kept.pose = pose;
    const bool usable = level0.data != nullptr && level0.width > 0 && level0.height > 0 && level0.channels == 1;
    if (usable) kept.picture.resize(level0.width, level0.height, level0.data, level0.stride, FrameColorSpaceGreyscale);
    Store& s = store();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.finds.erase(std::remove_if(s.finds.begin(), s.finds.end(), [&map](const Kept& k) { return k.map == &map; }),
                  s.finds.end());
    if (!usable) return;
    s.finds.push_front(std::move(kept));
    while (s.finds.size() > static_cast<std::size_t>(kKeptFoundPictures)) s.finds.pop_back();
}

std::optional<FoundPicture> takeFoundPicture(const Map& map, const TooN::SE3<float>& pose) {
    Store& s = store();
    const std::lock_guard<std::mutex> lock(s.mutex);
    const auto it =
        std::find_if(s.finds.begin(), s.finds.end(), [&](const Kept& k) { return k.map == &map && samePose(k.pose, pose); });
    if (it == s.finds.end()) return std::nullopt;
    FoundPicture found{std::move(it->picture)};
    s.finds.erase(it);
    return found;
}

void forgetFoundPictures() {
    Store& s = store();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.finds.clear();
}

}  // namespace ostrel::localization
