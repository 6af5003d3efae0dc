// Linux side of the host's platform layer: the affinity mask through
// sched_getaffinity, the engine library through dlopen.
#include "host/platform.h"

#include <dlfcn.h>

// The 64-bit build counts the low 40 bits of the mask.
constexpr int AFFINITY_BITS = 40;

int countMaskProcessors(const cpu_set_t* mask, int bitLimit) {
    int count = 0;
    for (int cpu = 0; cpu < bitLimit && cpu < CPU_SETSIZE; cpu++)
        if (CPU_ISSET(cpu, mask)) count++;
    return count;
}

int affinityProcessorCount() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    (void)sched_getaffinity(0, sizeof mask, &mask);
    return countMaskProcessors(&mask, AFFINITY_BITS);
}

void* libraryLoad(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }

void* libraryFind(void* library, const char* name) { return dlsym(library, name); }
