#include "engine3d/testing/fake_clock.h"

#include "engine3d/core/game/platform.h"

namespace gameplay::testkit {

namespace {
double fakeNow = 0.0;
double readFakeClock() {
    return fakeNow;
}
}  // namespace

FakeClock::FakeClock(double startMilliseconds) {
    fakeNow = startMilliseconds;
    setClockSource(readFakeClock);
}

FakeClock::~FakeClock() {
    setClockSource(nullptr);
}

void FakeClock::set(double milliseconds) {
    fakeNow = milliseconds;
}
void FakeClock::advance(double milliseconds) {
    fakeNow += milliseconds;
}
double FakeClock::now() const {
    return fakeNow;
}

}  // namespace gameplay::testkit
