// The engine's settings (defaults and current values) and the global state of
// the running search shared by the library's operations, the driver and workers.
#pragma once

#include <atomic>

#include "engine_interface.h"

// Contempt is held to -CONTEMPT_LIMIT..CONTEMPT_LIMIT wherever it is stored, so
// that the scores it is added to cannot overflow.
constexpr i32 CONTEMPT_LIMIT = 500;

extern const EngineSettings defaultSettings;
extern EngineSettings settings;  // written only while no search runs

// Search state. Each value is read and written whole by several threads with
// no ordering beyond that: relaxed atomics.
extern std::atomic<int> stopFlag;         // 1: abandon the search at once
extern std::atomic<int> timeUpFlag;       // 1: the driver's time rules ended the search
extern std::atomic<int> rootStable;       // 1: the last iteration's best move still holds
extern std::atomic<int> ponderState;      // 0 idle, 1 timed search, 2 ponder or infinite; written under the ponder lock
extern std::atomic<int> multiPvLine;      // principal-variation line being searched
extern std::atomic<int> tablebaseMaxMen;  // most men for which the search probes tablebases
extern std::atomic<int> searchEpoch;      // epoch of the whole search (split protocol)
extern int engineSide;       // side the engine plays; written while no search runs
extern int moveNumber;       // the game's move number
extern int resignThreshold;  // score bound of the driver's end and easy-move tests
extern int randomOffset;     // opening randomisation offset -2..2, 0 when off

