// The host's platform layer: processors of the process's affinity mask and
// loading the engine library.
#pragma once

#include <sched.h>

// Set bits of mask among its lowest bitLimit processors.
int countMaskProcessors(const cpu_set_t* mask, int bitLimit);
// Processors the own process may run on, counted among the low 40 bits of
// its affinity mask (32 bits in the 32-bit build); 0 when it cannot be read.
int affinityProcessorCount();

// Loads a library by its bare file name (the platform's library search
// applies); null when it cannot be loaded. It stays loaded for the run.
void* libraryLoad(const char* name);
// The address of an exported name, or null.
void* libraryFind(void* library, const char* name);
