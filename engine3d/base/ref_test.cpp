#include <gtest/gtest.h>

#include "engine3d/base/ref.h"

namespace gameplay {
namespace {

// Counts its own destruction, so a missing or a second delete shows (the second under ASan).
class Counted : public Ref {
public:
    explicit Counted(int* deletions) : _deletions(deletions) {}
    Counted(const Counted&) = default;
    ~Counted() override { ++*_deletions; }

private:
    int* _deletions;
};

TEST(RefTest, TheLastReleaseDeletes) {
    int deletions = 0;
    Counted* object = new Counted(&deletions);
    EXPECT_EQ(object->getRefCount(), 1u);
    object->release();
    EXPECT_EQ(deletions, 1);

    Counted* shared = new Counted(&deletions);
    shared->addRef();
    EXPECT_EQ(shared->getRefCount(), 2u);
    shared->release();
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(shared->getRefCount(), 1u);
    shared->release();
    EXPECT_EQ(deletions, 2);
}

TEST(RefTest, CopiesStartAtOneAndAssignmentKeepsTheCount) {
    int deletions = 0;
    Counted* original = new Counted(&deletions);
    original->addRef();
    original->addRef();
    Counted* copy = new Counted(*original);
    EXPECT_EQ(copy->getRefCount(), 1u);
    *copy = *original;
    EXPECT_EQ(copy->getRefCount(), 1u);
    EXPECT_EQ(original->getRefCount(), 3u);
    copy->release();
    EXPECT_EQ(deletions, 1);
    for (int i = 0; i < 3; ++i) original->release();
    EXPECT_EQ(deletions, 2);
}

}  // namespace
}  // namespace gameplay
