// Deep perft rows, with every node's key and every unmake checked as in the
// shallow rows.
#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace {

const char* const KIWIPETE = "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -";
const char* const ROOK_ENDING = "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -";
const char* const PROMOTIONS = "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -";
const char* const DISCOVERIES = "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -";

const PerftCase DEEP_CASES[] = {
    {nullptr, 4, 197281},
    {nullptr, 5, 4865609},
    {KIWIPETE, 3, 97862},
    {KIWIPETE, 4, 4085603},
    {ROOK_ENDING, 4, 43238},
    {ROOK_ENDING, 5, 674624},
    {PROMOTIONS, 4, 422333},
    {DISCOVERIES, 3, 62379},
    {DISCOVERIES, 4, 2103487},
};

}  // namespace

TEST(PerftSlow, DeepCountsWithKeyAndBoardChecks) { expectPerftCounts(DEEP_CASES, std::size(DEEP_CASES)); }
