// The search driver: one whole search of the root by iterative deepening, with
// MultiPV lines, the easy-move test, the time rules and the final report.
#include "engine/control/driver.h"

#include <algorithm>

#include "engine/control/hooks.h"
#include "engine/control/ponder.h"
#include "engine/control/settings.h"
#include "engine/position/gamerecord.h"
#include "engine/position/position.h"
#include "engine/position/random.h"
#include "engine/search/hashtable.h"
#include "engine/search/history.h"

std::atomic<int> rootDepth{0};
int previousRootScore = -9999;
int easyFactor = 10;
Stopwatch searchClock;

static constexpr auto relaxed = std::memory_order_relaxed;

// The opening randomisation draws from the searching thread's own generator.
// Its seed is not given anywhere; 1 matches a generator never seeded.
static thread_local RandomState searchRandom{1};

// What one search carries from iteration to iteration.
struct IterationState {
    Move replies[2];                   // line 0's reply pair, kept across iterations
    Move pv[PV_MAX_MOVES + 1];         // line 0's variation, with a spare terminator
    Move linePv[PV_MAX_MOVES + 1];     // shared by the further lines
    Move excluded[EXCLUDED_CAPACITY];  // [0] the terminator, then each line's best move
    int excludedCount;                 // best moves after the terminator
    int storedDepth;                   // the root's table depth at the start (h)
    int depth;                         // D, the iteration's depth
    int score;                         // s, line 0's score of the iteration
    int line0Searched;                 // the root's movesSearched after line 0
    Move easyMove;
    int easyBound;
    i64 share;  // F, per cent of the planned time used
};

// How an iteration, or a step of it, leaves the search.
enum class Outcome { CONTINUE, END, STOPPED };

static bool stopped() { return stopFlag.load(relaxed) != 0; }

static void clearVariation(Move* pv) { std::fill(pv, pv + PV_MAX_MOVES + 1, NO_MOVE); }

// The exclusion list as the search reads it: a pointer to its last move.
static const Move* exclusionList(const IterationState* st) { return &st->excluded[st->excludedCount]; }

// Step 1.5: the opening randomisation, -2..2 in the first 16 moves, -1..1 up to move 32.
static int drawRandomOffset() {
    if (!settings.randomOpening || moveNumber > 32) return 0;
    int r = nextRandom(&searchRandom);
    return moveNumber <= 16 ? r * 5 / 32768 - 2 : r * 3 / 32768 - 1;
}

// Steps 1.2 to 1.6: node total, time budget and timer, randomisation, split epoch.
static void startClockAndEpoch(const Position* root) {
    mainBoard.nodeCount.store(0, relaxed);
    const Stopwatch& clock = root->sideToMove == WHITE ? whiteClock : blackClock;
    allocateTime(clock.accumulatedMs);
    searchClock.start();
    bool armNow = openTimingPhase();
    TimerHook timer = timerHook.load(relaxed);
    int target = targetTimeMs.load(relaxed);
    if (armNow && target > 0 && timer) timer(target, maxTimeMs.load(relaxed));
    randomOffset = drawRandomOffset();
    searchEpoch.store(1, relaxed);
    mainBoard.epoch.store(1, relaxed);
    mainBoard.master = &mainBoard;
    mainBoard.splitPoint = &noSplitPosition;
}

// The first iteration's depth: a fixed-depth search runs at its depth, any
// other starts at 3. Both stay within 1..maxDepth, so that a fixed depth of 0
// or a level below 3 never searches deeper than asked or at depth 0.
static int firstDepth() {
    int depth = limitType == 0 ? std::min(settings.maxDepth, limitTime) : std::min(settings.maxDepth, 3);
    return std::max(depth, 1);
}

// Steps 1.7 to 1.14: the root's fields, the tables, the preparation, the
// stored depth h and the first threat probe.
static void prepareRoot(Position* root, IterationState* st) {
    root->replyMoves[0] = NO_MOVE;
    root->pendingThreat = (Move)((root->pendingThreat & 0xFF) | (NO_SQUARE << 8));
    root->parent = nullptr;
    root->mateScore = -9998;
    std::fill(std::begin(mainBoard.white.threatReplies), std::end(mainBoard.white.threatReplies), NO_MOVE);
    std::fill(std::begin(mainBoard.black.threatReplies), std::end(mainBoard.black.threatReplies), NO_MOVE);
    root->stateFlags = (root->stateFlags & ~HALFMOVE_DAMPING) | WHITE_GATE | BLACK_GATE;
    root->resetMoveLoop();
    clearHistory(&historyTable);
    root->prepare(1);
    HashEntry* entry = hashTable.probe(&root->hashKey);
    st->storedDepth = entry ? entry->depth.load(relaxed) >> 1 : 0;
    hashTable.newSearch(1);
    rootDepth.store(firstDepth(), relaxed);
    root->threatKind = 0;
    root->findThreat(-9999, 0);
    easyFactor = 10;
    root->margin = -9999;
    previousRootScore = -9999;
    timeUpFlag.store(0, relaxed);
    rootStable.store(0, relaxed);
}

static void resetState(IterationState* st) {
    st->replies[0] = NO_MOVE;
    st->replies[1] = NO_MOVE;
    clearVariation(st->pv);
    clearVariation(st->linePv);
    st->excluded[0] = NO_MOVE;
    st->excludedCount = 0;
    st->depth = 0;
    st->score = -9999;
    st->line0Searched = 0;
    st->easyMove = NO_MOVE;
    st->easyBound = 9999;
    st->share = 0;
}

static bool isPawnToLastRank(const Position* root, Move move) {
    if (moveFrom(move) == NO_SQUARE) return false;
    int to = moveTo(move);  // signed: folded under-promotions are negative
    return root->pg->squares[moveFrom(move)]->type->kind == KIND_PAWN && (to < 0x10 || to >= 0x70);
}

// Steps 2.4 to 2.7: line 0, its report when more lines follow, and its best move excluded.
static Outcome searchLineZero(Position* root, int multiPv, IterationState* st) {
    int d = st->depth;
    st->excludedCount = 0;
    st->score = root->search(d, 9999, settings.scoreFloor, st->replies, st->pv, exclusionList(st));
    if (stopped()) return Outcome::STOPPED;
    if (st->score <= settings.scoreFloor) st->pv[0] = NO_MOVE;
    PvHook report = pvHook.load(relaxed);
    if (multiPv > 1 && report) report(d, st->score, st->pv, 0);
    if (d < 6 && isPawnToLastRank(root, st->pv[0])) tablebaseHook.store(nullptr, relaxed);
    st->line0Searched = root->movesSearched;
    st->excluded[++st->excludedCount] = st->pv[0];
    return Outcome::CONTINUE;
}

// Step 2.8: the further lines, each below the one before and excluding every
// best move found so far. A line without a move ends the lines too: its
// NO_MOVE would end the exclusion list early and let the next line repeat
// moves as if it were line 0.
static void searchFurtherLines(Position* root, int multiPv, IterationState* st) {
    int lastScore = st->score;
    int lastSearched = st->line0Searched;
    for (int line = 1; line < multiPv; line++) {
        if (stopped() || lastSearched <= 1) return;
        if (moveFrom(st->excluded[st->excludedCount]) == NO_SQUARE) return;
        multiPvLine.store(line, relaxed);
        Move replies[2] = {NO_MOVE, NO_MOVE};
        clearVariation(st->linePv);
        root->resetMoveLoop();
        lastScore =
            root->search(st->depth, lastScore + 10, settings.scoreFloor, replies, st->linePv, exclusionList(st));
        lastSearched = root->movesSearched;
        PvHook report = pvHook.load(relaxed);
        if (report && !stopped()) report(st->depth, lastScore, st->linePv, 0);
        st->excluded[++st->excludedCount] = st->linePv[0];
    }
}

// Step 2: one iteration's searches of the root.
static Outcome searchIteration(Position* root, int multiPv, IterationState* st) {
    int d = st->depth;
    multiPvLine.store(0, relaxed);
    if (d > 11 && settings.rootThreatProbe) {
        CurrentMoveHook announce = currentMoveHook.load(relaxed);
        if (announce) announce(d, nullptr, 0);
        root->findThreat(-9999, d - 11);
    }
    if (stopped()) return Outcome::STOPPED;
    Outcome outcome = searchLineZero(root, multiPv, st);
    if (outcome != Outcome::CONTINUE) return outcome;
    searchFurtherLines(root, multiPv, st);
    return Outcome::CONTINUE;
}

// Step 3: the ends that come before the time rules.
static bool endsBeforeTimeRules(const IterationState* st) {
    if (limitType == 0) return true;
    if (moveFrom(st->pv[0]) == NO_SQUARE && settings.scoreFloor == -9999) return true;
    if (st->depth >= settings.maxDepth) return true;
    return st->line0Searched == 1 && st->score > resignThreshold && st->depth > 6;
}

// The root was reached by a capture and the move goes to the captured man's
// square. A captured man's record keeps its square + 8 (off the board) while
// the capture stands, so the square is taken without that bit.
static bool isRecapture(const Position* root, Move move) {
    const Piece* victim = root->captured;
    if (victim == nullptr || victim == &root->pg->header) return false;
    return realToSquare(moveTo(move)) == (victim->square & ~8);
}

// Step 4.2: how far the best move stands above every other, searched in a
// window just below its score with the best move excluded and no reports.
static void testEasyMove(Position* root, IterationState* st) {
    Move best = st->pv[0];
    if (moveFrom(best) == NO_SQUARE) return;  // an empty list would make this a line-0 search
    Move excluded[2] = {NO_MOVE, best};
    Move replies[2] = {NO_MOVE, NO_MOVE};
    Move scratch[PV_MAX_MOVES + 1];
    clearVariation(scratch);
    PvHook report = pvHook.exchange(nullptr, relaxed);
    root->resetMoveLoop();
    int r = root->search(st->depth, st->score - 70, st->score - 151, replies, scratch, &excluded[1]);
    pvHook.store(report, relaxed);
    st->easyMove = best;
    int gap = st->score - r;
    bool recapture = isRecapture(root, best);
    if (gap >= 150) {
        easyFactor = recapture ? 50 : 30;
        st->easyBound = r + 150;
    } else if (gap >= 71) {
        easyFactor = recapture ? 30 : 20;
        st->easyBound = r + 71;
    } else {
        easyFactor = 10;
    }
}

// Steps 4.5 to 4.8: an easy move spends less of the plan, a falling or bad score more.
static void applyTimeFactors(IterationState* st) {
    i64 f = st->share;
    if (sameMove(&st->pv[0], &st->easyMove) && easyFactor != 10 && st->score >= st->easyBound) f = f * easyFactor / 10;
    bool fixedTime = limitType == 1 || limitType == 4;
    if (st->score + 20 < previousRootScore && !fixedTime) f = 2 * f / 3;
    if (st->score < -50 && !fixedTime) f = 3 * f / 4;
    previousRootScore = st->score;
    st->share = f;
}

// Step 4: the time rules; CONTINUE goes on to the next depth.
static Outcome applyTimeRules(Position* root, int multiPv, IterationState* st) {
    int planned = plannedTimeMs.load(relaxed);
    st->share = (i64)searchClock.elapsed() * 100 / std::max(planned, 1);
    if (st->share < 5 && st->score > resignThreshold && limitType != 4 && multiPv == 1) testEasyMove(root, st);
    if (stopped()) return Outcome::STOPPED;
    rootStable.store(1, relaxed);
    applyTimeFactors(st);
    if (planned > 0 && st->depth <= settings.maxDepth && st->share < 60) return Outcome::CONTINUE;
    timeUpFlag.store(1, relaxed);
    if (ponderState.load(relaxed) == 2 || limitType == 4) return Outcome::CONTINUE;
    return Outcome::END;
}

int nextRootDepth(int depth, i64 share, int storedDepth) {
    auto landsOnStored = [storedDepth](int d) { return d == storedDepth || d == storedDepth + 1; };
    int next = depth + 1;
    if (share < 35 && !landsOnStored(depth + 1)) {
        next = depth + 2;
        if (share < 4 && !landsOnStored(depth + 2)) next = depth + 3;
    }
    return next;
}

// Step 6: the final report unless stopped, then the table, the tablebase hook
// and the host's timers as they were before the search. The timing phase
// closes before the cancel: a ponderhit arming meanwhile then cancels itself.
static void finishSearch(Outcome outcome, int multiPv, const IterationState* st, TablebaseHook keptTablebase) {
    PvHook report = pvHook.load(relaxed);
    if (outcome != Outcome::STOPPED && multiPv == 1 && report) {
        multiPvLine.store(0, relaxed);
        report(st->depth, st->score, st->pv, 0);
    }
    hashTable.endSearch();
    tablebaseHook.store(keptTablebase, relaxed);
    closeTimingPhase();
    TimerHook timer = timerHook.load(relaxed);
    if (timer) timer(0, 0);
}

void Position::iterate(Position* root, int multiPv) {
    multiPv = std::clamp(multiPv, 1, MAX_MULTI_PV);
    IterationState st;
    resetState(&st);

    // 1. Start-up.
    TablebaseHook keptTablebase = tablebaseHook.load(relaxed);
    startClockAndEpoch(root);
    prepareRoot(root, &st);

    Outcome outcome;
    for (;;) {
        // 2. The iteration's searches.
        st.depth = rootDepth.load(relaxed);
        outcome = searchIteration(root, multiPv, &st);
        if (outcome == Outcome::STOPPED) break;

        // 3. Ends before the time rules.
        if (endsBeforeTimeRules(&st)) {
            outcome = Outcome::END;
            break;
        }

        // 4. Time rules.
        outcome = applyTimeRules(root, multiPv, &st);
        if (outcome != Outcome::CONTINUE) break;

        // 5. Next depth.
        rootDepth.store(std::min(nextRootDepth(st.depth, st.share, st.storedDepth), settings.maxDepth), relaxed);
        root->resetMoveLoop();
    }

    // 6. End of the search.
    finishSearch(outcome, multiPv, &st, keptTablebase);
}
