// The default source of table memory: aligned, and refusing what the machine
// cannot back instead of overcommitting.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/control/memory.h"

TEST(TableMemory, AlignedAndReturned) {
    void* memory = defaultTableAllocator.take(1'000'000);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % 64, 0u);
    lockTableMemory(memory, 1'000'000);
    unlockTableMemory(memory, 1'000'000);
    defaultTableAllocator.give(memory, 1'000'000);
}

TEST(TableMemory, RefusesMoreThanAvailable) {
    u64 available = availableMemoryBytes();
    ASSERT_GT(available, 0u);
    EXPECT_EQ(defaultTableAllocator.take(available + (u64{1} << 30)), nullptr);
    EXPECT_EQ(defaultTableAllocator.take(0), nullptr);
}

// A 32-bit build: a size past the address space whose low 32 bits are small
// is refused rather than mapped at those low bits.
TEST(TableMemory, RefusesWhatTheAddressSpaceCannotHold) {
    if (sizeof(size_t) >= sizeof(u64)) GTEST_SKIP() << "the address space holds every size";
    EXPECT_EQ(defaultTableAllocator.take((u64{1} << 32) + (u64{1} << 20)), nullptr);
}
