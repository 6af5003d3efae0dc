// The search timers and the timer thread behind them. (Being built.)
#include "host/timers.h"

SearchTimers searchTimers;

void timerSet(int) {}
void timerFired() {}
OneShotTimer* timerArm(int, int, void (*)()) { return nullptr; }
void timerCancel(int) {}
void timerQueueStop() {}
