// The engine library's entry point (EngineInit, declared with the records it
// fills in engine_interface.h) and the four functions through which the
// engine's own code reaches the host's callbacks.
#pragma once

#include "engine_interface.h"

struct Board;
struct Position;

// The host's pvReport of one principal variation, preceded by the node total
// (nodesReport); nothing at all without a pvReport callback, and only the node
// total when pv is empty (its first move has from-square NO_SQUARE).
void engineReportPv(int depth, int score, const Move* pv, int flag);

// The host's currentMoveReport: a null node announces a new depth; otherwise
// the move that led to node, with 0x80 for a repeated search and the letter of
// the man on the destination (bits 8..15) after castling, en passant or a promotion.
void engineReportCurrentMove(int depth, Position* node, int flag);

// Arms the host's normal timer for targetMs and keeps maxMs - targetMs as the
// extra time; (0, 0) cancels both timers and leaves no extra time.
void engineArmTimer(int targetMs, int maxMs);

// Asks the host's tablebases about board: the men by square a1..h8 in piece
// codes, side +1/-1 to move, epSquare (0x88, 0 for none) as 0..63. Returns 1
// with the distance value in *result on a hit, else 0.
int engineProbeTablebase(Board* board, int side, int epSquare, int* result);
