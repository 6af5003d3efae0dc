// Default settings and the search-state globals.
#include "engine/control/settings.h"

const EngineSettings defaultSettings = {
    0,      // reserved
    0,      // randomOpening
    1,      // drawRecognition
    0,      // threads
    0,      // contempt
    -9999,  // scoreFloor
    0,      // clearHash
    4,      // reserved
    1,      // reserved
    1,      // rootThreatProbe
    1,      // reserved
    1,      // reserved
    1,      // materialDrawScaling
    {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100},
    60,     // maxDepth
};
EngineSettings settings = defaultSettings;

std::atomic<int> stopFlag{0};
std::atomic<int> timeUpFlag{0};
std::atomic<int> rootStable{0};
std::atomic<int> ponderState{0};
std::atomic<int> multiPvLine{0};
std::atomic<int> tablebaseMaxMen{0};
std::atomic<int> searchEpoch{0};
int engineSide = WHITE;
int moveNumber = 1;
int resignThreshold = -9999;
int randomOffset = 0;
