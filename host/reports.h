// The search reports: the engine's node count, current-move and
// principal-variation callbacks turned into UCI info lines, the best and
// ponder move and score they leave for bestmove, and the move text.
#pragma once

#include <atomic>

#include "types.h"

constexpr int MATE_REPORT_BOUND = 9000;  // scores at or beyond +-9000 print as mate distances
constexpr int PV_TEXT_SIZE = 500;
constexpr int MAX_ANNOUNCED_MOVES = 100;
constexpr int MAX_MULTIPV = 50;

// Node total of the last nodesReport; zeroed by a book answer.
extern std::atomic<u64> reportedNodes;
// The best line's first moves: [0] the best move, [1] the ponder move (or a
// move whose from-square is NO_SQUARE). Written by the searching threads,
// read by the UCI thread (stopRequest) and bestmoveReport: each move whole.
extern std::atomic<Move> lastPv[PV_MAX_MOVES];
// The adjusted score of the best line's last report.
extern std::atomic<int> lastScore;
// Each line's move text and adjusted score; written under the reports' lock.
extern char pvTexts[MAX_MULTIPV][PV_TEXT_SIZE];
extern int pvScores[MAX_MULTIPV];

// HostRecord::pvReport. flag is not used.
void pvReport(int line, int depth, int score, int elapsedMs, int hashfullPermille, const Move* pv, int flag);

// HostRecord::currentMoveReport.
void currentMoveReport(int depth, Move move, int flags);

// HostRecord::nodesReport.
void nodesReport(u64 nodes);

// Coordinate text of move, 4 or 5 characters and a terminator, a promotion
// written with its lower-case letter; pieceLetter is the FEN letter of the
// mover, which decides a queen promotion's 'q'.
void moveToText(char* text, Move move, char pieceLetter);
