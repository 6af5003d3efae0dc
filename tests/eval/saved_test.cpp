// The saved-preparation pool: lowest-free claims, a full pool, the release of
// every slot and an exact round trip of everything a slot keeps.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/eval/saved.h"
#include "engine/position/board.h"

namespace {

// Tests the pool of saved preparations on a private board. savePrepared claims the lowest free
// slot in savedPreparations, copies the board's prepared fields into it, and returns null when
// every slot is owned. restorePrepared copies a slot back into the board and frees it, and
// releaseAllPrepared frees every slot. SetUp and TearDown release everything, so no claim carries
// over between tests.
Board poolBoard;

// The slot's position in the pool, found by pointer subtraction against the start of the array.
int slotIndex(const SavedPreparation* slot) { return (int)(slot - savedPreparations); }

// A preparation with no zero and no repeated value in the kept fields, some
// of them negative, so that a lost or sign-mangled entry shows.
void fillPreparation(Board* board, int seed) {
    // Every byte of prepared depends on its index and the seed, so two different seeds give
    // different contents.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&board->prepared);
    for (std::size_t i = 0; i < sizeof board->prepared; i++) bytes[i] = (unsigned char)(i * 7 + seed);
    for (int code = 0; code < CODE_COUNT; code++) board->types[code].psqBase = (code - 6) * 1000 + seed;
    for (int i = 0; i < PIECE_RECORDS; i++) board->pieces[i].psq = (i - 16) * 400 + seed;
    board->lightMaterial = seed + 1;
    board->halfmoveDamping = -seed - 2;
    // An address inside the board, used only for comparison and never read through.
    board->kingSquareMap = reinterpret_cast<const u8*>(board) + seed;
}

class SavedPool : public ::testing::Test {
protected:
    void SetUp() override {
        initBoard(&poolBoard);
        releaseAllPrepared();
    }
    void TearDown() override { releaseAllPrepared(); }
};

TEST_F(SavedPool, ClaimsTakeTheLowestFreeSlot) {
    SavedPreparation* first = savePrepared(&poolBoard);
    SavedPreparation* second = savePrepared(&poolBoard);
    SavedPreparation* third = savePrepared(&poolBoard);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(slotIndex(first), 0);
    EXPECT_EQ(slotIndex(second), 1);
    EXPECT_EQ(slotIndex(third), 2);
    EXPECT_EQ(first->owner.load(), &poolBoard);

    restorePrepared(&poolBoard, first);
    EXPECT_EQ(first->owner.load(), nullptr);
    SavedPreparation* again = savePrepared(&poolBoard);
    ASSERT_NE(again, nullptr);
    // Slot 0, freed by the restore, is again the lowest free slot while slots 1 and 2 stay held.
    EXPECT_EQ(slotIndex(again), 0);
}

TEST_F(SavedPool, FullPoolGivesNoSlotAndReleaseFreesEverySlot) {
    for (int i = 0; i < MAX_SP; i++) {
        SavedPreparation* slot = savePrepared(&poolBoard);
        ASSERT_NE(slot, nullptr) << "claim " << i;
        ASSERT_EQ(slotIndex(slot), i);
    }
    EXPECT_EQ(savePrepared(&poolBoard), nullptr);

    // Frees one slot in the middle of a full pool: the next claim must find exactly that slot, and
    // the claim after it fails again.
    restorePrepared(&poolBoard, &savedPreparations[517]);
    SavedPreparation* freed = savePrepared(&poolBoard);
    ASSERT_NE(freed, nullptr);
    EXPECT_EQ(slotIndex(freed), 517);
    EXPECT_EQ(savePrepared(&poolBoard), nullptr);

    releaseAllPrepared();
    for (const SavedPreparation& slot : savedPreparations) ASSERT_EQ(slot.owner.load(), nullptr);
    SavedPreparation* slot = savePrepared(&poolBoard);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slotIndex(slot), 0);
}

TEST_F(SavedPool, RestoreGivesBackExactlyWhatWasSaved) {
    fillPreparation(&poolBoard, 3);
    PreparedEval before = poolBoard.prepared;
    SavedPreparation* slot = savePrepared(&poolBoard);
    ASSERT_NE(slot, nullptr);

    // Overwrites the board with seed 91 and saves it in a second slot, so restoring the first slot
    // must undo the overwrite without touching the inner slot.
    fillPreparation(&poolBoard, 91);
    SavedPreparation* inner = savePrepared(&poolBoard);
    ASSERT_NE(inner, nullptr);
    restorePrepared(&poolBoard, slot);

    EXPECT_EQ(std::memcmp(&poolBoard.prepared, &before, sizeof before), 0);
    for (int code = 0; code < CODE_COUNT; code++) {
        EXPECT_EQ(poolBoard.types[code].psqBase, (code - 6) * 1000 + 3) << "code " << code;
    }
    for (int i = 0; i < PIECE_RECORDS; i++) {
        EXPECT_EQ(poolBoard.pieces[i].psq, (i - 16) * 400 + 3) << "record " << i;
        // Each piece's typeCopy must follow its type's restored psqBase.
        EXPECT_EQ(poolBoard.pieces[i].typeCopy.psqBase, poolBoard.pieces[i].type->psqBase) << "record " << i;
    }
    // Seed 3 gives lightMaterial 3 + 1 and halfmoveDamping -3 - 2.
    EXPECT_EQ(poolBoard.lightMaterial, 4);
    EXPECT_EQ(poolBoard.halfmoveDamping, -5);
    EXPECT_EQ(poolBoard.kingSquareMap, reinterpret_cast<const u8*>(&poolBoard) + 3);
    EXPECT_EQ(slot->owner.load(), nullptr);
    EXPECT_EQ(inner->owner.load(), &poolBoard);
}

}  // namespace
