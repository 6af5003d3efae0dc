// The engine's hooks: the function slots through which its own code reaches
// the host. A null hook is skipped by its callers. Hooks are installed by
// EngineInit and switched by the driver while workers may read them: atomics.
#pragma once

#include <atomic>

#include "types.h"

struct Board;
struct Position;

using PvHook = void (*)(int depth, int score, const Move* pv, int flag);
using CurrentMoveHook = void (*)(int depth, Position* node, int flag);
using TimerHook = void (*)(int targetMs, int maxMs);
using TablebaseHook = int (*)(Board* board, int side, int epSquare, int* result);
using PollHook = void (*)(Position* node, int depth, int beta, int alpha);

extern std::atomic<PvHook> pvHook;
extern std::atomic<CurrentMoveHook> currentMoveHook;
extern std::atomic<TimerHook> timerHook;
extern std::atomic<TablebaseHook> tablebaseHook;
extern std::atomic<PollHook> pollHook;  // nothing in the library sets it
