// Engine initialisation. Keys, attack tables and the main board do not depend
// on the table size: a failed or zero size still leaves a working engine.
#include "engine/control/init.h"

#include <algorithm>
#include <climits>

#include "engine/eval/prepared.h"
#include "engine/position/bitboard.h"
#include "engine/position/board.h"
#include "engine/position/keys.h"
#include "engine/position/position.h"
#include "engine/search/hashtable.h"

i32 hashSizeKb = 0;

// mainBoard is wired once. Re-wiring it at a resize would reset the type
// counts under the pieces still standing, and the next search would see a
// different position; later calls redraw the same keys and tables instead.
static bool mainBoardWired = false;

u64 initEngine(u64 bytes) {
    drawKeys();
    std::fill(std::begin(emptyPsq), std::end(emptyPsq), 0);
    hashSizeKb = (i32)std::min<u64>(bytes >> 10, INT_MAX);
    u64 obtained = hashTable.allocate((i64)std::min<u64>(bytes, LLONG_MAX));
    initAttackTables();
    if (!mainBoardWired) {
        initBoard(&mainBoard);
        rootNode.pg = &mainBoard;
        mainBoardWired = true;
    }
    return obtained;
}

void freeHashTable() { hashTable.release(); }
