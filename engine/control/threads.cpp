// Thread primitives. (Being built: single-threaded placeholders.)
#include "engine/control/threads.h"

int cpuCount = 1;
int threadCount = 1;

void lockEngine() {}
void unlockEngine() {}
void setThreadCount(int) {}
