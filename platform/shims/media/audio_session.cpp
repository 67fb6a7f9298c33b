#include "platform/shims/media/audio_session.h"

namespace norvaso::media {

AudioSession& AudioSession::sharedInstance() {
    static AudioSession session;
    return session;
}

bool AudioSession::setCategory(const std::string& category, std::string* error) {
    std::lock_guard lock(mutex_);
    requests_.push_back(category);
    if (category.empty()) {
        if (error) *error = "The audio session category is empty.";
        return false;
    }
    category_ = category;
    return true;
}

std::string AudioSession::category() const {
    std::lock_guard lock(mutex_);
    return category_;
}

std::vector<std::string> AudioSession::categoryRequests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace norvaso::media
