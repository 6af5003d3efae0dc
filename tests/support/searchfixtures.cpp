// Search tests' helpers: preparation snapshots, slot counts, line texts and threats.
#include "support/searchfixtures.h"

#include <cstring>

#include "engine/eval/saved.h"
#include "engine/search/quiesce.h"

PreparedSnapshot snapshotPrepared(const Board* board) {
    PreparedSnapshot shot;
    shot.board = snapshotBoard(board);
    // The prepared tables are copied byte for byte, so any entry a preparation rewrites shows up
    // as a difference in diffPrepared.
    std::memcpy(shot.psqTables, board->prepared.psqTables, sizeof shot.psqTables);
    for (int code = 0; code < CODE_COUNT; code++) shot.psqBases[code] = board->types[code].psqBase;
    return shot;
}

std::string diffPrepared(const PreparedSnapshot& before, const PreparedSnapshot& after) {
    std::string board = diffSnapshots(before.board, after.board);
    // Board differences are reported first, and the tables are compared only when the boards
    // agree, so the message names a single difference.
    if (!board.empty()) return board;
    if (std::memcmp(before.psqTables, after.psqTables, sizeof before.psqTables) != 0) return "psq tables differ";
    for (int code = 0; code < CODE_COUNT; code++)
        if (before.psqBases[code] != after.psqBases[code]) return "psq base of code " + std::to_string(code);
    return "";
}

int heldSlots() {
    int held = 0;
    // A slot counts as held while its atomically loaded owner is non-null; the count is only a
    // moment's view.
    for (const SavedPreparation& slot : savedPreparations) held += slot.owner.load() != nullptr;
    return held;
}

std::string lineText(const Move* line) {
    std::string text;
    // Stops at PV_MAX_MOVES or at the first move with no from-square, whichever comes first.
    for (int i = 0; i < PV_MAX_MOVES && hasFromSquare(line[i]); i++) {
        if (i) text += ' ';
        text += moveText(line[i]);
    }
    return text;
}

u64 makesSoFar() { return mainBoard.nodeCount.load(std::memory_order_relaxed); }

void setThreat(Position& node, const char* threat) {
    node.threatMove = moveFromText(node, threat);
    // The threatened man is whatever stands on the threat move's target square.
    node.threatened = node.pg->squares[moveTo(node.threatMove)];
    node.threatKind = 0;
    node.nodeFlags |= THREAT;
}
