#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace norvaso::uikit {

// Shows the alerts the system puts up for the user (a title, a message, buttons and an optional
// text field). Headless, nobody taps: each alert is recorded and answered by a policy, or held
// until answered by hand.
//
// Threads: any; answers run on the calling thread, outside the presenter's lock.
class AlertPresenter {
  public:
    enum class Style { Default, Cancel, Destructive };
    struct Button {
        std::string title;
        Style style = Style::Default;
    };
    struct Alert {
        std::string title;
        std::string message;
        std::vector<Button> buttons;
        bool hasTextField = false;
        std::string textFieldPlaceholder;
    };
    // The button taken and the text field's text.
    using Answer = std::function<void(std::size_t button, const std::string& text)>;

    enum class Policy {
        Hold,     // kept until answerHeld()
        First,    // the first button
        Cancel,   // the cancel-style button, else the last one
        Button,   // the button of the policy's index (held when the alert has no such button)
    };

    static AlertPresenter& shared();

    // Records the alert and answers it now by policy, or holds it. An alert without buttons is
    // recorded and never answered (the user could not close it).
    void present(Alert alert, Answer answer);
    void setPolicy(Policy policy, std::size_t button = 0, std::string text = {});
    // Answers the oldest held alert; false when none is held or the button does not exist.
    bool answerHeld(std::size_t button, const std::string& text = {});
    std::size_t heldCount() const;
    std::vector<Alert> shown() const;
    // Forgets the record and the held alerts, and returns to the policy First.
    void reset();

  private:
    std::optional<std::size_t> choose(const Alert& alert) const;
    mutable std::mutex mutex_;
    Policy policy_ = Policy::First;
    std::size_t button_ = 0;
    std::string text_;
    std::vector<Alert> shown_;
    struct Held {
        std::size_t buttons;
        Answer answer;
    };
    std::vector<Held> held_;
};

}  // namespace norvaso::uikit
