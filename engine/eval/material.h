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
