// go, think and bestmove: the go parameters turned into a think command, the
// search request run on the engine-command thread, and the bestmove answer.
#pragma once

#include <atomic>

#include "types.h"

constexpr int LEARN_SCORE_MARGIN = 250;  // a search score beyond +-250 decides a learning result

// One search request as the think command carries it. Times and increments
// are whole seconds, except a fixed time per move (milliseconds) and a fixed
// depth (the depth in both time fields).
struct SearchRequest {
    int mode;       // 0 normal, 1 ponder, 2 infinite
    int limitType;  // 0 depth, 1 infinite, 4 milliseconds per move, 6 time with moves to go
    int whiteTime;
    int blackTime;
    int movesToGo;
    int whiteIncrement;
    int blackIncrement;
};

// Principal-variation lines of the running search; set by thinkRun, read by
// pvReport on the searching threads, kept between searches.
extern std::atomic<int> multiPvCount;

// UCI handler of go: starts the engine when no command has yet, ends a
// search still running as stop would (it writes its bestmove first), posts
// the think command and returns 1 without waiting for the search.
u8 cmdGo(char* line, char** tokens, int count);

// Reads the go tokens into a request, writing the error lines of unsupported
// or incomplete keywords; sets the host settings' contempt to the Contempt
// option held to -500..500, or to 0 for infinite. Runs while no search does.
SearchRequest parseGo(const char* line, char** tokens, int count);

// Clears the stop state, the best line and the node count before a search
// request; a stop will wait for the search's first best move.
void goPrepare();

// Runs one search request on the engine-command thread with the clock of the
// side to move; returns when bestmove has been written.
void thinkRun(int mode, int limitType, int ownTime, int movesToGo, int ownIncrement, int last);

// Writes "bestmove best" or "bestmove best ponder ponder".
void bestmoveReport(Move best, Move ponder);
