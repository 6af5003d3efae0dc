// Child keys: the fixed start and 1.e4 keys, en-passant keys in and out, the
// same position by two roads, castling and promotion terms.
#include <gtest/gtest.h>

#include "engine/position/gamerecord.h"
#include "engine/position/keys.h"
#include "support/fixtures.h"

namespace {

constexpr u64 START_KEY = 0x8A728BF864136298ull;
constexpr u64 AFTER_E4_KEY = 0xFF696497ECA23587ull;

// The child key after one move, checked against the key from scratch.
u64 childKey(Position& parent, const char* text, Position* child) {
    // The child's key is not ready after makeMove alone: updateHashKey has to run before hashKey
    // is read. The incremental result is then checked against keyFromScratch on the same board.
    parent.makeMove(moveFromText(parent, text), child);
    child->updateHashKey();
    EXPECT_EQ(child->hashKey, keyFromScratch(*child)) << text;
    return child->hashKey;
}

// Plays the moves with playGameMove on rootNode, the game path rather than a search child, and
// checks the key kept there against the key from scratch.
u64 keyAfterGame(const char* fen, std::initializer_list<const char*> moves) {
    setupFen(fen);
    for (const char* text : moves) playGameMove(moveFromText(rootNode, text));
    EXPECT_EQ(rootNode.hashKey, keyFromScratch(rootNode));
    return rootNode.hashKey;
}

TEST(HashKey, StartPositionAndFirstMove) {
    Position& root = setupFen(nullptr);
    EXPECT_EQ(root.hashKey, START_KEY);
    Position child(root.pg);
    EXPECT_EQ(childKey(root, "e2e4", &child), AFTER_E4_KEY);
    // With squareOf's layout of 16 squares per rank, 0x14 is e2 and 0x34 is e4. The push takes the
    // pawn term off one square, puts it on the other and flips the side, with no en-passant term.
    EXPECT_EQ(AFTER_E4_KEY, START_KEY ^ pieceKeys[WHITE_PAWN][0x14] ^ pieceKeys[WHITE_PAWN][0x34] ^ sideKey);
    EXPECT_TRUE(child.nodeFlags & EP_POSSIBLE) << "every double push sets the square";
    EXPECT_EQ(child.epSquare, 0x24);
    // epSquare records the passed square on any double push, but only epKeySquare feeds the key.
    // It stays NO_SQUARE while no pawn can capture there.
    EXPECT_EQ(child.epKeySquare, NO_SQUARE) << "no black pawn can take on e3";
    child.unmakeMove();
    EXPECT_EQ(keyAfterGame(nullptr, {"e2e4"}), AFTER_E4_KEY);
}

TEST(HashKey, EnPassantKeyComesAndGoes) {
    // The black pawn on d4 can take on e3, so here epKeySquare is set and epKeys[0x24] joins the
    // key.
    Position& root = setupFen("4k3/8/8/8/3p4/8/4P3/4K3 w - -");
    Position child(root.pg), grandchild(root.pg);
    u64 keyed = childKey(root, "e2e4", &child);
    EXPECT_EQ(child.epKeySquare, 0x24);
    EXPECT_EQ(keyed, root.hashKey ^ pieceKeys[WHITE_PAWN][0x14] ^ pieceKeys[WHITE_PAWN][0x34] ^ sideKey ^ epKeys[0x24]);
    childKey(child, "e8d8", &grandchild);
    // The reply XORs epKeys[0x24] a second time, which removes it, next to the king's move from e8
    // (0x74) to d8 (0x73) and the side flip.
    EXPECT_EQ(grandchild.hashKey, keyed ^ epKeys[0x24] ^ pieceKeys[BLACK_KING][0x74] ^ pieceKeys[BLACK_KING][0x73] ^ sideKey);
    grandchild.unmakeMove();
    child.unmakeMove();
}

TEST(HashKey, EnPassantCaptureMeetsTheOrdinaryRoad) {
    // 3.exd6 en passant and 3.d6 after 2.exd5 leave the same position.
    u64 enPassant = keyAfterGame(nullptr, {"e2e4", "g8f6", "e4e5", "d7d5", "e5d6"});
    u64 ordinary = keyAfterGame(nullptr, {"e2e4", "d7d5", "e4d5", "g8f6", "d5d6"});
    // Both games reach the same board with no en-passant chance left, so the two keys must agree
    // with each other and with the key set up from the FEN.
    EXPECT_EQ(enPassant, ordinary);
    EXPECT_EQ(enPassant, setupFen("rnbqkb1r/ppp1pppp/3P1n2/8/8/8/PPPP1PPP/RNBQKBNR b KQkq -").hashKey);

    // The same for Black, from a set-up en-passant square.
    u64 black = keyAfterGame("4k3/8/8/8/3pP3/8/8/4K3 b - e3", {"d4e3"});
    // The captured white pawn leaves e4, not the target e3, so the result must match a board that
    // holds only the black pawn on e3.
    EXPECT_EQ(black, setupFen("4k3/8/8/8/8/4p3/8/4K3 w - -").hashKey);
}

TEST(HashKey, CastlingAndPromotionTerms) {
    Position& root = setupFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
    Position child(root.pg);
    u64 key = root.hashKey;
    // Castling XORs the king and rook out of their home squares and into their new ones, then adds
    // the side key. No castling-rights term appears.
    EXPECT_EQ(childKey(root, "e1g1", &child), key ^ pieceKeys[WHITE_KING][0x04] ^ pieceKeys[WHITE_KING][0x06] ^
                                                  pieceKeys[WHITE_ROOK][0x07] ^ pieceKeys[WHITE_ROOK][0x05] ^ sideKey);
    child.unmakeMove();
    EXPECT_EQ(childKey(root, "e1c1", &child), key ^ pieceKeys[WHITE_KING][0x04] ^ pieceKeys[WHITE_KING][0x02] ^
                                                  pieceKeys[WHITE_ROOK][0x00] ^ pieceKeys[WHITE_ROOK][0x03] ^ sideKey);
    child.unmakeMove();

    Position& promoting = setupFen("6k1/4P3/8/8/8/8/8/4K3 w - -");
    key = promoting.hashKey;
    EXPECT_EQ(childKey(promoting, "e7e8n", &child),
              key ^ pieceKeys[WHITE_PAWN][0x64] ^ pieceKeys[WHITE_KNIGHT][0x74] ^ sideKey);
    // The move's to-field for this under-promotion is not the plain board square 0x74, yet the key
    // holds the knight on 0x74.
    EXPECT_EQ(moveTo(child.lastMove) & 0xFF, 0xA4);
    child.unmakeMove();
    EXPECT_EQ(childKey(promoting, "e7e8", &child),
              key ^ pieceKeys[WHITE_PAWN][0x64] ^ pieceKeys[WHITE_QUEEN][0x74] ^ sideKey);
    child.unmakeMove();

    // Black under-promotion with capture, and castling on the other wing.
    Position& black = setupFen("4k2r/8/8/8/8/8/6p1/4K2R b k -");
    key = black.hashKey;
    // A capturing promotion takes three piece terms: the pawn leaves g2 (0x16), the black rook
    // arrives on h1 (0x07) and the white rook leaves h1.
    EXPECT_EQ(childKey(black, "g2h1r", &child), key ^ pieceKeys[BLACK_PAWN][0x16] ^ pieceKeys[BLACK_ROOK][0x07] ^
                                                   pieceKeys[WHITE_ROOK][0x07] ^ sideKey);
    child.unmakeMove();
    EXPECT_EQ(childKey(black, "e8g8", &child), key ^ pieceKeys[BLACK_KING][0x74] ^ pieceKeys[BLACK_KING][0x76] ^
                                                  pieceKeys[BLACK_ROOK][0x77] ^ pieceKeys[BLACK_ROOK][0x75] ^ sideKey);
    child.unmakeMove();
}

TEST(HashKey, CastlingRightsStayOutAndRepeatsAgree) {
    // Castling rights stay out of the key, so the same board with and without KQkq gives the same
    // key.
    EXPECT_EQ(setupFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -").hashKey,
              setupFen("r3k2r/8/8/8/8/8/8/R3K2R w - -").hashKey);

    Position& root = setupFen("r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
    Position child(root.pg);
    u64 first = childKey(root, "a1a8", &child);
    child.unmakeMove();
    EXPECT_EQ(childKey(root, "a1a8", &child), first);
    // A second updateHashKey on the same child must give the same key again, not toggle it.
    child.updateHashKey();
    EXPECT_EQ(child.hashKey, first) << "a second update on the same board gives the same key";
    child.unmakeMove();
}

}  // namespace
