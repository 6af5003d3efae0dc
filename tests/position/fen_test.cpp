// FEN reading, set-up, replay and game moves: accepted and rejected texts, the
// en-passant square, kings, capacities, clocks and the game-key history.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/control/clock.h"
#include "engine/control/settings.h"
#include "engine/position/gamerecord.h"
#include "engine/position/keys.h"
#include "engine/search/hashtable.h"
#include "support/fixtures.h"

namespace {

constexpr u64 START_KEY = 0x8A728BF864136298ull;

int setUp(const char* fen) {
    ensureEngineReady();
    if (parseFen(fen) != 0) return -1;
    return rootNode.setup(&gameRecord);
}

void playTexts(std::initializer_list<const char*> moves) {
    for (const char* text : moves) playGameMove(moveFromText(rootNode, text));
}

// Everything a rejected text must leave as it was.
struct GameState {
    GameRecord record;
    Stopwatch clocks[2];
    u64 key;
    i32 stateFlags;
    u32 nodeFlags;
    i32 sideToMove;
    u64 occupancy;
    int moveNumber;
    BoardSnapshot board;
};

GameState captureState() {
    GameState state;
    std::memcpy(&state.record, &gameRecord, sizeof gameRecord);
    state.clocks[0] = whiteClock;
    state.clocks[1] = blackClock;
    state.key = rootNode.hashKey;
    state.stateFlags = rootNode.stateFlags;
    state.nodeFlags = rootNode.nodeFlags;
    state.sideToMove = rootNode.sideToMove;
    state.occupancy = rootNode.occupancy;
    state.moveNumber = moveNumber;
    state.board = snapshotBoard(rootNode.pg);
    return state;
}

void expectSameState(const GameState& a, const GameState& b, const std::string& what) {
    EXPECT_EQ(std::memcmp(&a.record, &b.record, sizeof a.record), 0) << what << ": game record changed";
    EXPECT_EQ(a.clocks[0].accumulatedMs, b.clocks[0].accumulatedMs) << what;
    EXPECT_EQ(a.clocks[0].running, b.clocks[0].running) << what;
    EXPECT_EQ(a.clocks[1].accumulatedMs, b.clocks[1].accumulatedMs) << what;
    EXPECT_EQ(a.clocks[1].running, b.clocks[1].running) << what;
    EXPECT_EQ(a.key, b.key) << what;
    EXPECT_EQ(a.stateFlags, b.stateFlags) << what;
    EXPECT_EQ(a.nodeFlags, b.nodeFlags) << what;
    EXPECT_EQ(a.sideToMove, b.sideToMove) << what;
    EXPECT_EQ(a.occupancy, b.occupancy) << what;
    EXPECT_EQ(a.moveNumber, b.moveNumber) << what;
    EXPECT_EQ(diffSnapshots(a.board, b.board), "") << what;
}

TEST(Fen, StartPosition) {
    ASSERT_EQ(setUp(nullptr), 0);
    const Board* board = rootNode.pg;
    EXPECT_EQ(rootNode.sideToMove, WHITE);
    EXPECT_EQ(rootNode.stateFlags, CASTLE_ALL);
    EXPECT_EQ(rootNode.nodeFlags, 0u);
    EXPECT_EQ(rootNode.hashKey, START_KEY);
    EXPECT_EQ(keyFromScratch(rootNode), START_KEY);
    EXPECT_EQ(moveNumber, 1);
    EXPECT_EQ(engineSide, BLACK);
    EXPECT_EQ(gameKeyCount, 1);
    EXPECT_EQ(gameKeys[0], START_KEY);
    EXPECT_EQ(board->menCount, 32);
    EXPECT_EQ(board->nonPawnMaterial, 2 * (2 * 225 + 2 * 247 + 2 * 350 + 720));
    EXPECT_EQ(board->types[WHITE_PAWN].count, 8);
    EXPECT_EQ(board->types[BLACK_KNIGHT].count, 2);
    EXPECT_EQ(checkNodeAgainstBoard(rootNode), "");
    for (const Piece& piece : board->pieces) EXPECT_EQ(piece.psq, 0) << "set-up leaves psq values to the preparation";
    for (const PieceType& type : board->types) EXPECT_EQ(type.psqBase, type.mgValue);

    // Both lists in record order: White 17..32, Black 15 down to 0.
    BoardSnapshot snap = snapshotBoard(board);
    ASSERT_EQ(snap.listLength[0], 16);
    ASSERT_EQ(snap.listLength[1], 16);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(snap.lists[0][i], 17 + i);
        EXPECT_EQ(snap.lists[1][i], 15 - i);
    }
}

struct AcceptedCase {
    const char* fen;
    int side;
    int recordCastling;   // as the text grants
    int stateCastling;    // after set-up
    int epSquare;         // in the record
};

TEST(Fen, AcceptedTexts) {
    const AcceptedCase cases[] = {
        {"k7/8/8/8/8/8/8/7K w", WHITE, CASTLE_ALL, 0, NO_SQUARE},
        {"4k3/8/8/8/8/8/8/4K3 b", BLACK, CASTLE_ALL, CASTLE_ALL, NO_SQUARE},
        {"4k3/8/8/8/8/8/8/4K3 W nil nil", WHITE, 0, 0, NO_SQUARE},
        {"4k3/8/8/8/8/8/8/4K3 B - -", BLACK, 0, 0, NO_SQUARE},
        {"4k3/8/8/8/8/8/8/4K3 w qKkQK -", WHITE, CASTLE_ALL, CASTLE_ALL, NO_SQUARE},
        {"4k3/8/8/8/8/8/8/4K3   w   Kq   -   57 99 anything after", WHITE, CASTLE_WK | CASTLE_BQ,
         CASTLE_WK | CASTLE_BQ, NO_SQUARE},
        {"4k3/8/8/8/8/8/8/R3K3 w Q", WHITE, CASTLE_WQ, CASTLE_WQ, NO_SQUARE},
        {"4k3/8/8\t/8/8/8/8/4K3 w -", WHITE, 0, 0, NO_SQUARE},
        {"4k3/8/8/3Pp3/8/8/8/4K3 w - e6", WHITE, 0, 0, 0x54},
        {"4k3/8/8/3Pp3/8/8/8/4K3 w - e6 0 1", WHITE, 0, 0, 0x54},
        {"4k3/8/8/8/3pP3/8/8/4K3 b - e3", BLACK, 0, 0, 0x24},
        // A legal text longer than 80 characters, with a long tail.
        {"r1b1k1n1/1p1p1p1p/p1p1p1p1/1r1b1q1n/N1Q1B1R1/1P1P1P1P/P1P1P1P1/1N1B1K1R w - - 0 1 "
         "................................................................................",
         WHITE, 0, 0, NO_SQUARE},
    };
    ensureEngineReady();
    for (const AcceptedCase& c : cases) {
        ASSERT_EQ(parseFen(c.fen), 0) << c.fen;
        EXPECT_EQ(gameRecord.side, c.side) << c.fen;
        EXPECT_EQ(gameRecord.castling, c.recordCastling) << c.fen;
        EXPECT_EQ(gameRecord.epSquare, c.epSquare) << c.fen;
        EXPECT_EQ(gameRecord.moveNumber, 21) << c.fen;
        EXPECT_EQ(gameRecord.halfmoveClock, 0) << c.fen;
        EXPECT_EQ(gameRecord.resultStatus, 3) << c.fen;
        ASSERT_EQ(rootNode.setup(&gameRecord), 0) << c.fen;
        EXPECT_EQ(rootNode.sideToMove, c.side) << c.fen;
        EXPECT_EQ(rootNode.stateFlags & CASTLE_ALL, c.stateCastling) << c.fen;
        EXPECT_EQ(moveNumber, 21) << c.fen;
        EXPECT_EQ(rootNode.halfmoveClock, 0) << c.fen;
        EXPECT_EQ(rootNode.hashKey, keyFromScratch(rootNode)) << c.fen;
        EXPECT_EQ(checkNodeAgainstBoard(rootNode), "") << c.fen;
    }
    ASSERT_EQ(parseFen("r1b1k1n1/1p1p1p1p/p1p1p1p1/1r1b1q1n/N1Q1B1R1/1P1P1P1P/P1P1P1P1/1N1B1K1R w"), 0);
    EXPECT_STREQ(gameRecord.text, "r1b1k1n1/1p1p1p1p/p1p1p1p1/1r1b1q1n/N1Q1B1R1/1P1P1P1P/P1P1P1P1/1N1B1K1R");
}

TEST(Fen, RejectedTextsChangeNothing) {
    const std::string padded = "4k3/8/8/8/8/8/8/" + std::string(300, '\t') + "4K3 w - -";
    const char* cases[] = {
        "4k3/8/8/8/8/8/8/4K3",          // no side field
        "4k3/8/8/8/8/8/8/4K3 ",         // blank, then nothing
        "4k3/8/8/8/8/8/8/4K3 x - -",    // side letter
        "4k3/8/8/8/8/8/8/4K3 wb - -",   // side field of two letters
        "4k3/8/8/8/8/8/8/4K3 w KX -",   // castling letter
        "4k3/8/8/8/8/8/8/4K3 w -K -",   // character after "-"
        "4k3/8/8/8/8/8/8/4K3 w nilK -", // character after "nil"
        "4k3/8/8/8/8/8/8/4K3 w - e9",   // en passant off the board
        "4k3/8/8/8/8/8/8/4K3 w - i3",
        "4k3/8/8/8/8/8/8/4K3 w - q1",   // in the 0x88 range, but not a square name
        "4k3/8/8/8/8/8/8/4K3 w - e",
        "4k3/8/8/8/8/8/8/4K3 w - e3x",
        "4k3/8/8/8/8/8/8/4K3 w - -x",
        "4k2/8/8/8/8/8/8/4K3 w - -",    // rank of seven squares
        "4k4/8/8/8/8/8/8/4K3 w - -",    // rank of nine squares
        "4k3/8/8/8/8/8/8N/4K3 w - -",   // a man past file h
        "4k3/8/8/8/8/8/63/4K3 w - -",   // squares past file h
        "4k3/8/8/8/8/8/8/4K2X w - -",   // letter
        "4k3/8/8/8/8/8/8/4K9 w - -",    // digit
        "4k3/8/8/8/8/8/8/4K0 w - -",
        "4k3/8/8/8/8/8/4K3 w - -",      // seven ranks
        "4k3/8/8/8/8/8/8/4K2 w - -",    // ends before h1
        "4k3/8/8/8/8/8/PPPPPPPP/P3K3 w - -",  // ninth white pawn
        "4k3/pppppppp/8/8/8/8/8/qq2K3 w - -", // extra queen with every pawn record in use
        "4k3/8/8/8/8/8/8/4K2K w - -",   // second white king
        "4k2k/8/8/8/8/8/8/4K3 w - -",   // second black king
        "8/8/8/8/8/8/8/4K3 w - -",      // no black king
        "4k3/8/8/8/8/8/8/8 w - -",      // no white king
        "8/8/8/8/8/8/8/8 w - -",
        padded.c_str(),                 // placement beyond the record's text
    };

    // A game in progress: set-up, two game moves, running clocks.
    ASSERT_EQ(setUp("r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq -"), 0);
    playTexts({"e2e4", "d7d5"});
    GameState before = captureState();
    for (const char* text : cases) {
        EXPECT_EQ(parseFen(text), -1) << text;
        expectSameState(before, captureState(), text);
    }

    // A placement that set-up itself rejects writes nothing either.
    std::strcpy(gameRecord.text, "4k3/8/8/8/8/8/8/8");
    EXPECT_EQ(rootNode.setup(&gameRecord), -1);
    std::memcpy(gameRecord.text, before.record.text, sizeof gameRecord.text);
    expectSameState(before, captureState(), "set-up of a kingless placement");
}

// Reachability looks at the text alone; a text parseFen rejects is not reachable.
TEST(Fen, ReachablePositions) {
    struct Case {
        const char* fen;
        bool reachable;
    };
    const Case cases[] = {
        {nullptr, true},
        {"4k3/4R3/8/8/8/8/8/4K3 b - -", true},    // the side to move may be in check
        {"4k3/4p3/8/8/8/8/4R3/4K3 w - -", true},  // a blocked line gives no check
        {"8/8/8/8/8/8/3P4/4k2K w - -", true},     // a pawn attacks forward only
        {"4k3/1P6/8/8/8/8/6p1/4K3 w - -", true},  // pawns on the second and seventh ranks
        // The side not to move in check: a rook, with the other king in check
        // too; the queen and the king next to it; a distant bishop; a knight;
        // a pawn of each colour.
        {"4k3/4R3/8/8/8/8/4r3/4K3 w - - 0 1", false},
        {"4k3/4Q3/8/8/8/8/8/4K3 w - - 0 1", false},
        {"8/8/8/3kK3/8/8/8/8 w - - 0 1", false},
        {"8/8/8/3kK3/8/8/8/8 b - - 0 1", false},
        {"4k3/8/8/8/B7/8/8/4K3 w - -", false},
        {"4k3/8/3N4/8/8/8/8/4K3 w - -", false},
        {"4k3/3P4/8/8/8/8/8/4K3 w - -", false},
        {"4k3/8/8/8/8/8/3p4/4K3 b - -", false},
        // Pawns on the first or last rank, of either colour.
        {"4k3/8/8/8/8/8/8/P3K3 w - - 0 1", false},
        {"P3k3/8/8/8/8/8/8/4K3 w - -", false},
        {"4k3/8/8/8/8/8/8/4K2p b - -", false},
        {"4k2p/8/8/8/8/8/8/4K3 b - -", false},
        {"4k3/8/8/8/8/8/8/4K3 x - -", false},  // a text parseFen rejects
    };
    for (const Case& c : cases) EXPECT_EQ(isReachableFen(c.fen), c.reachable) << (c.fen ? c.fen : "start");
}

TEST(Fen, ExtraPiecesTakePawnRecordsInPlace) {
    ASSERT_EQ(setUp("4k3/8/8/8/8/8/P7/NNNK4 w - -"), 0);
    const Board* board = rootNode.pg;
    // a2 takes record 17; the third knight (c1) takes the next free pawn record, 18.
    EXPECT_EQ(board->pieces[17].square, 0x10);
    EXPECT_EQ(board->pieces[18].square, 0x02);
    EXPECT_EQ(board->pieces[18].type, &board->types[WHITE_KNIGHT]);
    EXPECT_EQ(board->pieces[18].typeCopy.code, WHITE_KNIGHT);
    EXPECT_EQ(board->types[WHITE_KNIGHT].count, 3);
    EXPECT_EQ(board->types[WHITE_PAWN].count, 1);
    BoardSnapshot snap = snapshotBoard(board);
    const int whiteOrder[] = {17, 18, 25, 26, 32};
    ASSERT_EQ(snap.listLength[0], 5);
    for (int i = 0; i < 5; i++) EXPECT_EQ(snap.lists[0][i], whiteOrder[i]);
    EXPECT_EQ(checkNodeAgainstBoard(rootNode), "");
}

struct EpCase {
    const char* fen;
    int kept;           // the square that stands, NO_SQUARE when the field is dropped
    bool keyed;         // whether its key is in the position's key
    int legalMoves;     // -1: not counted
};

TEST(Fen, EnPassantSquareStandsOnlyWhenPossible) {
    const EpCase cases[] = {
        {"4k3/8/8/3n4/4P3/8/8/4K3 w - d5", NO_SQUARE, false, -1},  // not on the sixth rank
        {"4k3/8/8/8/8/4P3/8/4K3 w - e4", NO_SQUARE, false, -1},
        {"4k3/8/4n3/3P4/8/8/8/4K3 w - e6", NO_SQUARE, false, -1},  // square occupied
        {"4k3/8/8/3Pn3/8/8/8/4K3 w - e6", NO_SQUARE, false, -1},   // no pawn beyond it
        {"4k3/4r3/8/3Pp3/8/8/8/4K3 w - e6", NO_SQUARE, false, -1}, // the pawn's start square occupied
        {"4k3/8/8/3Pp3/8/8/8/4K3 b - e6", NO_SQUARE, false, -1},   // wrong side to move
        {"4k3/8/8/3Pp3/8/8/8/4K3 w - e6", 0x54, true, 7},
        {"4k3/8/8/8/3pP3/8/8/4K3 b - e3", 0x24, true, 7},
        {"4k3/8/8/4p3/8/8/8/4K3 w - e6", 0x54, false, -1},         // stands, but no pawn to take
        {"4k3/8/8/8/4P3/8/8/4K3 b - e3", 0x24, false, -1},
    };
    for (const EpCase& c : cases) {
        Position& root = setupFen(c.fen);
        EXPECT_EQ(gameRecord.epSquare, c.kept) << c.fen;
        EXPECT_EQ((root.nodeFlags & EP_POSSIBLE) != 0, c.kept != NO_SQUARE) << c.fen;
        if (c.kept != NO_SQUARE) {
            EXPECT_EQ(root.epSquare, c.kept) << c.fen;
        }
        EXPECT_EQ(root.epKeySquare, c.keyed ? c.kept : NO_SQUARE) << c.fen;
        EXPECT_EQ(root.hashKey, keyFromScratch(root)) << c.fen;

        // The key with the field dropped differs by exactly the en-passant key.
        std::string plain = c.fen;
        plain = plain.substr(0, plain.rfind(' ')) + " -";
        u64 keyed = root.hashKey;
        u64 unkeyed = setupFen(plain.c_str()).hashKey;
        EXPECT_EQ(keyed, c.keyed ? unkeyed ^ epKeys[c.kept] : unkeyed) << c.fen;

        // Every generated move makes and unmakes without a trace.
        setupFen(c.fen);
        BoardSnapshot before = snapshotBoard(root.pg);
        std::vector<Move> moves = pickerMoves(root, false);
        Position child(root.pg);
        for (Move move : moves) {
            root.makeMove(move, &child);
            EXPECT_EQ(checkNodeAgainstBoard(child), "") << c.fen << " " << moveText(move);
            child.unmakeMove();
            EXPECT_EQ(diffSnapshots(before, snapshotBoard(root.pg)), "") << c.fen << " " << moveText(move);
        }
        if (c.legalMoves >= 0) {
            EXPECT_EQ((int)pickerMoves(root, true).size(), c.legalMoves) << c.fen;
        }
    }
}

TEST(Fen, CastlingRightsFollowKingsAndRooks) {
    // Kings on e1/e8 keep all rights at set-up even with rooks missing.
    ASSERT_EQ(setUp("r3k3/8/8/8/8/8/8/4K2R w KQkq -"), 0);
    EXPECT_EQ(rootNode.stateFlags & CASTLE_ALL, CASTLE_ALL);
    EXPECT_EQ(rootNode.updateCastlingRights(), CASTLE_WK | CASTLE_BQ);

    // After a game move the rights without their rook are gone.
    ASSERT_EQ(setUp("r3k3/8/8/8/8/8/8/4K2R w KQkq -"), 0);
    playTexts({"h1h2"});
    EXPECT_EQ(rootNode.stateFlags & CASTLE_ALL, CASTLE_BQ);

    // An extra rook from a pawn record counts on its corner (h8 here).
    ASSERT_EQ(setUp("rr2k2r/8/8/8/8/8/8/4K3 w kq -"), 0);
    EXPECT_EQ(rootNode.pg->squares[0x77], &rootNode.pg->pieces[8]);
    playTexts({"e1e2"});
    EXPECT_EQ(rootNode.stateFlags & CASTLE_ALL, CASTLE_BK | CASTLE_BQ);
}

TEST(Fen, GameMovesReplayToTheSamePosition) {
    ASSERT_EQ(setUp(nullptr), 0);
    playTexts({"e2e4", "d7d5", "e4d5", "g8f6", "f1b5", "c7c6", "d5c6", "d8d2", "b1d2", "b7c6", "g1f3", "c8b7",
               "e1g1"});
    EXPECT_EQ(gameRecord.moveCount, 13);
    EXPECT_EQ(gameRecord.replayCount, 13);
    EXPECT_EQ(moveNumber, 7);
    EXPECT_EQ(rootNode.sideToMove, BLACK);
    EXPECT_EQ(rootNode.stateFlags & CASTLE_ALL, CASTLE_BK | CASTLE_BQ);
    EXPECT_EQ(rootNode.parent, &rootNode);
    EXPECT_EQ(rootNode.hashKey, keyFromScratch(rootNode));
    EXPECT_EQ(checkNodeAgainstBoard(rootNode), "");
    EXPECT_EQ(gameKeyCount, 4) << "three plies since the capture b7c6";
    EXPECT_EQ(gameKeys[3], rootNode.hashKey);
    u64 played = rootNode.hashKey;
    i32 flags = rootNode.stateFlags;
    BoardSnapshot playedBoard = snapshotBoard(rootNode.pg);

    // Set-up replays the record: the same position, counts and lists.
    ASSERT_EQ(rootNode.setup(&gameRecord), 0);
    EXPECT_EQ(rootNode.hashKey, played);
    EXPECT_EQ(rootNode.stateFlags, flags);
    EXPECT_EQ(moveNumber, 7);
    EXPECT_EQ(engineSide, WHITE);
    BoardSnapshot replayed = snapshotBoard(rootNode.pg);
    for (int i = 0; i < PIECE_RECORDS; i++) playedBoard.records[i].psq = 0;
    EXPECT_EQ(diffSnapshots(playedBoard, replayed), "");
    EXPECT_EQ(checkNodeAgainstBoard(rootNode), "");

    // A replay count beyond the moves is cut to the moves; a shorter one replays a prefix.
    gameRecord.replayCount = 500;
    ASSERT_EQ(rootNode.setup(&gameRecord), 0);
    EXPECT_EQ(gameRecord.replayCount, 13);
    EXPECT_EQ(rootNode.hashKey, played);
    gameRecord.replayCount = 1;
    ASSERT_EQ(rootNode.setup(&gameRecord), 0);
    EXPECT_EQ(rootNode.hashKey, 0xFF696497ECA23587ull);
    EXPECT_EQ(gameRecord.moveCount, 13);
}

TEST(Fen, RecordCapacityAndGameKeys) {
    ASSERT_EQ(setUp(nullptr), 0);
    const char* cycle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    const int plies = GAME_MOVE_CAPACITY + 77;
    for (int ply = 0; ply < plies; ply++) playGameMove(moveFromText(rootNode, cycle[ply % 4]));
    EXPECT_EQ(gameRecord.moveCount, GAME_MOVE_CAPACITY);
    EXPECT_EQ(gameRecord.replayCount, GAME_MOVE_CAPACITY);
    EXPECT_EQ(rootNode.halfmoveClock, plies);
    EXPECT_EQ(rootNode.sideToMove, BLACK);
    EXPECT_EQ(rootNode.hashKey, keyFromScratch(rootNode));
    EXPECT_FALSE(rootNode.isTerminal()) << "game moves never count as back-and-forth";
    EXPECT_EQ(gameKeyCount, GAME_KEY_CAPACITY);
    EXPECT_EQ(gameKeys[0], START_KEY);
    EXPECT_EQ(gameKeys[100], START_KEY);

    addGameKey(&rootNode.hashKey, 5);
    EXPECT_EQ(gameKeyCount, 6);
    EXPECT_EQ(gameKeys[5], rootNode.hashKey);
    u64 other = 77;
    addGameKey(&other, 101);
    EXPECT_EQ(gameKeyCount, GAME_KEY_CAPACITY);
    addGameKey(&other, 100);
    EXPECT_EQ(gameKeys[100], other);
    addGameKey(&other, -1);
    EXPECT_EQ(gameKeyCount, 0);
}

// The clock lays a cannot-win mark on the root once it reaches 100, whatever
// the material; the first capture or pawn move after it leaves the root the
// marks make gives a capture for its men. Set-up's rule differs in one case:
// two knights are marked there even against a pawn, and they can mate with
// it on the board. An under-promotion to a lone minor piece is marked too.
TEST(Fen, ACaptureOrPawnMoveLeavesTheRootTheMarksOfItsMen) {
    constexpr int W = WHITE_CANNOT_WIN;
    constexpr int B = BLACK_CANNOT_WIN;
    struct Case {
        const char* name;
        const char* fen;
        const char* const* cycle;  // four quiet plies played over and over, or null
        int quietPlies;
        const char* last;  // the move after them, or null
        int marks;
        int setUpMarks;  // set-up of the same record
    };
    static const char* const KNIGHTS[4] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    static const char* const KINGS[4] = {"e1f1", "e8f8", "f1e1", "f8e8"};
    const char* rookDown = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN1 w Qkq -";
    const char* rooks = "4k3/8/8/8/8/8/r7/R3K3 w - -";
    const char* promoting = "8/P6k/8/8/8/8/6K1/8 w - -";
    const Case cases[] = {
        {"a long quiet stretch marks both sides", rookDown, KNIGHTS, 104, nullptr, W | B, 0},
        {"a pawn move after it clears the marks", rookDown, KNIGHTS, 104, "e2e4", 0, 0},
        {"a capture after it keeps the bare king's mark", rooks, KINGS, 104, "a1a2", B, B},
        {"a capture leaving bare kings", "4k3/8/8/8/8/8/3q4/4K3 w - -", nullptr, 0, "e1d2", W | B, W | B},
        {"a capture leaving two knights against a pawn", "4k3/4p3/8/8/8/8/3b4/1NN1K3 w - -", nullptr, 0, "e1d2", 0, W},
        {"a pawn move against two knights", "4k3/4p3/8/8/8/8/8/1NN1K3 b - -", nullptr, 0, "e7e6", 0, W},
        {"a pawn move against a lone knight", "4k3/4p3/8/8/8/8/8/2N1K3 b - -", nullptr, 0, "e7e6", W, W},
        {"a bishop promotion leaves a lone bishop", promoting, nullptr, 0, "a7a8b", W | B, W | B},
        {"a knight promotion leaves a lone knight", promoting, nullptr, 0, "a7a8n", W | B, W | B},
        {"a rook promotion can win", promoting, nullptr, 0, "a7a8r", B, B},
        {"a queen promotion can win", promoting, nullptr, 0, "a7a8q", B, B},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(setUp(c.fen), 0) << c.name;
        for (int ply = 0; ply < c.quietPlies; ply++) playTexts({c.cycle[ply % 4]});
        if (c.last) playTexts({c.last});
        EXPECT_EQ(rootNode.stateFlags & (W | B), c.marks) << c.name;
        if (!c.last) continue;
        ASSERT_EQ(rootNode.halfmoveClock, 0) << c.name;
        ASSERT_EQ(rootNode.setup(&gameRecord), 0) << c.name;
        EXPECT_EQ(rootNode.stateFlags & (W | B), c.setUpMarks) << c.name << ": set-up of the same record";
    }
}

u32 fakeNow = 0;
u32 readFakeNow() { return fakeNow; }

TEST(Fen, GameClocksRecordTheMoversTime) {
    clockNow = readFakeNow;
    fakeNow = 1000;
    ASSERT_EQ(setUp(nullptr), 0);
    whiteClock.start();
    fakeNow = 1400;
    playTexts({"e2e4"});
    fakeNow = 1900;
    playTexts({"e7e5"});
    fakeNow = 2000;
    playTexts({"g1f3"});
    EXPECT_EQ(gameRecord.moves[0].clockMs, 400);
    EXPECT_EQ(gameRecord.moves[1].clockMs, 500);
    EXPECT_EQ(gameRecord.moves[2].clockMs, 500);
    EXPECT_EQ(blackClock.running, 1);
    EXPECT_EQ(whiteClock.running, 0);

    ASSERT_EQ(parseFen(nullptr), 0);
    EXPECT_EQ(whiteClock.running, 0);
    EXPECT_EQ(blackClock.running, 0);
    EXPECT_EQ(whiteClock.accumulatedMs, 0);
    EXPECT_EQ(blackClock.accumulatedMs, 0);
    clockNow = monotonicMs;
}

}  // namespace
