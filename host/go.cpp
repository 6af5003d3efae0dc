// go, think and bestmove: the go parameters read into a search request and
// posted as a think command; on the engine-command thread the request is
// answered from the book or searched, and bestmove is always written with a
// move that is legal on the host build's root (e1e1 only when there is none).
#include "host/go.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/position/position.h"
#include "host/book.h"
#include "host/mailbox.h"
#include "host/options.h"
#include "host/output.h"
#include "host/position.h"
#include "host/reports.h"
#include "host/tablebase.h"
#include "host/timers.h"
#include "host/ucitodll.h"

std::atomic<int> multiPvCount{1};

// ---- go ----

// One go keyword: whether it takes the next token as its value, and what it
// does with the request. A value outside the keyword's bounds is not taken.
struct GoKeyword {
    const char* word;
    bool takesValue;
    void (*apply)(SearchRequest* request, int value, const char* line);
};

// A fixed depth or time per move stands in both time fields, where no clock
// time may overwrite it.
static bool timesHoldALimit(const SearchRequest* r) { return r->limitType == 0 || r->limitType == 4; }

static void goWtime(SearchRequest* r, int value, const char*) {
    if (!timesHoldALimit(r)) r->whiteTime = value < 0 ? 0 : value / 1000;
}
static void goBtime(SearchRequest* r, int value, const char*) {
    if (!timesHoldALimit(r)) r->blackTime = value < 0 ? 0 : value / 1000;
}
static void goWinc(SearchRequest* r, int value, const char*) {
    if (value > -1000) r->whiteIncrement = value / 1000;
}
static void goBinc(SearchRequest* r, int value, const char*) {
    if (value > -1000) r->blackIncrement = value / 1000;
}
static void goMovestogo(SearchRequest* r, int value, const char*) {
    if (value >= 0) r->movesToGo = value;
}
static void goDepth(SearchRequest* r, int value, const char*) {
    if (value < 0) return;
    r->limitType = 0;
    r->whiteTime = r->blackTime = value;
}
static void goMovetime(SearchRequest* r, int value, const char*) {
    if (value < 1) return;
    r->limitType = 4;
    r->whiteTime = r->blackTime = value;
}
static void goInfinite(SearchRequest* r, int, const char*) {
    r->mode = 2;
    r->limitType = 1;
    r->whiteTime = r->blackTime = 60;
    hostSettings.contempt = 0;
}
static void goPonder(SearchRequest* r, int, const char*) { r->mode = 1; }
static void goMate(SearchRequest*, int, const char* line) { uciError("unsupported option mate", line); }
static void goNodes(SearchRequest*, int, const char* line) { uciError("unsupported option nodes", line); }
static void goSearchmoves(SearchRequest*, int, const char* line) { uciError("unsupported option searchmoves", line); }

static const GoKeyword GO_KEYWORDS[] = {
    {"wtime", true, goWtime},       {"btime", true, goBtime},         {"winc", true, goWinc},
    {"binc", true, goBinc},         {"movestogo", true, goMovestogo}, {"depth", true, goDepth},
    {"movetime", true, goMovetime}, {"infinite", false, goInfinite},  {"ponder", false, goPonder},
    {"mate", true, goMate},         {"nodes", true, goNodes},         {"searchmoves", false, goSearchmoves},
};

static const GoKeyword* findGoKeyword(const char* word) {
    for (const GoKeyword& keyword : GO_KEYWORDS)
        if (std::strcmp(keyword.word, word) == 0) return &keyword;
    return nullptr;
}

// A keyword that needs a value but stands last writes "missing argument" and
// changes nothing.
SearchRequest parseGo(const char* line, char** tokens, int count) {
    hostSettings.contempt = contemptOption();
    SearchRequest request = {0, 6, 0, 0, 0, 0, 0};
    for (int i = 1; i < count;) {
        const GoKeyword* keyword = findGoKeyword(tokens[i]);
        if (keyword == nullptr) {
            i++;
        } else if (!keyword->takesValue) {
            keyword->apply(&request, 0, line);
            i++;
        } else if (i + 1 >= count) {
            uciError("missing argument", line);
            i++;
        } else {
            keyword->apply(&request, textToNumber(tokens[i + 1]), line);
            i += 2;
        }
    }
    return request;
}

// A search still running when a go comes is ended as stop ends it, with its
// bestmove, and its end is waited for: it still reads the settings and the
// best line, and a stop meant for it must not be cleared before it ends. A
// fixed-depth search has its first report only at its full depth, so a stop
// reaches it at once. Without the engine-command thread no search can run:
// the go is answered with the root's first legal move, as a search stopped
// without a move is, after the lines that say why; at once, or for a ponder
// or infinite search at the stop or ponderhit that would have ended it.
u8 cmdGo(char* line, char** tokens, int count) {
    bool started = engineEnsureStarted(line);
    heldAnswerGive(false);
    if (!started) {
        SearchRequest request = parseGo(line, tokens, count);
        Move move = firstLegalRootMove();
        if (request.mode == 0)
            bestmoveReport(move, NO_MOVE);
        else
            heldAnswer = {request.mode, move};
        return 1;
    }
    if (!commandEndRunning()) uciError("Wait error", "");
    SearchRequest r = parseGo(line, tokens, count);
    goPrepare();
    if (r.limitType == 0) stopWaitingOff();
    char text[COMMAND_FORMAT_SIZE];
    std::snprintf(text, sizeof text, "think %d %d %d %d %d %d %d %d", r.mode, r.limitType, r.whiteTime, r.blackTime,
                  r.movesToGo, r.whiteIncrement, r.blackIncrement, 0);
    commandPost(text);
    return 1;
}

void goPrepare() {
    pendingStop.store(false);
    stopWaitsForMove.store(true);
    lastPv[0].store(NO_MOVE);
    lastPv[1].store(NO_MOVE);
    reportedNodes.store(0);
    engineOps.clearStop();
}

// ---- think ----

// A book move that is legal on the root is played at once: it enters the
// learning list, is reported as a depth-0 line and answered with bestmove.
static bool answerFromBook() {
    if (!hostPositionReady.load()) return false;
    Move move = book.probe(&rootNode, optionNumber("Book_selectivity"));
    if (moveFrom(move) == NO_SQUARE || !isLegalRootLine(move, NO_MOVE)) return false;
    learningAddBookMove(rootNode.sideToMove, rootNode.hashKey, move);
    reportedNodes.store(0);
    Move line[2] = {move, NO_MOVE};
    pvReport(0, 0, 0, 0, 0, line, 0);
    bestmoveReport(move, NO_MOVE);
    return true;
}

// The lines to search: the MultiPV option held to 1..MAX_MULTIPV, and never
// more than the root's legal moves.
static int linesToSearch(int legalMoves) {
    int wanted = optionNumber("MultiPV");
    if (wanted < 1) wanted = 1;
    if (wanted > MAX_MULTIPV) wanted = MAX_MULTIPV;
    return wanted < legalMoves ? wanted : legalMoves;
}

// The search's best and ponder move, held to the host build's root: a best
// move that is missing or not legal there gives way to the first legal move
// (without a ponder move), a ponder move that does not follow legally is dropped.
static void checkedBestLine(Move* best, Move* ponder) {
    *best = lastPv[0].load();
    *ponder = lastPv[1].load();
    if (!isLegalRootLine(*best, NO_MOVE)) {
        *best = firstLegalRootMove();
        *ponder = NO_MOVE;
    } else if (!isLegalRootLine(*best, *ponder)) {
        *ponder = NO_MOVE;
    }
}

// Alarms left over from the last search (a ponderhit can re-arm one after it
// has ended) are cancelled before the engine arms its own. A ponder search
// does not consult the book: its answer must wait for ponderhit or stop. With
// no legal move a normal search is not started; ponder and infinite searches
// still wait for their stop, which no report will hold back.
void thinkRun(int mode, int limitType, int ownTime, int movesToGo, int ownIncrement, int last) {
    engineOps.setLimits(limitType, ownTime, movesToGo, ownIncrement, last);
    tbhits.store(0);
    timerSet(0);
    if (mode == 0 && optionIsTrue("OwnBook") && answerFromBook()) return;

    int legalMoves = countLegalMoves();
    multiPvCount.store(linesToSearch(legalMoves));
    if (legalMoves == 0 && mode == 0) {
        bestmoveReport(NO_MOVE, NO_MOVE);
        return;
    }
    if (legalMoves == 0) stopWaitingOff();
    engineOps.think(multiPvCount.load(), mode);

    Move best = NO_MOVE, ponder = NO_MOVE;
    if (legalMoves > 0) checkedBestLine(&best, &ponder);
    bestmoveReport(best, ponder);
    if (legalMoves > 0) learningAfterSearch(lastScore.load());
}

void bestmoveReport(Move best, Move ponder) {
    const Board* board = rootNode.pg;
    bool ready = hostPositionReady.load();
    char bestText[8], ponderText[8];
    moveToText(bestText, best, (char)(ready ? pieceLetterAt(board, moveFrom(best)) : 0));
    if (moveFrom(ponder) == NO_SQUARE) {
        uciSend("bestmove %s", bestText);
        return;
    }
    moveToText(ponderText, ponder, (char)(ready ? pieceLetterAt(board, moveFrom(ponder)) : 0));
    uciSend("bestmove %s ponder %s", bestText, ponderText);
}
