// The single-producer/single-consumer ring that carries engine events.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "core/event_ring.h"

namespace quorvel {
namespace {

// Each item is round * 10 + i, so round 2 carries 21, 22, 23, and an item left over from an
// earlier round would show up as a wrong value when popped.
TEST(SpscRing, KeepsOrderAndRefusesWhenFull) {
    SpscRing<int> ring(3);
    int v = 0;
    EXPECT_FALSE(ring.try_pop(v));
    for (int round = 0; round < 5; ++round) {  // wraps around several times
        for (int i = 1; i <= 3; ++i) {
            int item = round * 10 + i;
            ASSERT_TRUE(ring.try_push(item));
        }
        int extra = 99;
        EXPECT_FALSE(ring.try_push(extra));
        EXPECT_EQ(extra, 99);  // a refused item is left to the caller
        for (int i = 1; i <= 3; ++i) {
            ASSERT_TRUE(ring.try_pop(v));
            EXPECT_EQ(v, round * 10 + i);
        }
        EXPECT_TRUE(ring.empty());
    }
}

TEST(SpscRing, ReleasesWhatItCarriedOnTheConsumerSide) {
    SpscRing<std::shared_ptr<int>> ring(2);
    auto item = std::make_shared<int>(7);
    std::weak_ptr<int> watch = item;
    ASSERT_TRUE(ring.try_push(item));
    // A successful push moves the pointer out of the caller's variable. From here the ring holds
    // the only reference, which the expiry check below depends on.
    EXPECT_EQ(item, nullptr);
    std::shared_ptr<int> out;
    ASSERT_TRUE(ring.try_pop(out));
    EXPECT_EQ(*out, 7);
    out.reset();
    EXPECT_TRUE(watch.expired());  // the slot kept no second reference
}

// The ring is far smaller than the count, so both threads spin whenever it is full or empty. The
// producer advances only after an accepted push and retries the same number otherwise, so a lost,
// repeated or reordered item breaks the consumer's count.
TEST(SpscRing, TwoThreadsPassEveryItemInOrder) {
    SpscRing<std::uint64_t> ring(16);
    constexpr std::uint64_t COUNT = 200000;
    std::thread producer([&] {
        for (std::uint64_t i = 1; i <= COUNT;) {
            std::uint64_t item = i;
            if (ring.try_push(item)) ++i;
        }
    });
    std::uint64_t expected = 1;
    std::uint64_t v = 0;
    while (expected <= COUNT) {
        if (ring.try_pop(v)) {
            ASSERT_EQ(v, expected);
            ++expected;
        }
    }
    producer.join();
    // Checked after the join, when no further push can come: an item left here would be a surplus
    // one.
    EXPECT_TRUE(ring.empty());
}

}  // namespace
}  // namespace quorvel
