// Line terms of the middlegame preparation: x-rays of line men through one
// man at a more valuable one behind it, the back-rank spans of rooks still
// shut in by their own pawns, and the trapped-piece patterns.
#pragma once

struct Board;
struct MiddlegameContext;
struct Piece;

// For each king, queen, rook and bishop (lowest square first): the pins it
// threatens through the first man on each of its lines, and the lines along
// which an enemy would strike from behind the first man.
void addLineXrays(Board* board);

// Whether a pawn of colour attacks square.
bool pawnCovered(const Board* board, int colour, int square);

// A pin threatened by line man L through the man on targetSquare, on the line
// by step: each square behind it costs the enemy's kinds more valuable than L
// v, up to and including the first square that holds L's own man or an enemy
// man no more valuable than L.
void chargePinBehind(Board* board, const Piece* line, int targetSquare, int step, int v);

// An enemy line man could strike at L from behind target: on each square
// behind it that target does not attack, up to and including the first man,
// the enemy's rook table (rookLine) or bishop table, and for a king L also
// the queen table, gain v, except on a square that holds a man of that type.
void raiseStrikeBehind(Board* board, const Piece* line, const Piece* target, int targetSquare, int step,
                       bool rookLine, int v);

// Walks a rank from `from` toward `to` (to excluded). A rook of colour on a
// file without pawns of its colour ends the walk with both outputs at `to`;
// otherwise *outA := to and *outB := the last rook of colour met (to when none).
void scanRankForRook(const Board* board, int from, int to, int colour, int* outA, int* outB);

// The back-rank spans of each side with a rook, into the record's limits; a
// side without rooks keeps its king's start square there (an empty span).
void formBackRankSpans(Board* board, MiddlegameContext* ctx);

// Takes amount off the table entry of each square where a bishop, knight or
// rook is trapped by pawns that no enemy pawn attacks.
void penaliseTrappedPieces(Board* board, int amount);
