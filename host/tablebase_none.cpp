// The tablebase layer of a build without a table-reading library: it knows
// no table file format, so no folder yields a table and every probe misses.
#include "host/tablebase.h"

int tbInit(const char* folders) {
    (void)folders;
    return 0;
}

void tbClose() {}

void tbSetCache(void* buffer, u32 bytes) {
    (void)bytes;
    keepCacheBuffer(buffer);
}

int tbFindTable(const int counts[TB_MATERIAL_COUNTS]) {
    (void)counts;
    return 0;
}

bool tbIsRegistered(int id, int sideIndex) {
    (void)id;
    (void)sideIndex;
    return false;
}

const TableDescriptor* tableDescriptor(int id) {
    (void)id;
    return nullptr;
}

int tbProbeEntry(int id, int sideIndex, u64 index) {
    (void)id;
    (void)sideIndex;
    (void)index;
    return TB_NO_VALUE;
}

const TablebaseCode ownTablebaseCode = {tbFindTable, tbIsRegistered, tableDescriptor, tbProbeEntry};
