#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace norvaso::media {

inline constexpr const char* AVAudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";
inline constexpr const char* AVAudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline constexpr const char* AVAudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";

// The process's audio session. Sound always goes to the players' sinks here, so a category only
// is recorded: what it is now, and every request in order.
//
// Threads: any.
class AudioSession {
  public:
    static AudioSession& sharedInstance();

    // False with `error` set for an empty category; the category is kept then.
    bool setCategory(const std::string& category, std::string* error = nullptr);
    std::string category() const;
    std::vector<std::string> categoryRequests() const;

  private:
    mutable std::mutex mutex_;
    std::string category_ = AVAudioSessionCategorySoloAmbient;
    std::vector<std::string> requests_;
};

}  // namespace norvaso::media
