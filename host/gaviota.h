// The tablebase layer over the Gaviota probing library: tables of 3 to 5 men
// found in the NalimovPath folders, probed for their distance to mate.
#pragma once

#include "host/tablebase.h"

// Most tables a folder list can register; the library's complete 5-men set is smaller.
constexpr int GAVIOTA_MAX_TABLES = 256;

// The index function of a registered table (the same for both side indexes):
// it packs the squares the table's material uses, the ep value and the invert flag.
TbIndexFunction tbIndexFunction(int id, int sideIndex);
