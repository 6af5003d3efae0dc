// The game being played: its starting text, the moves since, the game clocks,
// and the operations that read a FEN text, set a node up and play game moves.
#pragma once

#include "types.h"
#include "engine/control/clock.h"

struct Board;
struct Position;

// Room for the host's whole FEN buffer; legal FEN texts pass 80 characters.
constexpr int GAME_TEXT_SIZE = 264;
// Plies the record holds; further game moves are played but not recorded.
constexpr int GAME_MOVE_CAPACITY = 1024;

// The game's start position; upper-case side letter and no clock fields.
extern const char START_POSITION_TEXT[];

// One recorded game move.
struct GameMove {
    i32 clockMs;  // the mover's total game-clock milliseconds when it was played
    Move move;
};

// The game the engine plays: the root of every search is rebuilt from it.
struct GameRecord {
    char text[GAME_TEXT_SIZE];  // after parseFen: the placement field only
    i32 side;                   // +1 White to move, -1 Black
    i32 castling;               // CASTLE_* bits as the text grants them
    i32 epSquare;               // NO_SQUARE when none, or when the text's square cannot stand
    i32 halfmoveClock;          // always 0: the text's field is not read
    i32 moveNumber;             // 1 for the start position, 21 for any given text
    i32 replayCount;            // recorded moves that setup replays; playGameMove appends here
    i32 moveCount;
    GameMove moves[GAME_MOVE_CAPACITY];
    i32 resultStatus;           // 3 while the game goes on; 0 White won, 1 drawn, 2 Black won
};

extern GameRecord gameRecord;
extern Stopwatch whiteClock;  // each side's game time; written while no search runs
extern Stopwatch blackClock;

// Reads text (null: the start position) into gameRecord; 0, or -1 for a text
// it rejects, which leaves the record and both clocks untouched.
int parseFen(const char* text);

// The cannot-win marks set-up gives both sides by the men on the board: no
// pawn, rook or queen, and at most two knights or one minor piece in all.
int materialCannotWinMarks(const Board* board);

// Whether text (null: the start position), read as parseFen reads it, names a
// position a game can reach: no pawn on the first or last rank, and the side
// not to move not in check (touching kings are a case of it). False for a text
// parseFen rejects. Writes nothing; parseFen itself does not apply the rule, so
// that a node the search alone reaches can still be set up.
bool isReachableFen(const char* text);

// Plays a legal game move on rootNode and records it (while there is room); 0.
int playGameMove(Move move);

// Records a game position's key at its halfmove clock; keys past the end of
// gameKeys are not stored and the count stops at the capacity.
void addGameKey(const u64* key, int index);
