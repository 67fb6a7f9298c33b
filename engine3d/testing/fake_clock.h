#pragma once

namespace gameplay::testkit {

// Replaces the engine clock while it lives: the engine reads the time the test sets, in
// milliseconds. One at a time; the monotonic clock comes back at the end.
class FakeClock {
  public:
    explicit FakeClock(double startMilliseconds = 0.0);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void set(double milliseconds);
    void advance(double milliseconds);
    double now() const;
};

}  // namespace gameplay::testkit
