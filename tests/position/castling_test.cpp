// Castling generation: the rights, the rook on its corner, free squares between,
// and the attack tests on the king's square and the square it passes.
#include <gtest/gtest.h>

#include "engine/position/exchange.h"
#include "support/fixtures.h"

namespace {

// One row: the position and, for each castling move that must be generated,
// its text and whether it is legal once made ("e1c1+" legal, "e1g1-" not).
struct CastlingCase {
    const char* name;
    const char* fen;
    const char* expected;
};

const CastlingCase CASTLING_CASES[] = {
    {"both ways free", "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1+ e1g1+"},
    {"black both ways free", "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8+ e8g8+"},
    {"no rights", "r3k2r/8/8/8/8/8/8/R3K2R w - - 0 1", ""},
    {"only the king-side right", "r3k2r/8/8/8/8/8/8/R3K2R w K - 0 1", "e1g1+"},
    {"in check", "4k3/4r3/8/8/8/8/8/R3K2R w KQ - 0 1", ""},
    {"black in check", "r3k2r/8/8/8/8/8/8/4R1K1 b kq - 0 1", ""},
    {"f1 attacked: no O-O", "5rk1/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1+"},
    {"d1 attacked: no O-O-O", "3rk3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1g1+"},
    {"d8 attacked by a pawn: no black O-O-O", "r3k2r/2P5/8/8/8/8/8/4K3 b kq - 0 1", "e8g8+"},
    {"g1 attacked only: O-O generated, illegal", "4k1r1/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1+ e1g1-"},
    {"c1 attacked only: O-O-O generated, illegal", "2r1k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1- e1g1+"},
    {"only b1 attacked: O-O-O legal", "1r2k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", "e1c1+ e1g1+"},
    {"only b8 attacked: black O-O-O legal", "r3k2r/8/8/8/8/8/8/1R2K3 b kq - 0 1", "e8c8+ e8g8+"},
    {"no rook on h1", "4k3/8/8/8/8/8/8/R3K3 w KQ - 0 1", "e1c1+"},
    {"a knight on a1 is no rook", "4k3/8/8/8/8/8/8/N3K2R w KQ - 0 1", "e1g1+"},
    {"b1 occupied", "4k3/8/8/8/8/8/8/RN2K2R w KQ - 0 1", "e1g1+"},
    {"c1 and g1 occupied", "4k3/8/8/8/8/8/8/R1B1K1NR w KQ - 0 1", ""},
    {"f8 occupied by White", "r3kB1r/8/8/8/8/8/8/4K3 b kq - 0 1", "e8c8+"},
};

bool isCastling(const Position& node, Move move) {
    int from = moveFrom(move);
    int to = moveTo(move);
    return node.pg->squares[from]->typeCopy.kind == KIND_KING && (to - from == 2 || from - to == 2);
}

}  // namespace

TEST(Castling, GenerationTable) {
    ensureEngineReady();
    for (const CastlingCase& c : CASTLING_CASES) {
        Position& node = setupFen(c.fen);
        Position child(node.pg);
        std::string found;
        for (Move move : pickerMoves(node, false)) {
            if (!isCastling(node, move)) continue;
            node.makeMove(move, &child);
            bool legal = isLegalAfterMake(node, child) != 0;
            child.unmakeMove();
            if (!found.empty()) found += ' ';
            found += moveText(move) + (legal ? "+" : "-");
        }
        EXPECT_EQ(found, c.expected) << c.name;
    }
}
