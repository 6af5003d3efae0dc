// The position command: its tokens, FEN and move texts (coordinate and short
// algebraic) on the host build and the engine in step, the legal-move count,
// and the game-end lines after a command's last move.
#include "engine/position/position.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/position/gamerecord.h"
#include "host/position.h"
#include "host/reports.h"
#include "host/ucitodll.h"
#include "support/fake_engine.h"
#include "support/fixtures.h"
#include "support/hostlines.h"

namespace {

// The engine receives this text exactly, without the trailing space that a fen command's text
// carries.
const char* const START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

std::string joined(const std::vector<std::string>& parts) {
    std::string all;
    // Joins with single spaces and gives "" for no parts.
    for (const std::string& part : parts) all += (all.empty() ? "" : " ") + part;
    return all;
}

// Runs one position command's steps after the engine wait; returns its output.
std::vector<std::string> runPosition(const std::string& line) {
    Tokens t(line);
    PositionText text;
    // Even when the FEN tokens do not fit, playPosition is called with fits false, so it can print
    // the illegal-position line itself.
    bool fits = readPositionTokens(t.tokens, t.count, &text);
    return capturedLines([&] { playPosition(&text, fits, t.tokens, t.count); });
}

// The engine's moves as texts; they must equal the host build's game record.
std::string engineMoves() {
    std::vector<std::string> texts;
    for (Move move : fakeEngine.playedMoves) {
        char text[8];
        moveToText(text, move, 0);
        texts.push_back(text);
    }
    // The counts must match. The loop stops at the shorter list, so a mismatch never reads past
    // either one.
    EXPECT_EQ((int)fakeEngine.playedMoves.size(), gameRecord.moveCount);
    for (int i = 0; i < gameRecord.moveCount && i < (int)fakeEngine.playedMoves.size(); i++)
        EXPECT_EQ(gameRecord.moves[i].move, fakeEngine.playedMoves[i]) << "game move " << i;
    return joined(texts);
}

class PositionCommand : public PlayTest {};

TEST_F(PositionCommand, TokensGiveTheFenTextAndTheFirstMove) {
    struct Case {
        const char* line;
        const char* fen;
        int firstMove;
    };
    // The FEN text is every token after "fen" up to "moves", each followed by a space. startpos or
    // an unknown word gives the start position. firstMove is the index after "moves", or the token
    // count when there is none. For example, "position fen X w moves a1a2" has moves at index 4,
    // so firstMove is 5.
    const Case cases[] = {
        {"position startpos moves e2e4 e7e5 g1f3", START, 3},
        {"position xyz moves e2e4", START, 3},
        {"position startpos", START, 2},
        {"position startpos moves", START, 3},
        {"position fen 8/8/8/8/8/8/8/K1k5 w - - 0 1", "8/8/8/8/8/8/8/K1k5 w - - 0 1 ", 8},
        {"position fen 8/8/8/8/8/8/8/K1k5 w moves a1a2", "8/8/8/8/8/8/8/K1k5 w ", 5},
        {"position fen", "", 2},
        {"position fen moves e2e4", "", 3},
    };
    for (const Case& c : cases) {
        Tokens t(c.line);
        PositionText text;
        EXPECT_TRUE(readPositionTokens(t.tokens, t.count, &text)) << c.line;
        EXPECT_STREQ(text.fen, c.fen) << c.line;
        EXPECT_EQ(text.firstMove, c.firstMove) << c.line;
    }
}

TEST_F(PositionCommand, FenTokensBeyondTheBufferAreRefusedWhole) {
    std::string line = "position fen " + std::string(FEN_TEXT_SIZE, 'p') + " w - - 0 1 moves e2e4";
    Tokens t(line);
    PositionText text;
    // One token longer than the buffer refuses the whole command.
    EXPECT_FALSE(readPositionTokens(t.tokens, t.count, &text));

    setHostPosition(nullptr);
    u64 before = rootNode.hashKey;
    installFakeEngine();
    // A refused command prints the illegal-position line. The engine gets no position and no move,
    // and the host root's key is unchanged.
    EXPECT_EQ(runPosition(line), std::vector<std::string>{"info string Illegal position"});
    EXPECT_TRUE(fakeEngine.positions.empty());
    EXPECT_TRUE(fakeEngine.playedMoves.empty());
    EXPECT_EQ(rootNode.hashKey, before);
}

// Each row: the command, the moves the engine is given, and the lines written.
struct CommandCase {
    const char* line;
    const char* played;
    std::vector<std::string> output;
};

// A fresh fake engine for each row, so the played moves and positions are that row's alone.
void expectCommands(const std::vector<CommandCase>& cases) {
    for (const CommandCase& c : cases) {
        installFakeEngine();
        std::vector<std::string> output = runPosition(c.line);
        EXPECT_EQ(engineMoves(), c.played) << c.line;
        EXPECT_EQ(output, c.output) << c.line;
    }
}

TEST_F(PositionCommand, CoordinateAndShortAlgebraicTextsPlayTheSameMoves) {
    // Castling text, capture marks, dashes, check and annotation marks, and full-from texts such
    // as Qd5a5 all resolve to the same moves. The last row plays Nf3 Nf6, then refuses g1f3
    // because the knight has left g1.
    expectCommands({
        {"position startpos moves e2e4 e7e5 g1f3", "e2e4 e7e5 g1f3", {}},
        {"position xyz moves e2e4", "e2e4", {}},
        {"position startpos moves e4 e5 Nf3 Nc6 Bb5 a6 Bxc6 dxc6 O-O",
         "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5c6 d7c6 e1g1",
         {}},
        {"position startpos moves e2-e4 d7d5 e4xd5 Qxd5 Nc3+ Qd5a5 Ng1f3!", "e2e4 d7d5 e4d5 d8d5 b1c3 d5a5 g1f3", {}},
        {"position startpos moves Nf3 Nf6 g1f3", "g1f3 g8f6", {"Illegal move: g1f3"}},
    });
}

TEST_F(PositionCommand, TextsThatNameNoLegalMoveStopTheCommand) {
    // Each refused text stops the command at that text, and the moves before it are still played.
    // Lower-case nf3 is not taken as a knight move. The over-long text is printed whole. e3e4 is
    // refused because e4 holds the king's own pawn.
    std::string longText(MOVE_TEXT_MAX + 5, 'e');
    expectCommands({
        {"position startpos moves e2e5", "", {"Illegal move: e2e5"}},
        {"position startpos moves e2e4 xx d7d5", "e2e4", {"Illegal move: xx"}},
        {"position startpos moves nf3", "", {"Illegal move: nf3"}},
        {"position startpos moves O-O", "", {"Illegal move: O-O"}},
        {"position startpos moves e2e4q", "", {"Illegal move: e2e4q"}},
        {"position startpos moves -e4", "", {"Illegal move: -e4"}},
        {"position startpos moves 4", "", {"Illegal move: 4"}},
        {"position startpos moves Ke2", "", {"Illegal move: Ke2"}},
        {("position startpos moves " + longText).c_str(), "", {"Illegal move: " + longText}},
        {"position startpos moves e2e4 e7e5 e1e2 e8e7 e2e3 a7a6 e3e4",
         "e2e4 e7e5 e1e2 e8e7 e2e3 a7a6",
         {"Illegal move: e3e4"}},
    });
}

// A knight pinned to its king is not taken for a text that fits two knights.
TEST_F(PositionCommand, ShortTextsChooseAmongLegalMovesOnly) {
    // The f3 knight is pinned by the h5 bishop to the d1 king, so Nd2 can only mean b1d2, and Nfd2
    // is refused. In the last row, d2 is attacked by the rook on e2.
    expectCommands({
        {"position fen 4k3/p7/8/7b/8/5N2/P7/1N1K4 w - - 0 1 moves Nd2", "b1d2", {}},
        {"position fen 4k3/p7/8/7b/8/5N2/P7/1N1K4 w - - 0 1 moves Nfd2", "", {"Illegal move: Nfd2"}},
        {"position fen 4k3/8/8/8/8/8/4r3/4K3 w - - 0 1 moves e1d2", "", {"Illegal move: e1d2"}},
    });
}

TEST_F(PositionCommand, PromotionLettersChooseThePiece) {
    const char* white = "position fen 8/4P3/8/8/8/8/k7/4K3 w - - 0 1 moves ";
    const char* black = "position fen 4k3/8/8/8/8/8/p7/4K3 b - - 0 1 moves ";
    struct Case {
        const char* fenLine;
        const char* text;
        const char* printed;  // as the host prints the move played, "" for none
    };
    // No letter gives a queen, and capital letters are printed in lower case. "=Q" and a king
    // letter are refused. Destination-only texts such as e8N find the pawn's move.
    const Case cases[] = {
        {white, "e7e8", "e7e8q"},  {white, "e7e8q", "e7e8q"}, {white, "e7e8Q", "e7e8q"}, {white, "e8=Q", ""},
        {white, "e7e8n", "e7e8n"}, {white, "e7e8N", "e7e8n"}, {white, "e7e8r", "e7e8r"}, {white, "e7e8b", "e7e8b"},
        {white, "e7e8k", ""},      {white, "e8N", "e7e8n"},   {white, "e8", "e7e8q"},    {black, "a2a1n", "a2a1n"},
        {black, "a2a1", "a2a1q"},  {black, "a1R", "a2a1r"},   {black, "a2a1B", "a2a1b"},
    };
    for (const Case& c : cases) {
        installFakeEngine();
        std::string line = std::string(c.fenLine) + c.text;
        Tokens t(line);
        PositionText text;
        readPositionTokens(t.tokens, t.count, &text);
        ASSERT_TRUE(applyFen(text.fen));
        std::string printed;
        Move move = findMoveByText(c.text);
        // printed stays "" when no legal move matches the text.
        if (move != NO_MOVE) printed = rootMoveText(move);
        EXPECT_EQ(printed, c.printed) << c.text;
    }
}

TEST_F(PositionCommand, CastlingNeedsSafePassageAndEnPassantTakesThePawn) {
    // 0-0 in zeros is taken as castling. The f8 rook attacks f1, which refuses white's short
    // castling, while the long side stays open. En passant needs the d6 target in the FEN.
    expectCommands({
        {"position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves O-O O-O-O", "e1g1 e8c8", {}},
        {"position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1c1 0-0", "e1c1 e8g8", {}},
        {"position fen 4kr2/8/8/8/8/8/8/R3K2R w KQ - 0 1 moves e1g1", "", {"Illegal move: e1g1"}},
        {"position fen 4kr2/8/8/8/8/8/8/R3K2R w KQ - 0 1 moves O-O", "", {"Illegal move: O-O"}},
        {"position fen 4kr2/8/8/8/8/8/8/R3K2R w KQ - 0 1 moves O-O-O", "e1c1", {}},
        {"position fen 4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1 moves e5d6", "e5d6", {}},
        {"position fen 4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1 moves exd6", "e5d6", {}},
        {"position fen 4k3/8/8/3pP3/8/8/8/4K3 w - - 0 1 moves e5d6", "", {"Illegal move: e5d6"}},
    });
    installFakeEngine();
    runPosition("position fen 4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1 moves exd6");
    // squareAt takes rank then file, so (4, 3) is d5, where the taken pawn stood, and (5, 3) is
    // d6.
    EXPECT_EQ(pieceLetterAt(rootNode.pg, squareAt(4, 3)), 0) << "the pawn taken en passant is gone";
    EXPECT_EQ(pieceLetterAt(rootNode.pg, squareAt(5, 3)), 'P');
}

TEST_F(PositionCommand, TheLastMoveReportsTheGameEnd) {
    // A result line follows only the last move. The start position seen at plies 0, 4 and 8 is a
    // third occurrence, which is a repetition. After seven plies it has appeared only twice, so
    // nothing is printed. A king and bishop cannot mate, but a king and rook can.
    expectCommands({
        {"position startpos moves f2f3 e7e5 g2g4 Qh4#", "f2f3 e7e5 g2g4 d8h4", {"info string result 0-1 checkmate"}},
        {"position startpos moves e4 e5 Bc4 Nc6 Qh5 Nf6 Qxf7#",
         "e2e4 e7e5 f1c4 b8c6 d1h5 g8f6 h5f7",
         {"info string result 1-0 checkmate"}},
        {"position fen k7/8/8/1Q6/8/8/8/4K3 w - - 0 1 moves b5b6", "b5b6", {"info string result 1/2-1/2 stalemate"}},
        {"position fen 4k3/8/8/8/8/8/3q4/4K3 w - - 0 1 moves e1d2",
         "e1d2",
         {"info string result 1/2-1/2 draw due to insufficient material"}},
        {"position startpos moves g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8",
         "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8",
         {"info string result 1/2-1/2 draw by repetition"}},
        {"position startpos moves g1f3 g8f6 f3g1 f6g8 b1c3 b8c6 c3b1 c6b8",
         "g1f3 g8f6 f3g1 f6g8 b1c3 b8c6 c3b1 c6b8",
         {"info string result 1/2-1/2 draw by repetition"}},
        {"position startpos moves g1f3 g8f6 f3g1 f6g8 b1c3 b8c6 c3b1", "g1f3 g8f6 f3g1 f6g8 b1c3 b8c6 c3b1", {}},
        {"position fen 8/P6k/8/8/8/8/6K1/8 w - - 0 1 moves a7a8b",
         "a7a8b",
         {"info string result 1/2-1/2 draw due to insufficient material"}},
        {"position fen 8/P6k/8/8/8/8/6K1/8 w - - 0 1 moves a7a8r", "a7a8r", {}},
    });
}

// 104 quiet plies lay both cannot-win marks; the pawn move after them starts a
// new stretch, and the side a rook up can still win.
TEST_F(PositionCommand, APawnMoveAfterALongQuietStretchIsNoMaterialDraw) {
    const std::string shuffle = knightShuffle(104);
    const std::string line = "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN1 w Qkq - 0 1 moves " + shuffle;
    const std::string played = shuffle + " e2e4";
    expectCommands({{(line + " e2e4").c_str(), played.c_str(), {}}});
    // resultStatus 3 is the "*" result of a game still going on.
    EXPECT_EQ(gameRecord.resultStatus, 3);
}

TEST_F(PositionCommand, AGameEndBeforeTheLastMoveIsNotReportedAndEndsNothing) {
    expectCommands({
        {"position startpos moves g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 e2e4",
         "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8 e2e4",
         {}},
        {"position startpos moves f2f3 e7e5 g2g4 Qh4# a2a3", "f2f3 e7e5 g2g4 d8h4", {"Illegal move: a2a3"}},
    });
    installFakeEngine();
    runPosition("position fen 4k3/8/8/8/8/8/3q4/4K3 w - - 0 1 moves e1d2");
    // 1 is the drawn result. Once it is set, a further move is refused and is not sent to the
    // engine.
    EXPECT_EQ(gameRecord.resultStatus, 1);
    EXPECT_FALSE(applyMoveText("e8e7", true)) << "no move after the game has ended";
    EXPECT_EQ(fakeEngine.playedMoves.size(), 1u);
    runPosition("position startpos moves e2e4");
    // A new position command puts the result back to 3, the "*" of a game going on.
    EXPECT_EQ(gameRecord.resultStatus, 3) << "a new position starts a new game";
}

// The start position reached again by knight moves generates the start
// position's moves in the same order.
TEST_F(PositionCommand, ARepeatedStartPositionGeneratesTheStartMoves) {
    // The eight knight moves bring back the start position, whose move texts must come out in the
    // same order as from a fresh start.
    runPosition("position startpos moves g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8");
    std::vector<std::string> afterShuffle = rootMoveTexts();
    runPosition("position startpos");
    EXPECT_EQ(afterShuffle, rootMoveTexts());
    EXPECT_EQ(countLegalMoves(), 20);
}

// Whether move, made on the host build's root, leads to a position with a
// legal move whose key is not among seen; the board is left as it was.
bool isFreshQuietMove(Move move, const std::vector<u64>& seen) {
    // A move to an occupied square is a capture, and a capture does not count as quiet here.
    if (pieceLetterAt(rootNode.pg, realToSquare(moveTo(move))) != 0) return false;
    // The root is copied into node and the move is made there, so the host root itself is never
    // changed.
    Position node(rootNode.pg), child(rootNode.pg);
    node.copyState(rootNode);
    node.makeMove(move, &child);
    // The child's key and occupancy are brought up to date before the key is compared and the
    // replies are generated.
    child.updateHashKey();
    child.occupancy = child.ownOccupancy | child.enemyOccupancy;
    bool fresh = true;
    for (u64 key : seen) fresh = fresh && key != child.hashKey;
    std::vector<Move> replies;
    child.resetMoveLoop();
    Move reply;
    while (moveFrom(*child.nextMove(&reply)) != NO_SQUARE) replies.push_back(reply);
    bool canMove = false;
    // Pseudo-legal replies are filtered by isLegalMove. At least one must remain, so the walk
    // never runs into a mate or a stalemate.
    for (Move candidate : replies) canMove = canMove || isLegalMove(child, candidate);
    child.unmakeMove();
    return fresh && canMove;
}

// The draws are tested in order: material, repetition, then the clock. After
// 100 plies the position repeats and the clock stands at 100; from the 101st
// quiet ply both sides carry the cannot-win mark the clock lays, but their men
// can still mate, and the repetition is what ends the game.
TEST_F(PositionCommand, DrawsAreTestedMaterialThenRepetitionThenTheClock) {
    struct Case {
        int plies;
        const char* result;
    };
    const Case cases[] = {
        {8, "info string result 1/2-1/2 draw by repetition"},
        {100, "info string result 1/2-1/2 draw by repetition"},
        {101, "info string result 1/2-1/2 draw by repetition"},
    };
    for (const Case& c : cases) {
        installFakeEngine();
        EXPECT_EQ(runPosition("position startpos moves " + knightShuffle(c.plies)), std::vector<std::string>{c.result})
            << c.plies;
    }
}

// The fifty-move rule: 100 and 101 quiet plies of kings and rooks with no
// position repeated, chosen from the host build's own legal moves.
TEST_F(PositionCommand, AHundredQuietPliesEndTheGame) {
    // Kings and one rook each, with no pawns, so no move resets the clock unless it is a capture.
    // The walk avoids captures.
    const std::string line = "position fen k7/7r/8/8/8/8/R7/7K w - - 0 1 moves";
    runPosition(line);
    std::vector<u64> seen = {rootNode.hashKey};
    std::vector<std::string> moves;
    // Each ply takes the first legal text whose move is quiet, reaches an unseen position and
    // leaves the other side a move. It is applied on the host only to extend the walk.
    while (moves.size() < 101) {
        std::string chosen;
        for (const std::string& text : rootMoveTexts()) {
            if (isFreshQuietMove(findMoveByText(text.c_str()), seen)) {
                chosen = text;
                break;
            }
        }
        ASSERT_FALSE(chosen.empty()) << "no fresh quiet move after " << moves.size() << " plies";
        ASSERT_TRUE(applyMoveText(chosen.c_str(), false));
        seen.push_back(rootNode.hashKey);
        moves.push_back(chosen);
    }
    const std::vector<std::string> fifty = {"info string result 1/2-1/2 draw due to 50-move rule"};
    installFakeEngine();
    // 101 quiet plies give the fifty-move line, and both cannot-win marks stay set on the root.
    EXPECT_EQ(runPosition(line + " " + joined(moves)), fifty) << "the clock's marks on both sides are no material draw";
    EXPECT_EQ(rootNode.stateFlags & (WHITE_CANNOT_WIN | BLACK_CANNOT_WIN), WHITE_CANNOT_WIN | BLACK_CANNOT_WIN);
    installFakeEngine();
    moves.pop_back();
    // 100 plies also end the game, with the clock at exactly 100. At 99 nothing is printed.
    EXPECT_EQ(runPosition(line + " " + joined(moves)), fifty);
    EXPECT_EQ(rootNode.halfmoveClock, 100);
    installFakeEngine();
    moves.pop_back();
    EXPECT_TRUE(runPosition(line + " " + joined(moves)).empty()) << "99 plies do not end the game";
}

TEST_F(PositionCommand, AFenEitherSideRejectsLeavesBothPositionsAsTheyWere) {
    runPosition("position startpos moves e2e4 e7e5");
    u64 key = rootNode.hashKey;
    int recorded = gameRecord.moveCount;

    installFakeEngine();
    // A FEN with a rank of nine squares is rejected by the host before anything is sent to the
    // engine.
    EXPECT_EQ(runPosition("position fen 9/8/8/8/8/8/8/8 w - - 0 1 moves e2e4"),
              std::vector<std::string>{"info string Illegal position"});
    EXPECT_TRUE(fakeEngine.positions.empty()) << "a text the host build rejects is not sent";
    EXPECT_TRUE(fakeEngine.playedMoves.empty()) << "no move goes to a position the command did not set";

    installFakeEngine();
    // Here the engine refuses a FEN the host accepts. The host's root and game record go back to
    // the position after e2e4 e7e5.
    fakeEngine.rejectPositions = true;
    EXPECT_EQ(runPosition("position fen 4k3/8/8/8/8/8/8/4K2R w K - 0 1 moves e1g1"),
              std::vector<std::string>{"info string Illegal position"});
    EXPECT_EQ(fakeEngine.positions.size(), 1u);
    EXPECT_TRUE(fakeEngine.playedMoves.empty());
    EXPECT_EQ(rootNode.hashKey, key);
    EXPECT_EQ(gameRecord.moveCount, recorded) << "the host build's record is put back";
    // 29 legal moves on the root after e2e4 e7e5. The record then still accepts g1f3 and sends it
    // to the engine.
    EXPECT_EQ(countLegalMoves(), 29) << "the root after e2e4 e7e5";
    EXPECT_TRUE(applyMoveText("g1f3", true)) << "the record still follows the root";
    ASSERT_EQ(fakeEngine.playedMoves.size(), 1u);
    EXPECT_EQ(gameRecord.moveCount, recorded + 1);
    EXPECT_EQ(gameRecord.moves[recorded].move, fakeEngine.playedMoves[0]);
}

TEST_F(PositionCommand, TheFenTextGoesToTheEngineWithItsTrailingSpace) {
    // The engine receives the FEN text as readPositionTokens built it, trailing space included.
    runPosition("position fen 8/8/8/8/8/8/8/K1k5 w - - 0 1");
    ASSERT_EQ(fakeEngine.positions.size(), 1u);
    EXPECT_EQ(fakeEngine.positions[0], "8/8/8/8/8/8/8/K1k5 w - - 0 1 ");
    runPosition("position startpos");
    EXPECT_EQ(fakeEngine.positions.back(), START);
}

TEST_F(PositionCommand, LegalMovesAreCountedOnTheRoot) {
    struct Case {
        const char* fen;
        int legal;
    };
    // Two positions with no legal move: a stalemate, and a mate after four plies. Both count 0.
    const Case cases[] = {
        {START, 20},
        {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 48},
        {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", 14},
        {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", 6},
        {"R6R/3Q4/1Q4Q1/4Q3/2Q4Q/Q4Q2/pp1Q4/kBNN1KB1 w - - 0 1", 218},
        {"k7/8/1Q6/8/8/8/8/4K3 b - - 0 1", 0},
        {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", 0},
    };
    for (const Case& c : cases) {
        setHostPosition(c.fen);
        EXPECT_EQ(countLegalMoves(), c.legal) << c.fen;
        EXPECT_EQ((int)rootMoveTexts().size(), c.legal) << c.fen;
    }
}

TEST_F(PositionCommand, WithoutAHostPositionNothingIsPlayedOrCounted) {
    // With no host position, every query gives 0, NO_MOVE or false, and nothing is sent to the
    // engine.
    hostPositionReady.store(false);
    EXPECT_EQ(countLegalMoves(), 0);
    EXPECT_EQ(findMoveByText("e2e4"), NO_MOVE);
    EXPECT_EQ(firstLegalRootMove(), NO_MOVE);
    EXPECT_FALSE(applyMoveText("e2e4", true));
    EXPECT_TRUE(fakeEngine.playedMoves.empty());
}

TEST_F(PositionCommand, GameStateOnAFullRecordReportsTheOverflow) {
    setHostPosition(nullptr);
    Position node(rootNode.pg);
    node.copyState(rootNode);
    // A record at GAME_MOVE_CAPACITY ends the game with the overflow reason and a result of "*".
    // An empty record goes on.
    gameRecord.moveCount = GAME_MOVE_CAPACITY;
    EXPECT_EQ(gameState(&node), GAME_RECORD_FULL);
    EXPECT_EQ(gameRecord.resultStatus, 3);
    EXPECT_STREQ(gameEndReason(GAME_RECORD_FULL), "move list overflow");
    gameRecord.moveCount = 0;
    EXPECT_EQ(gameState(&node), GAME_GOES_ON);
}

TEST(GameEndTexts, ResultWordsAndReasons) {
    // Result codes 0 to 3 map to white win, draw, black win and game still going on. A game that
    // goes on and a resignation have no reason text.
    EXPECT_STREQ(resultWord(0), "1-0");
    EXPECT_STREQ(resultWord(1), "1/2-1/2");
    EXPECT_STREQ(resultWord(2), "0-1");
    EXPECT_STREQ(resultWord(3), "*");
    EXPECT_STREQ(gameEndReason(GAME_GOES_ON), "");
    EXPECT_STREQ(gameEndReason(GAME_RESIGNED), "");
    EXPECT_STREQ(gameEndReason(GAME_FIFTY_MOVES), "draw due to 50-move rule");
}

}  // namespace
