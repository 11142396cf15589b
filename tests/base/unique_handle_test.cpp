// The owner template on a fake handle kind whose release calls are recorded.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/unique_handle.h"

namespace eq {
namespace {

using resources::Kind;

// Handles are ints, 0 is none; releasing 13 is refused by the "system".
struct FakeTraits {
  using Handle = int;
  static constexpr Handle kInvalid = 0;
  static bool Release(Handle handle) {
    released.push_back(handle);
    return handle != 13;
  }
  static constexpr Kind kKind = Kind::ComObject;
  static inline std::vector<int> released;
};
using Fake = UniqueHandle<FakeTraits>;

class UniqueHandleTest : public ::testing::Test {
 protected:
  void SetUp() override { FakeTraits::released.clear(); }
  long Live() const { return resources::Live(Kind::ComObject) - live_; }
  long Refused() const { return resources::FailedReleases() - refused_; }

 private:
  long live_ = resources::Live(Kind::ComObject);
  long refused_ = resources::FailedReleases();
};

TEST_F(UniqueHandleTest, ReleasesOnceWhenItGoes) {
  {
    const Fake owner(7);
    EXPECT_TRUE(owner);
    EXPECT_EQ(owner.get(), 7);
    EXPECT_EQ(Live(), 1);
  }
  EXPECT_EQ(FakeTraits::released, std::vector<int>{7});
  EXPECT_EQ(Live(), 0);
  EXPECT_EQ(Refused(), 0);
}

TEST_F(UniqueHandleTest, TheInvalidValueIsNeitherCountedNorReleased) {
  { const Fake owner(0); EXPECT_FALSE(owner); }
  { const Fake owner; }
  EXPECT_TRUE(FakeTraits::released.empty());
  EXPECT_EQ(Live(), 0);
}

TEST_F(UniqueHandleTest, MovingHandsTheHandleOnAndAssignmentReleasesTheOldOne) {
  Fake first(7);
  Fake second(std::move(first));
  EXPECT_FALSE(first);
  EXPECT_EQ(second.get(), 7);
  Fake third(8);
  third = std::move(second);
  EXPECT_EQ(FakeTraits::released, std::vector<int>{8});
  EXPECT_EQ(third.get(), 7);
  EXPECT_EQ(Live(), 1);
  third.reset();
  EXPECT_EQ(FakeTraits::released, (std::vector<int>{8, 7}));
  EXPECT_EQ(Live(), 0);
}

TEST_F(UniqueHandleTest, ARefusedReleaseIsCounted) {
  { const Fake owner(13); }
  EXPECT_EQ(Live(), 0);
  EXPECT_EQ(Refused(), 1);
}

// Handed to another owner: no longer ours to count or release.
TEST_F(UniqueHandleTest, ReleaseGivesTheHandleUpUnreleased) {
  Fake owner(7);
  EXPECT_EQ(owner.release(), 7);
  EXPECT_FALSE(owner);
  EXPECT_EQ(Live(), 0);
  EXPECT_TRUE(FakeTraits::released.empty());
}

// Left open for good: still live in the counts.
TEST_F(UniqueHandleTest, AnAbandonedHandleStaysLive) {
  {
    Fake owner(7);
    owner.Abandon();
    EXPECT_FALSE(owner);
  }
  EXPECT_EQ(Live(), 1);
  EXPECT_TRUE(FakeTraits::released.empty());
  resources::HandedOver(Kind::ComObject);  // what the fake process end would do
}

// A call that writes its new handle through a pointer: counted when the call is over, and
// what the owner held before goes first.
TEST_F(UniqueHandleTest, AnOutParameterIsCountedOnceTheCallIsOver) {
  auto create = [](int* slot) {
    *slot = 9;
    return true;
  };
  Fake owner(7);
  EXPECT_TRUE(create(owner.out()));
  EXPECT_EQ(FakeTraits::released, std::vector<int>{7});
  EXPECT_EQ(owner.get(), 9);
  EXPECT_EQ(Live(), 1);
  auto fail = [](int*) { return false; };
  EXPECT_FALSE(fail(owner.out()));
  EXPECT_FALSE(owner);
  EXPECT_EQ(Live(), 0);
}

// Heap memory, say: a traits type without a kind.
struct UncountedTraits : NullHandleTraits<int*> {
  static bool Release(int* memory) {
    delete memory;
    return true;
  }
};

long AllLive() {
  long sum = 0;
  for (std::size_t i = 0; i < resources::kKindCount; ++i) sum += resources::Live(static_cast<Kind>(i));
  return sum;
}

TEST(UniqueHandle, WithoutAKindNothingIsCounted) {
  const long before = AllLive();
  {
    UniqueHandle<UncountedTraits> owner(new int(1));
    EXPECT_EQ(AllLive(), before);
  }
  EXPECT_EQ(AllLive(), before);
}

}  // namespace
}  // namespace eq
