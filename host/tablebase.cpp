// The tablebase probe callback: the engine's board turned into material
// counts and square lists, the table looked up and its entry mapped to a
// distance. The layer below it is the build's: Gaviota tables when the
// library was found, else one that finds no tables.
#include "host/tablebase.h"

#include <cstdlib>

std::atomic<int> tbhits{0};

namespace {

void* cacheBuffer = nullptr;  // owned from tbSetCache on; set while no search runs

// Material-count slot of each piece code; -1 for kings and the empty square.
const int COUNT_SLOT[CODE_COUNT] = {-1, 9, 8, 7, 6, 5, -1, 0, 1, 2, 3, 4, -1};

// Step 1: the ten counts. False when a code is not a piece code or a kind of
// one colour has more men than the square lists have places for.
bool countMaterial(const signed char board[64], int counts[TB_MATERIAL_COUNTS]) {
    for (int i = 0; i < TB_MATERIAL_COUNTS; i++) counts[i] = 0;
    for (int square = 0; square < 64; square++) {
        int code = board[square];
        if (code < 0 || code >= CODE_COUNT) return false;
        if (COUNT_SLOT[code] >= 0) counts[COUNT_SLOT[code]]++;
    }
    for (int i = 0; i < TB_MATERIAL_COUNTS; i++)
        if (counts[i] > TB_KIND_PLACES) return false;
    return true;
}

// Step 3: each side's men in square order, three places per kind, the king at 15.
void fillSquareLists(const signed char board[64], int white[TB_SQUARE_LIST], int black[TB_SQUARE_LIST]) {
    int whiteFilled[6] = {}, blackFilled[6] = {};
    for (int i = 0; i < TB_SQUARE_LIST; i++) white[i] = black[i] = 0;
    for (int square = 0; square < 64; square++) {
        int code = board[square];
        if (code == EMPTY_CODE) continue;
        bool isWhite = code > EMPTY_CODE;
        int kind = isWhite ? code - EMPTY_CODE : EMPTY_CODE - code;  // 1 pawn .. 6 king
        int* list = isWhite ? white : black;
        int* filled = isWhite ? whiteFilled : blackFilled;
        if (kind == 6)
            list[TB_KING_PLACE] = square;
        else
            list[(kind - 1) * TB_KIND_PLACES + filled[kind - 1]++] = square;
    }
}

// Step 9: small positive distances for a win, small negative ones for a loss.
int distanceOf(int value) {
    if (value > 0) return 32767 - value;
    if (value < 0) return -value - 32768;
    return 0;
}

}  // namespace

int probeTablebase(const signed char board[64], int side, int epSquare, int* result) {
    int counts[TB_MATERIAL_COUNTS];
    if (!countMaterial(board, counts)) return 0;
    int id = tablebaseCode->findTable(counts);
    if (id == 0) return 0;

    int white[TB_SQUARE_LIST], black[TB_SQUARE_LIST];
    fillSquareLists(board, white, black);
    const int* first = id > 0 ? white : black;
    const int* second = id > 0 ? black : white;
    int invert = id > 0 ? 0 : 1;
    int firstSide = id > 0 ? WHITE : BLACK;
    if (id < 0) id = -id;
    int sideIndex = side == firstSide ? 0 : 1;

    if (!tablebaseCode->isRegistered(id, sideIndex)) return 0;
    const TableDescriptor* table = tablebaseCode->tableDescriptor(id);
    if (table == nullptr || table->indexFunction[sideIndex] == nullptr) return 0;
    int ep = epSquare == 0 ? PROBE_NO_EP : epSquare;
    u64 index = table->indexFunction[sideIndex](first, second, ep, invert);
    int value = tablebaseCode->probeEntry(id, sideIndex, index);
    if (value == TB_NO_VALUE) return 0;
    *result = distanceOf(value);
    tbhits.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

void keepCacheBuffer(void* buffer) {
    std::free(cacheBuffer);
    cacheBuffer = buffer;
}

const TablebaseCode* tablebaseCode = &ownTablebaseCode;
