// Search tests' helpers: a child made and keyed as the search makes one, a
// snapshot of what a preparation rewrites, the held saved-preparation slots,
// a line as text, the make count and a threat set on a node.
#pragma once

#include <string>

#include "engine/eval/prepared.h"
#include "engine/position/position.h"
#include "support/fixtures.h"
#include "types.h"

// A child of a node on mainBoard, made and keyed as the search makes one;
// unmade when it goes.
struct Child {
    Position node{&mainBoard};

    Child(Position& parent, const char* text) {
        parent.makeMove(moveFromText(parent, text), &node);
        node.updateHashKey();
        node.mateScore = parent.mateScore + 1;
    }
    ~Child() { node.unmakeMove(); }
};

// The board's men, counts and the prepared tables that a preparation rewrites.
struct PreparedSnapshot {
    BoardSnapshot board;
    i16 psqTables[PSQ_ROWS][PSQ_SQUARES];
    int psqBases[CODE_COUNT];
};

PreparedSnapshot snapshotPrepared(const Board* board);

// "" when the two snapshots are equal, else the first difference in words.
std::string diffPrepared(const PreparedSnapshot& before, const PreparedSnapshot& after);

// How many saved-preparation slots have an owner.
int heldSlots();

// The moves of a line up to its end mark, blank-separated.
std::string lineText(const Move* line);

// Moves made on mainBoard so far.
u64 makesSoFar();

// Marks the side to move threatened by the move given as text (threat kind 0).
void setThreat(Position& node, const char* threat);
