// Drawing of the Zobrist key tables in their fixed order.
#include "engine/position/keys.h"

#include "engine/position/board.h"
#include "engine/position/random.h"

u64 pieceKeys[CODE_COUNT][128];
u64 sideKey;
u64 epKeys[128];

// Keys are drawn on the initialising thread; each thread has its own state.
static thread_local RandomState keyRandom;

u64 random64() {
    u64 key = 0;
    for (int i = 0; i < 5; i++) key = (key << 15) | (u64)(nextRandom(&keyRandom) & 0x7FFF);
    return key;
}

void drawKeys() {
    for (auto& table : pieceKeys)
        for (u64& key : table) key = 0;
    keyRandom.state = 0;
    for (int code = 0; code < CODE_COUNT; code++) {
        for (int square = 0; square < 128; square++)
            if (onBoard(square)) pieceKeys[code][square] = random64();
        pieceTemplates[code].keys = pieceKeys[code];
    }
    sideKey = random64();
    for (int square = 0; square < 128; square++) {
        epKeys[square] = 0;
        if (onBoard(square)) epKeys[square] = random64();
    }
}
