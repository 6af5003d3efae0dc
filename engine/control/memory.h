// Memory for the transposition table: where it comes from, how much the
// machine can back, and best-effort locking of its pages.
#pragma once

#include "types.h"

// A source of table memory. HashTable::allocate takes one, so that a failing
// or limited source can stand in for the machine's. The memory it takes is
// zero-filled: all-zero bytes are an empty table, so no entry is written.
struct TableAllocator {
    void* (*take)(u64 bytes);               // zero-filled; null when the request cannot be had
    void (*give)(void* memory, u64 bytes);  // returns what take gave, with its size
};

// The machine's memory, page-aligned, refusing what cannot be backed.
extern const TableAllocator defaultTableAllocator;

// Memory the machine can hand out now without swapping, in bytes.
u64 availableMemoryBytes();

void* takeTableMemory(u64 bytes);
void giveTableMemory(void* memory, u64 bytes);

// Address space held without memory behind it, so that what is mapped
// meanwhile leaves that much room; null when not even that can be had.
void* holdAddressSpace(u64 bytes);
void releaseAddressSpace(void* held, u64 bytes);

// Keep the pages resident, and release them again; failures are ignored.
void lockTableMemory(void* memory, u64 bytes);
void unlockTableMemory(void* memory, u64 bytes);
