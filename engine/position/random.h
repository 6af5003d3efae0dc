// The 15-bit linear congruential generator. Each user keeps its own state:
// the key tables, the book's weighted choice and each search thread.
#pragma once

#include "types.h"

struct RandomState {
    u32 state;  // next = state * 214013 + 2531011 (mod 2^32)
};

// Advances the state and returns bits 16..30 of the new state (0..32767).
inline int nextRandom(RandomState* r) {
    r->state = r->state * 214013u + 2531011u;
    return (int)((r->state >> 16) & 0x7FFF);
}
