// The pool of saved preparations: a searching thread keeps its Board's
// prepared evaluation in a slot while it re-prepares inside the tree, and puts
// it back once the move has been searched.
#pragma once

#include <atomic>

#include "types.h"
#include "engine/position/board.h"

constexpr int MAX_SP = 800;

// One Board's preparation, kept while an inner preparation overwrites it. The
// per-side passer tables are not kept: after a restore they hold what the inner
// preparation wrote.
struct SavedPreparation {
    std::atomic<Board*> owner;     // the holder; null when free. Claimed by CAS (acquire), freed by a release store
    PreparedEval prepared;
    i16 psqBases[CODE_COUNT];      // by type code, truncated to 16 bits
    i16 piecePsq[PIECE_RECORDS];            // Board::pieces in record order, truncated to 16 bits
    i32 lightMaterial;
    i32 halfmoveDamping;
    const u8* kingSquareMap;
};

// Shared by every searching thread; a held slot's data is touched only by the
// thread of its owner Board.
extern SavedPreparation savedPreparations[MAX_SP];

// Claims the lowest free slot for board and copies its preparation into it.
// Null when all MAX_SP slots are held: the caller then skips the re-preparation.
SavedPreparation* savePrepared(Board* board);

// Copies the slot back into board and frees the slot.
void restorePrepared(Board* board, SavedPreparation* slot);

// Frees every slot; only while no other thread holds one (full preparation).
void releaseAllPrepared();
