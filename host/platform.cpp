// Linux side of the host's platform layer: the affinity mask through
// sched_getaffinity, the engine library through dlopen.
#include "host/platform.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <string>

// The 64-bit build counts the low 40 bits of the mask, the 32-bit build all 32.
constexpr int AFFINITY_BITS = sizeof(void*) == 4 ? 32 : 40;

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

// The program's folder, where its runpath ($ORIGIN) points; empty when unknown.
static std::string programFolder() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    std::string folder(path, (size_t)length);
    return folder.substr(0, folder.rfind('/') + 1);
}

// The runpath applies to dlopen only when the program itself calls it; under
// a sanitizer the call comes from the sanitizer's library and the runpath is
// lost, so the program's folder is tried by name as well.
void* libraryLoad(const char* name) {
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library) return library;
    std::string folder = programFolder();
    if (folder.empty()) return nullptr;
    return dlopen((folder + name).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* libraryFind(void* library, const char* name) { return dlsym(library, name); }
