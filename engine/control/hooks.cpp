// The hook slots; EngineInit installs the report functions.
#include "engine/control/hooks.h"

std::atomic<PvHook> pvHook{nullptr};
std::atomic<CurrentMoveHook> currentMoveHook{nullptr};
std::atomic<TimerHook> timerHook{nullptr};
std::atomic<TablebaseHook> tablebaseHook{nullptr};
std::atomic<PollHook> pollHook{nullptr};
