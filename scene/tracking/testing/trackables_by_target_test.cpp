#include "scene/tracking/trackables_by_target.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvaso::sdk_core {
namespace {

struct NamedTrackable {
    std::string name;
};
struct Target {};

// A target reported under one name and then, at the same address and with the list unchanged,
// under another (a target freed and a new one made in its place): the second report must find
// the trackables of its own name, never the first name's; the same name again reuses the entry
// without asking the trackables.
TEST(TrackablesByTarget, ANameChangeAtTheSameAddressFindsTheNewNamesTrackables) {
    struct Case {
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"box 0", "box 1"},                      // the last byte
        {"box 0", "box 00"},                     // one byte longer
        {"", "a"},                               // from empty
        {"ab", "ac"},                            // shorter than a word
        {"cup 12", "cXp 12"},                    // within the first of two overlapping halves
        {"conveyor belt A", "conveyor belt B"},  // past the first eight bytes
        {"Xonveyor belt A", "conveyor belt A"},  // within the first eight of a long name
        {"12345678", "12345679"},                // exactly eight bytes
        {"1234567812345678", "1234567812345670"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " -> " + c.second);
        NamedTrackable first{c.first}, second{c.second}, other{"other"};
        const std::vector<NamedTrackable*> registered = {&other, &first, &second};
        TrackablesByTarget<NamedTrackable, Target> byTarget;
        const Target target;
        int asked = 0;
        const auto concerns = [&asked](const NamedTrackable& t, const std::string& name) {
            ++asked;
            return t.name == name;
        };
        EXPECT_EQ(byTarget.find(target, c.first, registered, 1, concerns), std::vector<NamedTrackable*>{&first});
        EXPECT_EQ(byTarget.find(target, c.second, registered, 1, concerns), std::vector<NamedTrackable*>{&second});
        asked = 0;
        EXPECT_EQ(byTarget.find(target, c.second, registered, 1, concerns), std::vector<NamedTrackable*>{&second});
        EXPECT_EQ(asked, 0) << "the same name again asks nobody";
    }
}

}  // namespace
}  // namespace norvaso::sdk_core
