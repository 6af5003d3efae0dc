// Middlegame preparation tests' set-up: what the preparation entry does before
// a body, and the body's steps run in order up to a chosen one.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/eval/terms.h"
#include "engine/position/position.h"

// Default settings for each test; afterwards the weights as start-up leaves them.
class MiddlegameSteps : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Both weight sets, a clean prepared area holding the node's occupancy, and
// the castling rights of rooks that left their corners taken away.
void readyForBody(Position& node);

// readyForBody, then the body's steps 1 to lastStep on the node's Board with
// a fresh record, which it returns. A step that is not built fails the test.
MiddlegameContext runStepsThrough(Position& node, int lastStep);

// What the last of a run of steps did: the prepared area before and after it,
// and the record it left.
struct StepOutcome {
    PreparedEval before;
    PreparedEval after;
    MiddlegameContext ctx;
    int entry(int code, int square) const;   // after the step, by piece code and 0x88 square
    int change(int code, int square) const;  // after minus before
};

// A change made to the record and the Board between two steps.
using StepTweak = std::function<void(MiddlegameContext*, Board*)>;

// runStepsThrough(node, lastStep - 1), then tweak (when given), then the last step.
StepOutcome runLastStep(Position& node, int lastStep, const StepTweak& tweak = nullptr);

// readyForBody, then the whole middlegame body on the node; its result.
int runMiddlegameBody(Position& node);

// The cells of a side's passer table that hold a value: 0x88 index (0..127)
// and value, in index order.
struct PasserCell {
    int index;
    int value;
    bool operator==(const PasserCell&) const = default;
};
std::vector<PasserCell> passerCells(const SideRecord& side);

// The colour-flipped position: ranks in reverse order, colours and castling
// rights exchanged, the other side to move. Other fields are kept.
std::string mirrorFen(const std::string& fen);

// The bitboard of a few 0x88 squares.
u64 bitsOf(std::initializer_list<int> squares);

// A bitboard with its ranks in reverse order, as mirrorFen turns the board.
constexpr u64 mirrorBits(u64 bits) { return __builtin_bswap64(bits); }

// The material a fresh final sum would give under the Board's current tables
// and bases, from White's view: every man on the board at table entry plus
// base (each rook at White's rook base, with the open-file bonus on a file
// without pawns), less the isolated-pawn losses from the current pawn counts.
// It reads the tables only, never the men's stored psq, which make writes.
int resumFromTables(const Board* board);
