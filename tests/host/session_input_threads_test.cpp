// Sessions with the program on what it reads: promotion letters, games as long
// as the record holds, lines longer than the read buffer, extreme Contempt
// values and the order of the game-end tests. Every session turns the book off
// first, syncs on readyok, checks moves with the move generator, and fails on
// any output to standard error (a sanitizer report goes there).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/position/position.h"
#include "host/ucitodll.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace {

using Lines = std::vector<std::string>;

const std::string PROGRAM = VELDOR_PROGRAM_PATH;
constexpr int REPLY_MS = 60000;  // a deadline only: sanitizer builds are slow

const char* const AFTER_E4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1";

// The program started in an empty folder of its own, its standard error sent
// to a file there. start() turns the book off and waits for readyok.
struct Session {
    TemporaryFolder folder;
    ChildProcess child;

    std::string errorPath() const { return folder.path + "/stderr.txt"; }

    // The child inherits our descriptor 2, pointed at the file while it starts.
    bool start() {
        std::fflush(stderr);
        int saved = dup(STDERR_FILENO);
        FILE* errors = std::fopen(errorPath().c_str(), "w");
        if (errors == nullptr || saved < 0) return false;
        dup2(fileno(errors), STDERR_FILENO);
        bool started = processStart(&child, PROGRAM, folder.path);
        dup2(saved, STDERR_FILENO);
        close(saved);
        std::fclose(errors);
        if (!started) return false;
        send("setoption name OwnBook value false\nisready");
        Lines lines = until("readyok");
        return !lines.empty() && lines.back() == "readyok";
    }
    // Text and a newline in one write; several lines when text holds newlines.
    void send(const std::string& text) { processWriteLine(&child, text); }
    Lines until(const std::string& prefix) { return processReadUntil(&child, prefix, REPLY_MS); }
    // quit, then the exit code, with nothing written to standard error.
    void finish() {
        send("quit");
        EXPECT_EQ(processWait(&child, REPLY_MS), 1);
        std::ifstream file(errorPath());
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_EQ(text.str(), "") << "standard error of the program";
    }
};

// The legal moves of fen as the program writes them, a promotion with its
// lower-case letter.
std::set<std::string> legalTexts(const char* fen) {
    Position& root = setupFen(fen);
    std::set<std::string> texts;
    for (Move move : pickerMoves(root, true)) {
        std::string text = moveText(move);
        int to = realToSquare(moveTo(move));
        bool promotes =
            root.pg->squares[moveFrom(move)]->type->kind == KIND_PAWN && (rankOf(to) == 0 || rankOf(to) == 7);
        if (promotes && text.size() == 4) text += 'q';
        texts.insert(text);
    }
    return texts;
}

// The move of the last line, which must be a bestmove line; "" otherwise.
std::string bestMoveOf(const Lines& lines) {
    if (lines.empty() || lines.back().rfind("bestmove ", 0) != 0) return "";
    std::string rest = lines.back().substr(9);
    return rest.substr(0, rest.find(' '));
}

// go depth N in the session's current position, whose FEN is fen: the
// bestmove must be one of its legal moves. Returns the lines up to it.
Lines expectLegalBestMove(Session* session, int depth, const char* fen) {
    session->send("go depth " + std::to_string(depth));
    Lines lines = session->until("bestmove");
    std::string best = bestMoveOf(lines);
    std::set<std::string> legal = legalTexts(fen);
    EXPECT_TRUE(legal.count(best)) << "bestmove \"" << best << "\" in " << fen;
    return lines;
}

// A coordinate move with an upper-case promotion letter anywhere in line.
bool hasUpperCasePromotion(const std::string& line) {
    for (size_t i = 0; i + 5 <= line.size(); i++) {
        const char* s = line.c_str() + i;
        bool coordinates = s[0] >= 'a' && s[0] <= 'h' && std::isdigit((unsigned char)s[1]) && s[2] >= 'a' &&
                           s[2] <= 'h' && std::isdigit((unsigned char)s[3]);
        if (coordinates && std::strchr("QRBN", s[4]) && (i + 5 == line.size() || s[5] == ' ')) return true;
    }
    return false;
}

TEST(SessionInput, PromotionsAreWrittenInLowerCaseAndReadInEither) {
    const char* fen = "k7/4P3/1K6/8/8/8/8/8 w - - 0 1";
    Session session;
    ASSERT_TRUE(session.start());
    session.send(std::string("position fen ") + fen);
    Lines lines = expectLegalBestMove(&session, 3, fen);
    std::string best = bestMoveOf(lines);
    EXPECT_TRUE(best == "e7e8q" || best == "e7e8r") << best << " mates at once";
    for (const std::string& line : lines) EXPECT_FALSE(hasUpperCasePromotion(line)) << line;
    for (const char* played : {"e7e8Q", "e7e8q"}) {
        session.send(std::string("position fen ") + fen + " moves " + played + "\nisready");
        EXPECT_EQ(session.until("readyok"), (Lines{"info string result 1-0 checkmate", "readyok"})) << played;
    }
    session.finish();
}

// 1,023 plies leave Black to move, 1,022 White: the knights stand as after
// three plies and two. The game has long been drawn, and go still answers.
TEST(SessionInput, AGameAsLongAsTheRecordHoldsIsReadWhole) {
    struct Case {
        int plies;
        const char* fen;
    };
    const Case cases[] = {
        {1023, "rnbqkb1r/pppppppp/5n2/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1"},
        {1022, "rnbqkb1r/pppppppp/5n2/8/8/5N2/PPPPPPPP/RNBQKB1R w KQkq - 0 1"},
    };
    for (const Case& c : cases) {
        Session session;
        ASSERT_TRUE(session.start());
        session.send("position startpos moves " + knightShuffle(c.plies) + "\nisready");
        Lines lines = session.until("readyok");
        EXPECT_EQ(lines, (Lines{"info string result 1/2-1/2 draw by repetition", "readyok"})) << c.plies;
        expectLegalBestMove(&session, 1, c.fen);
        session.finish();
    }
}

// A line twice the buffer's length is read to its end and dropped whole: one
// error line with its start, and the position before it stays.
TEST(SessionInput, ALineLongerThanTheBufferIsDroppedWhole) {
    std::string longLine = "position startpos moves";
    while (longLine.size() < 2 * (size_t)UCI_LINE_SIZE) longLine += " g1f3 g8f6 f3g1 f6g8";
    Session session;
    ASSERT_TRUE(session.start());
    session.send("position startpos moves e2e4");
    session.send(longLine);
    session.send("isready");
    Lines lines = session.until("readyok");
    EXPECT_EQ(lines, (Lines{"info string Error (line too long): " + longLine.substr(0, LONG_LINE_SHOWN), "readyok"}));
    expectLegalBestMove(&session, 1, AFTER_E4);
    session.finish();
}

TEST(SessionInput, ContemptOutOfItsRangeSearchesSafely) {
    for (const std::string& value : {std::string("2147483647"), std::string("-2147483648"), std::string(5000, '9')}) {
        Session session;
        ASSERT_TRUE(session.start());
        session.send("setoption name Contempt value " + value + "\nisready");
        EXPECT_EQ(session.until("readyok"), Lines{"readyok"}) << value.substr(0, 12);
        session.send("position startpos moves e2e4");
        expectLegalBestMove(&session, 3, AFTER_E4);
        session.finish();
    }
}

// After 100 plies the start position stands for the 26th time and the clock at
// 100: repetition comes before the clock. One ply more and both sides carry
// the cannot-win mark the clock lays, but their men can mate: no material draw.
TEST(SessionInput, GameEndTestsRunMaterialThenRepetitionThenTheClock) {
    struct Case {
        int plies;
        const char* result;
    };
    const Case cases[] = {
        {100, "info string result 1/2-1/2 draw by repetition"},
        {101, "info string result 1/2-1/2 draw by repetition"},
    };
    Session session;
    ASSERT_TRUE(session.start());
    for (const Case& c : cases) {
        session.send("position startpos moves " + knightShuffle(c.plies) + "\nisready");
        EXPECT_EQ(session.until("readyok"), (Lines{c.result, "readyok"})) << c.plies;
    }
    session.finish();
}

// The cp score of the last score line; INT_MIN when there is none.
int lastCentipawns(const Lines& lines) {
    int score = INT_MIN;
    for (const std::string& line : lines)
        if (line.rfind("info score cp ", 0) == 0) score = std::atoi(line.c_str() + 14);
    return score;
}

// The cannot-win marks a long quiet stretch lays go at the next pawn move: the
// side a rook up searches to a winning score again, with no game-end line. A
// lone bishop left by an under-promotion is a material draw, as it is when set
// up directly.
TEST(SessionInput, APawnMoveLeavesTheMarksOfTheMenOnTheBoard) {
    struct Case {
        std::string position;
        const char* fen;  // the position it reaches
        Lines lines;      // up to readyok
        bool drawn;       // the search scores 0, else Black is clearly ahead
    };
    const Case cases[] = {
        {"position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN1 w Qkq - 0 1 moves " + knightShuffle(104) + " e2e4",
         "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBN1 b Qkq - 0 1",
         {"readyok"},
         false},
        {"position fen 8/P6k/8/8/8/8/6K1/8 w - - 0 1 moves a7a8b",
         "B7/7k/8/8/8/8/6K1/8 b - - 0 1",
         {"info string result 1/2-1/2 draw due to insufficient material", "readyok"},
         true},
    };
    for (const Case& c : cases) {
        Session session;
        ASSERT_TRUE(session.start());
        session.send(c.position + "\nisready");
        EXPECT_EQ(session.until("readyok"), c.lines) << c.fen;
        int score = lastCentipawns(expectLegalBestMove(&session, 6, c.fen));
        if (c.drawn)
            EXPECT_EQ(score, 0) << c.fen;
        else
            EXPECT_GT(score, 200) << c.fen;
        session.finish();
    }
}

}  // namespace
