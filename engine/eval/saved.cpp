// The saved-preparation pool: claim by compare-and-swap on the owner word,
// copy out, copy back, free.
#include "engine/eval/saved.h"

SavedPreparation savedPreparations[MAX_SP];

// Scans without locking and claims by CAS; a lost race restarts at slot 0 so
// that the low slots are reused.
static SavedPreparation* claimSlot(Board* board) {
    int iSP = 0;
    while (iSP < MAX_SP) {
        SavedPreparation* slot = &savedPreparations[iSP];
        if (slot->owner.load(std::memory_order_relaxed) != nullptr) {
            iSP++;
            continue;
        }
        Board* expected = nullptr;
        if (slot->owner.compare_exchange_strong(expected, board, std::memory_order_acquire,
                                                std::memory_order_relaxed))
            return slot;
        iSP = 0;
    }
    return nullptr;
}

SavedPreparation* savePrepared(Board* board) {
    SavedPreparation* slot = claimSlot(board);
    if (slot == nullptr) return nullptr;

    slot->prepared = board->prepared;
    int code = 0;
    for (const PieceType* type = &board->types[0]; type; type = type->next)
        slot->psqBases[code++] = (i16)type->psqBase;
    for (int i = 0; i < PIECE_RECORDS; i++) slot->piecePsq[i] = (i16)board->pieces[i].psq;
    slot->lightMaterial = board->lightMaterial;
    slot->halfmoveDamping = board->halfmoveDamping;
    slot->kingSquareMap = board->kingSquareMap;
    return slot;
}

void restorePrepared(Board* board, SavedPreparation* slot) {
    board->prepared = slot->prepared;
    int code = 0;
    for (PieceType* type = &board->types[0]; type; type = type->next)
        type->psqBase = slot->psqBases[code++];
    // The copies that the hot paths read follow the restored bases.
    for (int i = 0; i < PIECE_RECORDS; i++) {
        Piece* piece = &board->pieces[i];
        piece->psq = slot->piecePsq[i];
        piece->typeCopy.psqBase = piece->type->psqBase;
    }

    i32 lightMaterial = slot->lightMaterial;
    i32 halfmoveDamping = slot->halfmoveDamping;
    const u8* kingSquareMap = slot->kingSquareMap;
    // Nothing of the slot is read after this store: another thread may claim it.
    slot->owner.store(nullptr, std::memory_order_release);
    board->lightMaterial = lightMaterial;
    board->halfmoveDamping = halfmoveDamping;
    board->kingSquareMap = kingSquareMap;
}

void releaseAllPrepared() {
    for (SavedPreparation& slot : savedPreparations) slot.owner.store(nullptr, std::memory_order_release);
}
