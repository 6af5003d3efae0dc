// Material terms of the middlegame preparation: the drawish material patterns,
// the loss of castling, the bishop pair, the king homes and the region map by
// which the search sees that a king left the region it was prepared for.
#pragma once

#include <array>

#include "types.h"

struct Board;
struct MiddlegameContext;

// Region maps by 0x88 square: every square to itself, or the squares of each
// castled corner to its king's square (b1, g1, b8, g8) and the rest to themselves.
extern const std::array<u8, 128> identityRegions;
extern const std::array<u8, 128> castledCornerRegions;

// Starts the running base score, sets drawClass and oppositeBishops from the
// material (only with little material or no queen), castlingLoss, the bishop
// pair, the king homes (from stateFlags' short castling rights) and
// Board::kingSquareMap.
void prepareMaterialTerms(Board* board, MiddlegameContext* ctx, int stateFlags);

// The patterns the endgame preparation shares, on the record's balances and
// lone-bishop colours.
//
// A side's last pawn: its value moves with the material edge, and a side
// without pawns whose edge cannot win is marked drawn; with singlePawnDraws, a
// single pawn against a small edge in pieces is marked drawn as well.
void lastPawnPatterns(Board* board, MiddlegameContext* ctx, int whitePawns, int blackPawns, bool singlePawnDraws);
// Opposite-coloured lone bishops. With nothing else on the board the ending is
// very drawish while the pawns span at most loneSpan files; with more pieces
// only when each side has at most maxPawns pawns, counts within one.
void oppositeBishopPattern(Board* board, const MiddlegameContext* ctx, int whitePawns, int blackPawns, int loneSpan,
                           int maxPawns);
// A lone bishop that cannot control the promotion corner of its rook pawns.
void wrongBishopPattern(Board* board, const MiddlegameContext* ctx, int colour);
// A side with two bishops: its bishop base gains bonus and the base score
// gives it back once, so that a lone surviving bishop keeps nothing.
void addBishopPair(Board* board, MiddlegameContext* ctx, int bonus);
