// The search reports: info lines from the engine's callbacks, the best line
// kept for bestmove and learning, and the coordinate text of a move. The
// callbacks come from several searching threads at once; one lock keeps the
// texts, scores and announced moves whole and the lines of one report together.
#include "host/reports.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>

#include "engine/position/board.h"
#include "engine/position/position.h"
#include "host/go.h"
#include "host/mailbox.h"
#include "host/output.h"
#include "host/position.h"
#include "host/tablebase.h"
#include "host/ucitodll.h"

std::atomic<u64> reportedNodes{0};
std::atomic<Move> lastPv[PV_MAX_MOVES] = {NO_MOVE, NO_MOVE, NO_MOVE, NO_MOVE, NO_MOVE, NO_MOVE, NO_MOVE,
                                          NO_MOVE, NO_MOVE, NO_MOVE, NO_MOVE, NO_MOVE, NO_MOVE, NO_MOVE,
                                          NO_MOVE, NO_MOVE, NO_MOVE, NO_MOVE, NO_MOVE};
std::atomic<int> lastScore{0};
char pvTexts[MAX_MULTIPV][PV_TEXT_SIZE];
int pvScores[MAX_MULTIPV];

// Held by every report while it reads or writes the shared report state.
static pthread_mutex_t reportLock = PTHREAD_MUTEX_INITIALIZER;

// The root moves announced with currmove in the current pass; count may pass
// MAX_ANNOUNCED_MOVES, the list keeps the first ones.
static Move announcedMoves[MAX_ANNOUNCED_MOVES];
static int announcedCount = 0;

// The scratch board and nodes on which a variation is played out for its text.
static Board pvBoard;
static Position pvNode(&pvBoard);
static Position pvChild(&pvBoard);

constexpr auto relaxed = std::memory_order_relaxed;

void moveToText(char* text, Move move, char pieceLetter) {
    int from = move & 0xFF;
    int to = move >> 8;
    int destination = to < 0x80 ? to : to >= 0xC0 ? (to & 0x0F) : (to & 0x0F) + 0x70;
    text[0] = (char)('a' + (from & 7));
    text[1] = (char)('1' + (from >> 4));
    text[2] = (char)('a' + (destination & 7));
    text[3] = (char)('1' + (destination >> 4));
    char promotion = 0;
    if (to >= 0xF0 || (to >= 0x80 && to < 0x90))
        promotion = 'r';
    else if (to >= 0xE0 || (to >= 0x90 && to < 0xA0))
        promotion = 'b';
    else if (to >= 0xA0)
        promotion = 'n';
    else if ((pieceLetter == 'P' && to >= 0x70) || (pieceLetter == 'p' && to < 0x10))
        promotion = 'q';
    text[4] = promotion;
    text[5] = '\0';
}

// The reported score: the contempt taken out of ordinary scores, mate scores
// and the draw score as they are.
static int adjustedScore(int score) {
    if (score >= -8999 && score <= 8999 && score != 0) return score - hostSettings.contempt;
    return score;
}

// Mate distance of a score at or beyond MATE_REPORT_BOUND, truncated toward zero.
static int mateDistance(int score) { return score > 0 ? (MAX_SCORE - score) / 2 : (-MAX_SCORE - score) / 2; }

static bool isMateScore(int score) { return score >= MATE_REPORT_BOUND || score <= -MATE_REPORT_BOUND; }

// Appends " move" to text (with room for it) and returns the new length.
static int appendMove(char* text, int length, Move move, char letter) {
    if (length + 7 > PV_TEXT_SIZE) return length;
    text[length++] = ' ';
    moveToText(text + length, move, letter);
    return length + (int)std::strlen(text + length);
}

// The text of a variation, each move preceded by a space. Played out on a copy
// of the host build's root; a move that is not legal there ends the text, so
// that nothing is made on a board it does not fit. Without a host position the
// moves are written as they come.
static void variationText(char* text, const Move* pv) {
    int length = 0;
    text[0] = '\0';
    bool playable = hostPositionReady.load();
    if (playable) pvNode.copyWithBoard(rootNode);
    for (int i = 0; i < PV_MAX_MOVES && moveFrom(pv[i]) != NO_SQUARE; i++) {
        if (!playable) {
            length = appendMove(text, length, pv[i], 0);
            continue;
        }
        if (!isLegalMove(pvNode, pv[i])) break;
        length = appendMove(text, length, pv[i], (char)pieceLetterAt(pvNode.pg, moveFrom(pv[i])));
        playMoveOnNode(pvNode, pvChild, pv[i]);
    }
}

// The best line's first moves, up to the variation's end.
static void keepBestLine(const Move* pv, int score) {
    int i = 0;
    for (; i < PV_MAX_MOVES && moveFrom(pv[i]) != NO_SQUARE; i++) lastPv[i].store(pv[i], relaxed);
    if (i < PV_MAX_MOVES) lastPv[i].store(NO_MOVE, relaxed);
    lastScore.store(score, relaxed);
}

static void sendScoreLine(int depth, long long nodes, long nps, int elapsedMs, int hashfull) {
    int v = pvScores[0];
    long hits = tbhits.load(relaxed);
    if (isMateScore(v))
        uciSend("info score mate %d depth %d nodes %lld nps %ld tbhits %ld time %d hashfull %d pv %s", mateDistance(v),
                depth, nodes, nps, hits, elapsedMs, hashfull, pvTexts[0]);
    else
        uciSend("info score cp %d depth %d nodes %lld nps %ld tbhits %ld time %d hashfull %d pv %s", v, depth, nodes,
                nps, hits, elapsedMs, hashfull, pvTexts[0]);
}

static void sendMultiPvLines(int lines, int depth, long long nodes, long nps, int elapsedMs, int hashfull) {
    uciSend("info depth %d nodes %lld nps %ld tbhits %ld time %d hashfull %d", depth, nodes, nps,
            (long)tbhits.load(relaxed), elapsedMs, hashfull);
    for (int i = 0; i < lines; i++) {
        int v = pvScores[i];
        if (isMateScore(v))
            uciSend("info score mate %d multipv %d pv %s", mateDistance(v), i + 1, pvTexts[i]);
        else
            uciSend("info score cp %d multipv %d pv %s", v, i + 1, pvTexts[i]);
    }
}

// A line outside the text table is dropped whole: it has nowhere to go.
void pvReport(int line, int depth, int score, int elapsedMs, int hashfullPermille, const Move* pv, int) {
    if (pv == nullptr || line < 0 || line >= MAX_MULTIPV) return;
    // 1. Score and best line
    int s = adjustedScore(score);
    pthread_mutex_lock(&reportLock);
    if (line == 0) keepBestLine(pv, s);
    // 2. The line's text and the rates
    variationText(pvTexts[line], pv);
    pvScores[line] = s;
    long long nodes = (long long)reportedNodes.load(relaxed);
    long nps = elapsedMs > 0 ? (long)(i32)((u64)nodes * 1000 / (u64)elapsedMs) : 0;
    int hashfull = hashfullPermille < 1000 ? hashfullPermille : 1000;
    // 3. Output: every report with one line, the last line of an iteration with several
    int lines = multiPvCount.load(relaxed);
    if (lines == 1)
        sendScoreLine(depth, nodes, nps, elapsedMs, hashfull);
    else if (line + 1 == lines)
        sendMultiPvLines(lines, depth, nodes, nps, elapsedMs, hashfull);
    pthread_mutex_unlock(&reportLock);
    // 4. A stop that waited for a best move
    if (pendingStop.load()) stopRequest();
}

// A move announced again without the re-search bit starts a new pass.
static int announceMove(Move move, int flags) {
    if (flags & 0x80) return announcedCount;
    int stored = announcedCount < MAX_ANNOUNCED_MOVES ? announcedCount : MAX_ANNOUNCED_MOVES;
    for (int i = 0; i < stored; i++) {
        if (announcedMoves[i] == move) {
            announcedMoves[0] = move;
            return announcedCount = 1;
        }
    }
    if (announcedCount < MAX_ANNOUNCED_MOVES) announcedMoves[announcedCount] = move;
    return ++announcedCount;
}

void currentMoveReport(int depth, Move move, int flags) {
    pthread_mutex_lock(&reportLock);
    if ((move >> 8) == NO_SQUARE) {
        uciSend("info depth %d nodes %lld", depth, (long long)reportedNodes.load(relaxed));
        announcedCount = 0;
        pthread_mutex_unlock(&reportLock);
        return;
    }
    int number = announceMove(move, flags);
    char letter = (char)((flags >> 8) & 0xFF);
    if (letter == 'Q') letter = 'P';
    if (letter == 'q') letter = 'p';
    char text[8];
    moveToText(text, move, letter);
    uciSend("info currmove %s currmovenumber %d", text, number);
    pthread_mutex_unlock(&reportLock);
}

void nodesReport(u64 nodes) { reportedNodes.store(nodes, relaxed); }
