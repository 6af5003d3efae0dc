// The closing steps of the middlegame preparation: the scaling by material
// and clock, the open-file material term and the final sum.
#include <gtest/gtest.h>

#include <string>

#include "engine/control/settings.h"
#include "engine/eval/prepared.h"
#include "engine/eval/middlegame.h"
#include "engine/position/position.h"
#include "support/fixtures.h"
#include "support/middlegamesteps.h"

namespace {

using MiddlegameSum = MiddlegameSteps;

struct BaseCase {
    const char* name;
    const char* fen;
    int materialDrawScaling;
    int clock;
    int drawClass;
    int queen, rook, pawn;
    int whiteKnight, blackKnight, whiteBishop, blackBishop;
};

TEST_F(MiddlegameSum, BasesAfterScaling) {
    const char* const queenRook = "r3k3/pp6/8/8/8/8/8/3QK3 w - -";
    const char* const threePieces = "3rk3/3pp3/8/8/8/8/3PP3/R2QK3 w - -";
    const BaseCase cases[] = {
        // drawClass 2: everything at 17/64.
        {"queen against rook", queenRook, 1, 0, 2, 264, 136, 22, 83, 82, 85, 86},
        {"the same unscaled", queenRook, 0, 0, 0, 992, 511, 84, 312, 308, 319, 323},
        // drawClass 1: at most 39/64.
        {"knight against bishop", "4kb1r/ppppp3/8/8/8/8/PPPPP3/4KN1R w - -", 1, 0, 1, 605, 311, 51, 188, 188, 197,
         197},
        // The clock's factor: 35, 18, and 0 where the formula gives -1.
        {"clock 1", threePieces, 1, 1, 0, 543, 279, 46, 171, 168, 177, 177},
        {"clock 50", threePieces, 1, 50, 0, 279, 144, 24, 88, 87, 91, 91},
        {"clock 110", threePieces, 1, 110, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const BaseCase& c : cases) {
        settings.materialDrawScaling = c.materialDrawScaling;
        Position& node = setupFen(c.fen);
        node.halfmoveClock = c.clock;
        runMiddlegameBody(node);
        const PieceType* types = mainBoard.types;
        EXPECT_EQ(mainBoard.prepared.drawClass, c.drawClass) << c.name;
        EXPECT_EQ(types[WHITE_QUEEN].psqBase, c.queen) << c.name;
        EXPECT_EQ(types[BLACK_QUEEN].psqBase, c.queen) << c.name;
        EXPECT_EQ(types[WHITE_ROOK].psqBase, c.rook) << c.name;
        EXPECT_EQ(types[BLACK_ROOK].psqBase, c.rook) << c.name;
        EXPECT_EQ(types[WHITE_PAWN].psqBase, c.pawn) << c.name;
        EXPECT_EQ(types[BLACK_PAWN].psqBase, c.pawn) << c.name;
        EXPECT_EQ(types[WHITE_KNIGHT].psqBase, c.whiteKnight) << c.name;
        EXPECT_EQ(types[BLACK_KNIGHT].psqBase, c.blackKnight) << c.name;
        EXPECT_EQ(types[WHITE_BISHOP].psqBase, c.whiteBishop) << c.name;
        EXPECT_EQ(types[BLACK_BISHOP].psqBase, c.blackBishop) << c.name;
        EXPECT_EQ(types[WHITE_KING].psqBase, 14000) << c.name;
        EXPECT_EQ(types[BLACK_KING].psqBase, 14000) << c.name;
    }
}

TEST_F(MiddlegameSum, ScalingCoversTablesAndIsolationButNotBackwardPawns) {
    runStepsThrough(setupFen("4k3/pp6/8/8/8/8/PP6/4K3 w - -"), 14);
    PreparedEval& prep = mainBoard.prepared;
    mainBoard.types[WHITE_KING].psq[0x04] = 3;
    mainBoard.types[BLACK_KNIGHT].psq[0x55] = -3;
    mainBoard.types[WHITE_QUEEN].psq[0x77] = 100;
    prep.backwardPawnPenalty[2][0] = 40;
    prep.isolatedPawnPenalty[2][0] = 40;
    prep.isolatedFilePenalty[0][7] = -40;
    MiddlegameContext ctx{};
    ctx.baseScore = -3;
    scalePreparation(&mainBoard, &ctx, 17);
    // (x * 17 + 32) >> 6, the shift rounding -51 + 32 down to -1.
    EXPECT_EQ(mainBoard.types[WHITE_KING].psq[0x04], 1);
    EXPECT_EQ(mainBoard.types[BLACK_KNIGHT].psq[0x55], -1);
    EXPECT_EQ(mainBoard.types[WHITE_QUEEN].psq[0x77], 27);
    EXPECT_EQ(ctx.baseScore, -1);
    EXPECT_EQ(prep.backwardPawnPenalty[2][0], 40);
    EXPECT_EQ(prep.isolatedPawnPenalty[2][0], 11);
    EXPECT_EQ(prep.isolatedFilePenalty[0][7], -11);
    EXPECT_EQ(mainBoard.types[WHITE_KING].psqBase, 14000);
    EXPECT_EQ(mainBoard.types[BLACK_PAWN].psqBase, 22);
    for (int square = 0; square < PSQ_SQUARES; square++) EXPECT_EQ(emptyPsq[square], 0);
}

struct OpenFileCase {
    const char* name;
    const char* fen;
    int score;
};

// Without scaling, 1 to 3 open files: 12 for the side a minor exchange up.
TEST_F(MiddlegameSum, OpenFileMaterialTerm) {
    const OpenFileCase cases[] = {
        {"White a rook up", "r3k3/pppppp2/8/8/8/8/PPPPPP2/R3K2R w - -", 12},
        {"Black a rook up", "r3k2r/pppppp2/8/8/8/8/PPPPPP2/R3K3 w - -", -12},
        {"no open file", "r3k3/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w - -", 0},
        {"four open files", "r3k3/pppp4/8/8/8/8/PPPP4/R3K2R w - -", 0},
    };
    for (const OpenFileCase& c : cases) {
        Position& node = setupFen(c.fen);
        MiddlegameContext ctx = runStepsThrough(node, 14);
        ctx.baseScore = 0;
        scaleOrAddOpenFileTerm(&mainBoard, &ctx, node.stateFlags, node.halfmoveClock);
        EXPECT_EQ(ctx.baseScore, c.score) << c.name;
    }
}

TEST_F(MiddlegameSum, FinalSum) {
    // White: a2 alone on its file and isolated, e2 f2, Rh1 on a file without
    // pawns. Black: c7 and c6 isolated on one file, Ra8.
    Position& node = setupFen("r3k3/2p5/2p5/8/8/8/P3PP2/4K2R w - -");
    MiddlegameContext ctx = runStepsThrough(node, 14);
    PreparedEval& prep = mainBoard.prepared;
    mainBoard.types[WHITE_PAWN].psq[0x10] = 3;
    mainBoard.types[WHITE_ROOK].psq[0x07] = -7;
    mainBoard.types[BLACK_PAWN].psq[0x62] = 5;
    prep.isolatedPawnPenalty[2][0] = 11;
    prep.isolatedFilePenalty[0][2] = -5;  // half is -2, toward zero
    prep.rookOpenFileBonus = 4;
    mainBoard.types[BLACK_ROOK].psqBase = 999;  // every rook takes White's base
    mainBoard.types[BLACK_QUEEN].psqBase = 123;  // no black queen on the board
    ctx.baseScore = 17;
    int white = (87 - 11) + 84 + 84 + (-7 + 511 + 4) + 14000;
    int black = (89 + 2) + (84 + 2) + 511 + 14000;
    EXPECT_EQ(finalSum(&mainBoard, &ctx), 17 + white - black);
    EXPECT_EQ(mainBoard.squares[0x10]->psq, 87) << "the isolation loss stays out of the man";
    EXPECT_EQ(mainBoard.squares[0x07]->psq, 508);
    EXPECT_EQ(mainBoard.squares[0x70]->psq, 511);
    EXPECT_EQ(mainBoard.squares[0x62]->psq, 89);
    for (const Piece& record : mainBoard.pieces)
        EXPECT_EQ(record.typeCopy.psqBase, record.type->psqBase) << "record of code " << record.type->code;
}

TEST_F(MiddlegameSum, NoPawns) {
    Position& node = setupFen("4k3/8/8/8/8/8/8/RNBQK3 w - -");
    node.halfmoveClock = 20;
    runMiddlegameBody(node);
    EXPECT_EQ(mainBoard.prepared.openFileCount, 8);
    EXPECT_EQ(mainBoard.prepared.pawnFileSpan, -9);
    EXPECT_EQ(mainBoard.halfmoveDamping, 0);
    EXPECT_EQ(node.stateFlags & HALFMOVE_DAMPING, 0);
}

// Each man's psq is its table entry and its type's base, a rook's with the
// open-file bonus on a file without pawns.
void expectPsqFromTables(const char* name) {
    for (int colour : {WHITE, BLACK}) {
        for (const Piece* piece = mainBoard.sides[colour + 1]->sentinel.next; piece != &mainBoard.header;
             piece = piece->next) {
            int file = fileOf(piece->square);
            bool open = mainBoard.white.pawnsOnFile[file + 1] == 0 && mainBoard.black.pawnsOnFile[file + 1] == 0;
            int bonus = piece->type->kind == KIND_ROOK && open ? mainBoard.prepared.rookOpenFileBonus : 0;
            EXPECT_EQ(piece->psq, piece->type->psq[piece->square] + piece->type->psqBase + bonus)
                << name << " square " << piece->square;
        }
    }
}

// Positions where no deliberate asymmetry of the body fires: no bishops, no
// queens, rooks on both sides, no pawn whose left-hand file alone holds an
// enemy pawn ahead of it, drawClass 0 at clock 0.
const char* const FLIP_FIXTURES[] = {
    "r3k2r/ppp2ppp/2n2n2/3pp3/3PP3/2N2N2/PPP2PPP/R3K2R w KQkq -",
    "r4rk1/pp3ppp/2n1pn2/3p4/3P4/2N2N2/PP2PPPP/2R2RK1 w - -",
    "2r2rk1/p4ppp/1pn2n2/2p1p3/4P3/2P2N1P/PP1N1PP1/2RR2K1 w - -",
    "3r2k1/pp3ppp/2n5/3p4/3P4/5N2/PP3PPP/2R3K1 b - -",
    "2r2rk1/2p2ppp/2n1p3/3p4/3P4/4PN2/2P2PPP/2R2RK1 w - -",  // open a- and b-files: passer squares on all ranks
};

// The eval of a node from the side to move's view, with the engine on that side.
int evalAsMover(const char* fen) {
    Position& node = setupFen(fen);
    engineSide = node.sideToMove;
    node.prepare(1);
    return node.eval;
}

TEST_F(MiddlegameSum, ColourFlipMirrorsEverything) {
    randomOffset = 0;
    for (const char* fen : FLIP_FIXTURES) {
        std::string mirrored = mirrorFen(fen);
        EXPECT_EQ(evalAsMover(mirrored.c_str()), evalAsMover(fen)) << fen;

        int score = runMiddlegameBody(setupFen(fen));
        ASSERT_EQ(mainBoard.prepared.drawClass, 0) << fen;
        expectPsqFromTables(fen);
        KeptPreparation white = keep(&mainBoard);
        SideRecord whiteSide = mainBoard.white, blackSide = mainBoard.black;

        EXPECT_EQ(runMiddlegameBody(setupFen(mirrored.c_str())), -score) << fen;
        expectPsqFromTables(mirrored.c_str());
        for (int code = 0; code < CODE_COUNT; code++) {
            if (code == EMPTY_CODE) continue;
            int other = CODE_COUNT - 1 - code;
            EXPECT_EQ(mainBoard.types[other].psqBase, white.psqBases[code]) << fen << " code " << code;
            int row = PSQ_ROW_OF_CODE[code], otherRow = PSQ_ROW_OF_CODE[other];
            for (int square = 0; square < PSQ_SQUARES; square++) {
                if (!onBoard(square)) continue;
                EXPECT_EQ(mainBoard.prepared.psqTables[otherRow][square ^ 0x70], white.prepared.psqTables[row][square])
                    << fen << " code " << code << " square " << square;
            }
        }
        for (int i = 0; i < 128; i++) {
            EXPECT_EQ(mainBoard.black.passerSquares[i ^ 0x70], whiteSide.passerSquares[i]) << fen << " " << i;
            EXPECT_EQ(mainBoard.white.passerSquares[i ^ 0x70], blackSide.passerSquares[i]) << fen << " " << i;
            EXPECT_EQ(mainBoard.black.squareFlags[i ^ 0x70], whiteSide.squareFlags[i]) << fen << " " << i;
            EXPECT_EQ(mainBoard.white.squareFlags[i ^ 0x70], blackSide.squareFlags[i]) << fen << " " << i;
        }
    }
}

// The start position is symmetric and none of the body's deliberate
// asymmetries reaches a man's square: the body is 0, and what remains of the
// eval is the engine's own side's term.
TEST_F(MiddlegameSum, StartPosition) {
    randomOffset = 0;
    Position& node = setupFen(nullptr);
    node.halfmoveClock = 0;
    EXPECT_EQ(runMiddlegameBody(node), 0);
    for (int side : {WHITE, BLACK}) {
        Position& start = setupFen(nullptr);
        engineSide = side;
        start.prepare(1);
        EXPECT_EQ(start.eval, side == WHITE ? -7 : 7) << "engine side " << side;
    }
}

TEST_F(MiddlegameSum, SecondPreparationIsByteEqual) {
    for (const char* fen : FLIP_FIXTURES) {
        Position& node = setupFen(fen);
        int first = runMiddlegameBody(node);
        KeptPreparation kept = keep(&mainBoard);
        EXPECT_EQ(runMiddlegameBody(node), first) << fen;
        EXPECT_TRUE(sameKept(keep(&mainBoard), kept)) << fen;
    }
}

}  // namespace
