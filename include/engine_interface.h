// What crosses the boundary between the host program and the engine library.
#pragma once

#include "types.h"

// The engine's tunable parameters: 26 consecutive 32-bit values, exchanged by value.
struct EngineSettings {
    i32 reserved0;
    i32 randomOpening;        // non-zero: a random score offset in the opening
    i32 drawRecognition;      // cannot-win marks and the bishop-colour test
    i32 threads;              // threads searching at once, 0 for all processors
    i32 contempt;             // added to the prepared root score for the engine's side
    i32 scoreFloor;           // alpha of every root search
    i32 clearHash;            // non-zero: clear the table before each search
    i32 reserved7;
    i32 reserved8;
    i32 rootThreatProbe;      // probe the opponent's threat before deep iterations
    i32 reserved10;
    i32 reserved11;
    i32 materialDrawScaling;  // 0: no drawish material scaling
    i32 weightPercent[12];    // percentages scaling the evaluation constants
    i32 maxDepth;             // deepest iteration; also the strength level
};
static_assert(sizeof(EngineSettings) == 26 * sizeof(i32), "EngineSettings crosses the library boundary by value");
