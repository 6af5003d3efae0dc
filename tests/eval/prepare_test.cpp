// The preparation entry driven through the body hook: side bias,
// rounding, damping, contempt, margin base, castling repair, the en-prise
// adjustment, the weights and slot release of a full preparation, and a
// save / re-prepare / restore round trip.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/control/settings.h"
#include "engine/eval/prepare.h"
#include "engine/eval/saved.h"
#include "engine/eval/weights.h"
#include "support/fixtures.h"

namespace {

// Drives Position::prepare through prepareBodyHook, which when active replaces the body's score
// and damping with given values and records the type counts, non-pawn material and endgame choice
// the body saw. Each test sets a position with setupFen, sets engineSide, randomOffset or
// settings, prepares a node, then checks node.eval, the board's damping and flags, the castling
// bits, the weights or the saved-preparation slots. SetUp resets settings, randomOffset and the
// hook before each test. TearDown restores the start-up weights, globals and settings and releases
// every slot, because mainBoard and these globals are shared with the other tests.
class Prepare : public ::testing::Test {
protected:
    void SetUp() override {
        ensureEngineReady();
        settings = defaultSettings;
        randomOffset = 0;
        // Value-initialising the hook clears active, so prepare runs the real body unless a test
        // calls prepareWith.
        prepareBodyHook = {};
    }
    // Other tests read mainBoard's piece values and the two globals as start-up leaves them.
    void TearDown() override {
        settings = defaultSettings;
        setMiddlegameWeights(&mainBoard);
        setEndgameWeights();
        randomOffset = 0;
        engineSide = WHITE;
        evalBase.store(0);
        marginBase.store(0);
        prepareBodyHook = {};
        // Slots that a test claimed and never restored would otherwise stay owned by mainBoard
        // into the next test.
        releaseAllPrepared();
    }
};

// Prepares node with the body's score and damping replaced by score and damping.
void prepareWith(Position& node, int full, int score, int damping) {
    // The hook stays active after the call, so tests can still read what it recorded, such as
    // seenCounts; the next SetUp clears it.
    prepareBodyHook.active = 1;
    prepareBodyHook.score = score;
    prepareBodyHook.damping = damping;
    node.prepare(full);
}

// The trailing comments give the side bias that the closing steps apply: 7 with rich queens, 3
// otherwise in the middlegame and 2 in the endgame, as the expected evals in SCORE_CASES show.
const char* const RICH_QUEENS = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";  // bias 7
const char* const ROOKS_ONLY = "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w - -";          // bias 3: no queen
const char* const POOR_QUEENS = "3qk3/pppppppp/8/8/8/8/PPPPPPPP/3QK3 w - -";          // bias 3: too little
const char* const PAWN_ENDING = "4k3/pppp4/8/8/8/8/PPPP4/4K3 w - -";                  // endgame, bias 2
const char* const PAWN_ENDING_BLACK = "4k3/pppp4/8/8/8/8/PPPP4/4K3 b - -";

// One closing-step case: the body reports score and damping from White's view, and the test checks
// the final eval from the side to move's view, together with the damping the board keeps.
struct ScoreCase {
    const char* name;
    const char* fen;
    int engineSide;
    int randomOffset;
    int contempt;
    int score;           // the body's result, White's view
    int damping;         // the body's half-move damping
    int expectedEval;
    int expectedDamping;  // Board::halfmoveDamping afterwards
};

// Rich queens with engine White turn 100 into 93 by taking off the bias 7; with engine Black the
// bias is added, giving 107. In the damping rows v is the score less the endgame bias 2. A score
// of 102 gives v 100, which is above 45, so eval is 100 - 30 = 70. A score of 22 gives v 20, which
// keeps 7 and leaves 13 as damping. Contempt then adds 25 for the engine's side: 70 + 25 = 95.
const ScoreCase SCORE_CASES[] = {
    {"rich queens, engine White", RICH_QUEENS, WHITE, 0, 0, 100, 0, 93, 0},
    {"rich queens, engine Black", RICH_QUEENS, BLACK, 0, 0, 100, 0, 107, 0},
    {"no queen", ROOKS_ONLY, WHITE, 0, 0, 100, 0, 97, 0},
    {"queens below rich", POOR_QUEENS, BLACK, 0, 0, 100, 0, 103, 0},
    {"endgame, engine White", PAWN_ENDING, WHITE, 0, 0, 100, 0, 98, 0},
    {"endgame, engine Black", PAWN_ENDING, BLACK, 0, 0, 100, 0, 102, 0},
    {"Black to move sees the negation", PAWN_ENDING_BLACK, WHITE, 0, 0, 100, 0, -98, 0},
    // evalBase = randomOffset + 1; evalBase / 2 truncates toward zero.
    {"offset -2: evalBase -1 adds 0", PAWN_ENDING, WHITE, -2, 0, 100, 0, 98, 0},
    {"offset -1: evalBase 0 adds 0", PAWN_ENDING, WHITE, -1, 0, 100, 0, 98, 0},
    {"offset 1: evalBase 2 adds 1", PAWN_ENDING, WHITE, 1, 0, 100, 0, 99, 0},
    {"offset 2: evalBase 3 adds 1", PAWN_ENDING, WHITE, 2, 0, 100, 0, 99, 0},
    {"offset 2 added after the turn", PAWN_ENDING_BLACK, WHITE, 2, 0, 100, 0, -97, 0},
    // Damping t = 30, so 3t/2 = 45: v is 100, 20 or -60 before the damping.
    {"damping, v above 3t/2", PAWN_ENDING, WHITE, 0, 0, 102, 30, 70, 30},
    {"damping, v at 3t/2", PAWN_ENDING, WHITE, 0, 0, 47, 30, 15, 30},
    {"damping, v inside keeps a third", PAWN_ENDING, WHITE, 0, 0, 22, 30, 7, 13},
    {"damping, negative v inside", PAWN_ENDING, WHITE, 0, 0, -18, 30, -7, -13},
    {"damping, v at -3t/2", PAWN_ENDING, WHITE, 0, 0, -43, 30, -15, -30},
    {"damping, v below -3t/2", PAWN_ENDING, WHITE, 0, 0, -58, 30, -30, -30},
    {"damping, odd t: 3t/2 truncates to 46", PAWN_ENDING, WHITE, 0, 0, 48, 31, 15, 31},
    {"damping stored negated for the engine's opponent", PAWN_ENDING, BLACK, 0, 0, 98, 30, 70, -30},
    {"damping, Black to move, engine White", PAWN_ENDING_BLACK, WHITE, 0, 0, -102, 30, 74, -30},
    {"damping inside, engine's opponent to move", PAWN_ENDING, BLACK, 0, 0, 18, 30, 7, -13},
    {"contempt for the engine to move", PAWN_ENDING, WHITE, 0, 25, 100, 0, 123, 0},
    {"contempt against the engine's opponent", PAWN_ENDING, BLACK, 0, 25, 100, 0, 77, 0},
    {"contempt after damping", PAWN_ENDING, WHITE, 0, 25, 102, 30, 95, 30},
};

TEST_F(Prepare, ClosingStepsTable) {
    for (const ScoreCase& c : SCORE_CASES) {
        Position& node = setupFen(c.fen);
        engineSide = c.engineSide;
        randomOffset = c.randomOffset;
        settings.contempt = c.contempt;
        prepareWith(node, 1, c.score, c.damping);
        EXPECT_EQ(node.eval, c.expectedEval) << c.name;
        EXPECT_EQ(node.pg->halfmoveDamping, c.expectedDamping) << c.name;
        // The damping flag is set exactly when the body reported a positive damping; zero leaves
        // it clear.
        EXPECT_EQ((node.stateFlags & HALFMOVE_DAMPING) != 0, c.damping > 0) << c.name;
        // Every case expects the same margin base, -9, whatever the side, offset or contempt.
        EXPECT_EQ(marginBase.load(), -9) << c.name;
        // evalBase is stored as randomOffset + 1, the value that the offset rows halve.
        EXPECT_EQ(evalBase.load(), c.randomOffset + 1) << c.name;
    }
}

// Without the hook the endgame stand-in returns the material balance at its bases.
TEST_F(Prepare, EndgameStandInScoresTheMaterialAtItsBases) {
    // Black is to move, so the eval is the negation of White's two pawns and knight less the
    // endgame bias 2. The later checks show the endgame piece bases in place, light material at
    // zero and no king-square map.
    Position& end = setupFen("4k3/8/8/8/8/8/3PP3/1N2K3 b - -");
    engineSide = WHITE;
    end.prepare(1);
    EXPECT_EQ(end.eval, -(2 * 84 + 308 - 2));
    EXPECT_EQ(mainBoard.types[WHITE_KING].psqBase, 14000);
    EXPECT_EQ(mainBoard.lightMaterial, 0);
    EXPECT_EQ(mainBoard.kingSquareMap, nullptr);
}

// expectedRights is what is left of the FEN's rights after prepare drops each right whose rook is
// not on its corner. A knight on h1 loses K, a black rook on a1 loses Q, and a white rook on a8
// loses q.
struct CastlingCase {
    const char* fen;
    int expectedRights;
};

const CastlingCase CASTLING_CASES[] = {
    {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", CASTLE_ALL},
    {"r3k3/8/8/8/8/8/8/R3K3 w KQkq -", CASTLE_WQ | CASTLE_BQ},
    {"4k2r/8/8/8/8/8/8/4K2N w KQkq -", CASTLE_BK},
    {"4k3/8/8/8/8/8/8/r3K2R w KQ -", CASTLE_WK},
    {"R3k2r/8/8/8/8/8/8/4K3 w kq -", CASTLE_BK},
};

TEST_F(Prepare, CastlingRightsWithoutTheirRookAreCleared) {
    for (const CastlingCase& c : CASTLING_CASES) {
        Position& node = setupFen(c.fen);
        node.prepare(1);
        EXPECT_EQ(node.stateFlags & CASTLE_ALL, c.expectedRights) << c.fen;
    }
}

// victimCode names the type whose count the body sees lowered after the move. Promotions count
// under the promoted type. EMPTY_CODE marks the rows where nothing is lowered: a defended piece, a
// blocked attacker, a king, a quiet move or castling.
struct EnPriseCase {
    const char* name;
    const char* fen;
    const char* move;
    int victimCode;  // the type whose count the body sees lowered; EMPTY_CODE for none
};

const EnPriseCase EN_PRISE_CASES[] = {
    {"knight taken by a pawn", "4k3/2p5/3p4/8/4N3/8/8/4K3 w - -", "e4d6", WHITE_KNIGHT},
    {"rook attacked by a rook, undefended", "3rk3/8/8/3p4/8/8/8/3RK3 w - -", "d1d5", WHITE_ROOK},
    {"rook attacked by a rook, defended", "3rk3/8/8/3p4/4P3/8/8/3RK3 w - -", "d1d5", EMPTY_CODE},
    {"attacker's line blocked", "3rk3/3p4/8/3p4/8/8/8/3RK3 w - -", "d1d5", EMPTY_CODE},
    {"a king is never the victim", "3rk3/8/8/8/8/8/3p4/4K3 w - -", "e1d2", EMPTY_CODE},
    {"queen promotion stays on rank 8", "3k4/4P3/8/8/8/8/8/4K3 w - -", "e7e8q", WHITE_QUEEN},
    {"White under-promotion folds to rank 8", "3k4/4P3/8/8/8/8/8/4K3 w - -", "e7e8n", WHITE_KNIGHT},
    {"Black under-promotion folds to rank 1", "4k3/8/8/8/8/8/3p4/4K3 b - -", "d2d1r", BLACK_ROOK},
    {"en passant victim", "4k3/2p5/8/3pP3/8/8/8/4K3 w - d6", "e5d6", WHITE_PAWN},
    {"quiet move leaves a hanging man alone", "4k3/8/8/8/8/2p5/8/3NK3 w - -", "d1b2", EMPTY_CODE},
    {"castling lands on the king", "r3k3/8/8/8/8/8/8/4K2R w K -", "e1g1", EMPTY_CODE},
};

TEST_F(Prepare, EnPriseVictimCountsOnlyDuringTheBody) {
    for (const EnPriseCase& c : EN_PRISE_CASES) {
        Position& root = setupFen(c.fen);
        Position child(&mainBoard);
        Move move = moveFromText(root, c.move);
        root.makeMove(move, &child);
        // Counts and material are read after makeMove, so the values the body sees may differ from
        // them only by the victim.
        int counts[CODE_COUNT];
        for (int code = 0; code < CODE_COUNT; code++) counts[code] = mainBoard.types[code].count;
        int material = mainBoard.nonPawnMaterial;

        prepareWith(child, 1, 0, 0);

        for (int code = 0; code < CODE_COUNT; code++) {
            // Only the victim's code is lowered, by one. The second check shows that prepare puts
            // the count back once the body returns.
            int lowered = code == c.victimCode && code != EMPTY_CODE ? 1 : 0;
            EXPECT_EQ(prepareBodyHook.seenCounts[code], counts[code] - lowered) << c.name << ", code " << code;
            EXPECT_EQ(mainBoard.types[code].count, counts[code]) << c.name << " after, code " << code;
        }
        // A lowered pawn leaves non-pawn material unchanged; any other victim takes off its
        // middlegame value.
        int kind = mainBoard.types[c.victimCode].kind;
        int taken = c.victimCode == EMPTY_CODE || kind == KIND_PAWN ? 0 : mainBoard.types[c.victimCode].mgValue;
        EXPECT_EQ(prepareBodyHook.seenNonPawnMaterial, material - taken) << c.name;
        EXPECT_EQ(mainBoard.nonPawnMaterial, material) << c.name << " after";
        child.unmakeMove();
    }
}

// The body is chosen on the material before the victim comes off: 1170 before,
// 945 after, against a threshold of 967.
TEST_F(Prepare, BodyIsChosenBeforeTheEnPriseAdjustment) {
    // The knight takes on d6, where the c7 pawn can take it. The body sees 945 yet reports
    // seenEndgame 0, so the middlegame body was picked on 1170. The eval is the body's 100 less
    // the bias 3, negated because Black is to move.
    Position& root = setupFen("4k3/2p5/3p1n2/8/4N3/8/8/3QK3 w - -");
    Position child(&mainBoard);
    root.makeMove(moveFromText(root, "e4d6"), &child);
    engineSide = WHITE;
    prepareWith(child, 1, 100, 0);
    EXPECT_EQ(prepareBodyHook.seenNonPawnMaterial, 945);
    EXPECT_EQ(prepareBodyHook.seenEndgame, 0);
    EXPECT_EQ(child.eval, -(100 - 3));
    child.unmakeMove();
}

TEST_F(Prepare, FullPreparationSetsBothWeightSetsAndFreesEverySlot) {
    settings.weightPercent[9] = 150;
    settings.weightPercent[4] = 50;
    Position& middle = setupFen(RICH_QUEENS);
    // Cleared so that the check below shows the root preparation wrote it.
    pawnTargetWeightEg = 0;
    // Three slots are held before a root preparation; prepare(1) must free every one of them.
    for (int i = 0; i < 3; i++) ASSERT_NE(savePrepared(&mainBoard), nullptr);
    middle.prepare(1);
    EXPECT_EQ(pawnTargetWeightEg, 34) << "endgame weights at a middlegame root";
    EXPECT_EQ(pawnTargetWeight, 9);
    EXPECT_EQ(mainBoard.types[BLACK_KNIGHT].mgValue, 112);
    for (const SavedPreparation& slot : savedPreparations) ASSERT_EQ(slot.owner.load(), nullptr);

    Position& end = setupFen(PAWN_ENDING);
    SavedPreparation* held = savePrepared(&mainBoard);
    ASSERT_NE(held, nullptr);
    end.prepare(0);
    EXPECT_EQ(held->owner.load(), &mainBoard) << "a preparation inside the tree keeps the slots";
    end.prepare(1);
    EXPECT_EQ(held->owner.load(), nullptr);
    EXPECT_EQ(mainBoard.types[WHITE_QUEEN].egValue, 496) << "piece values at an endgame root";
}

TEST_F(Prepare, SaveReprepareRestoreIsExact) {
    // A distinct map address, so the check can show that restore brings back the pointer itself.
    static const u8 regionMap[128] = {};
    Position& root = setupFen("3qk3/pppppppp/8/8/8/8/PPPPPPPP/3QK3 w - -");
    engineSide = WHITE;
    prepareWith(root, 1, 40, 25);
    // Fields a body may leave at zero get values of their own.
    for (int row = 0; row < PSQ_ROWS; row++)
        for (int square = 0; square < PSQ_SQUARES; square++)
            mainBoard.prepared.psqTables[row][square] = (i16)(row * 131 - square * 3);
    mainBoard.prepared.pawnFileSpan = 5;
    mainBoard.prepared.passedPawnTable = passedPawnMgQueens;
    mainBoard.lightMaterial = 1;
    mainBoard.kingSquareMap = regionMap;
    mainBoard.types[BLACK_PAWN].psqBase = -77;
    // This snapshot, taken after the outer preparation and the hand-set fields, is what
    // restorePrepared must reproduce byte for byte.
    KeptPreparation before = keep(&mainBoard);

    SavedPreparation* slot = savePrepared(&mainBoard);
    ASSERT_NE(slot, nullptr);
    Position child(&mainBoard);
    // Queen takes queen, so the inner preparation runs on an endgame, as seenEndgame confirms.
    root.makeMove(moveFromText(root, "d1d8"), &child);
    // full is 0, so this inner preparation leaves the claimed slot owned until restorePrepared.
    prepareWith(child, 0, -60, 0);
    EXPECT_EQ(prepareBodyHook.seenEndgame, 1);
    EXPECT_FALSE(sameKept(keep(&mainBoard), before)) << "the inner preparation must change something";

    restorePrepared(&mainBoard, slot);
    KeptPreparation after = keep(&mainBoard);
    EXPECT_EQ(std::memcmp(&after.prepared, &before.prepared, sizeof before.prepared), 0);
    EXPECT_EQ(std::memcmp(after.psqBases, before.psqBases, sizeof before.psqBases), 0);
    EXPECT_EQ(std::memcmp(after.piecePsq, before.piecePsq, sizeof before.piecePsq), 0);
    EXPECT_EQ(after.lightMaterial, 1);
    EXPECT_EQ(after.halfmoveDamping, before.halfmoveDamping);
    EXPECT_EQ(after.kingSquareMap, regionMap);
    // Restoring also frees the slot it read from.
    EXPECT_EQ(slot->owner.load(), nullptr);
    child.unmakeMove();
}

}  // namespace
