#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/shims/motion/motion.h"

// The recorded device motion a headless run plays into the device's motion sensors (`--motion`),
// beside the recorded camera. The file is the motion stand-in's text form: one sample a line
// (time, the attitude's 3x3 rotation row by row, magnetic accuracy, heading, acceleration) or a
// sensor error ("error, time, code").
//
// A sensor that starts reads the recording from its first row, as a capture session reads the
// clip from its first frame. In lock-step the host hands the rows out by the recording's own
// times against the run's ticks, so two runs see the same samples at the same frames; in real
// time the stand-in plays them at the recorded rate.
class NVHostMotionReplay {
  public:
    // Reads and checks a recording; none, with the file (and the line, where one is at fault)
    // named in `problem`, for a missing or unreadable file, a line that is not a sample or an
    // error, a non-finite number, times that run back, too many rows, an attitude that is not a
    // rotation, or a file without samples.
    static std::optional<NVHostMotionReplay> load(const std::string& path, std::string* problem);
    static std::optional<NVHostMotionReplay> parse(const std::string& text, std::string* problem);

    // Makes this the process's recording: rows handed out by advanceTo (lock-step) or by the
    // stand-in at the recorded rate.
    void install(bool lockstep) const;
    // No recording any more; sensors that still run keep what they hold.
    static void uninstall();

    // Lock-step: hands the running sensors every row recorded up to `seconds` after the moment
    // a sensor first took a row (the recording's clock starts there). Before any sensor runs,
    // nothing is handed out.
    void advanceTo(double seconds);

    std::size_t rowCount() const { return replay_->rows.size(); }
    // Rows handed out so far in lock-step.
    std::size_t handedOut() const { return handed_; }

  private:
    explicit NVHostMotionReplay(std::shared_ptr<const norvaso::motion::MotionReplay> replay)
        : replay_(std::move(replay)) {}
    static std::optional<NVHostMotionReplay> checked(norvaso::motion::MotionReplay replay, std::string* problem);

    std::shared_ptr<const norvaso::motion::MotionReplay> replay_;
    std::size_t handed_ = 0;
    std::optional<double> startedAt_;  // the run's time at the first row taken
};
