// The Linux side of the table's memory. There is no working-set limit to raise;
// pages are locked with mlock where the process may lock that much.
#include "engine/control/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

const TableAllocator defaultTableAllocator = {takeTableMemory, giveTableMemory};

// MemAvailable from /proc/meminfo: free memory plus what the kernel can reclaim
// without swapping; 0 when the file cannot be read.
static u64 memAvailableFromProc() {
    FILE* file = std::fopen("/proc/meminfo", "r");
    if (!file) return 0;
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, file))
        if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) break;
    std::fclose(file);
    return (u64)kb * 1024;
}

u64 availableMemoryBytes() {
    u64 bytes = memAvailableFromProc();
    if (bytes > 0) return bytes;
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    return (u64)pages * (u64)pageSize;
}

// Linux overcommits: a request beyond what the machine can back would succeed
// here and kill the process when the table is first written. Refusing it
// instead lets the caller retry smaller, so the host learns the size that can
// be had. The pages come straight from the system, page-aligned and
// zero-filled, and cost nothing until they are first touched. A size beyond
// the address space (a 32-bit build) is refused, never cut to its low bits.
void* takeTableMemory(u64 bytes) {
    if (bytes == 0 || bytes > SIZE_MAX || bytes > availableMemoryBytes()) return nullptr;
    void* memory = mmap(nullptr, (size_t)bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void giveTableMemory(void* memory, u64 bytes) {
    if (memory) munmap(memory, (size_t)bytes);
}

// PROT_NONE pages cost no memory, but count against an address-space limit.
void* holdAddressSpace(u64 bytes) {
    if (bytes == 0 || bytes > SIZE_MAX) return nullptr;
    void* held = mmap(nullptr, (size_t)bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return held == MAP_FAILED ? nullptr : held;
}

void releaseAddressSpace(void* held, u64 bytes) {
    if (held) munmap(held, (size_t)bytes);
}

void lockTableMemory(void* memory, u64 bytes) {
    if (memory && bytes > 0) (void)mlock(memory, (size_t)bytes);
}

void unlockTableMemory(void* memory, u64 bytes) {
    if (memory && bytes > 0) (void)munlock(memory, (size_t)bytes);
}
