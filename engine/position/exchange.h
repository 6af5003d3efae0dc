// Static tactical tests on a node: the bounded exchange on the last move's
// square, the threat a piece makes from a square, square attacks, move safety
// and the one legality test of a made move.
#pragma once

#include "types.h"
#include "engine/position/position.h"

// Attack bits of the sliders (queen, rook, bishop): they need a clear line.
constexpr int SLIDER_ATTACK_BITS = 2 | 4 | 8;

// Attackers of one side: every man of a side plus the end record.
constexpr int EXCHANGE_ATTACKERS = 16;

// One attacker of the exchange square, gathered by exchangeSearch.
struct ExchangeAttacker {
    i32 square;   // NO_SQUARE in the end record
    i32 value;    // psq value on its square; value + gain is lost when it is taken on the target
    i32 gain;     // psq table entry at the target minus the entry at its square
    u64 bit;      // bitboard bit of its square
    u64 blocker;  // bit of the attacker between it and the target; all ones when none
};

// The attack rule: a man with these attack bits on from attacks to when the
// bits meet attackVector[to - from], a slider only over empty squares of occupancy.
int attacksFrom(int attackBits, int from, int to, u64 occupancy);

// The first man of side's list that attacks square under occupancy (list
// order decides), or null.
Piece* firstAttacker(Board* board, SideRecord* side, int square, u64 occupancy);

// The square of the enemy man that piece would threaten from square (a more
// valuable one, an undefended one above the threshold class, the promotion
// square of a pawn), or NO_SQUARE. Threshold 6: the piece's own class; 11:
// only the king (the move gives check).
int findThreatTarget(int square, const Piece* piece, u64 occupancy, int threshold);

// The legality test of a made move: 1 when the mover's king is not attacked.
// Call on the parent right after parent.makeMove(move, &child); it reads the
// child's own | enemy occupancy, which make writes even when it stops early.
int isLegalAfterMake(Position& parent, const Position& child);
