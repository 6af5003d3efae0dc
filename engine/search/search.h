// The main search node (Position::search): the record of one call that its
// steps and its pre-loop searches share, and the node's claim on its
// transposition-table entry.
#pragma once

#include <atomic>

#include "engine/position/board.h"
#include "engine/position/position.h"
#include "engine/search/hashtable.h"
#include "types.h"

// Highest depth byte a node stores: 255 is the game mark's.
constexpr int MAX_NODE_DEPTH_BYTE = GAME_MARK_DEPTH - 1;

// A node's claim on its transposition-table entry, as read after the claim.
struct NodeEntry {
    HashEntry* entry = nullptr;  // null: none to take, given up, or an exclusion list
    u32 flagsBefore = 0;         // flags before the claim; their owner byte is written back on release
    u32 flags = 0;               // flags after the claim
    int score = 0;
    Move move = NO_MOVE;
    int depthByte = 0;
    int held = 0;  // the owner after the claim is this node's thread
};

// One call of Position::search. beta and alpha are the node's bounds: once
// the move loop hands moves to worker threads they are shared, and every
// access from then on goes through the helpers of shared.h.
struct MainNode {
    Position* node;
    int depth;
    int beta;
    int alpha;
    Move* replies;  // the parent's reply pair, read as candidates
    Move* pv;
    const Move* excludedMoves;  // last move of the exclusion list, or null
    NodeEntry hash;
    int depthByte = 0;      // the depth byte this node stores
    int hashMoveTaken = 0;  // bestMove came from the table: no internal pre-search
    int splitOpened = 0;    // a move of this node went to a worker thread
    int alphaAtSplit = 0;   // alpha when the first move was handed over
};

// A board is behind when its epoch fell below its master's: a shared bound
// moved under its search.
inline int isBoardBehind(const Board* board) {
    return board->epoch.load(std::memory_order_relaxed) < board->master->epoch.load(std::memory_order_relaxed);
}

// The node's depth byte: 2 * depth, plus 1 with THREAT, kept inside 0..254.
int nodeDepthByte(const Position* node, int depth);
