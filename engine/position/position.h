// The per-ply search node: its move stack, occupancy bitboards, flags,
// incremental evaluation, key and search bookkeeping on its thread's Board.
#pragma once

#include "types.h"
#include "engine/position/board.h"
#include "engine/position/check.h"

struct GameRecord;

// State flags: inherited by a child in make.
constexpr int CASTLE_WK = 0x2;
constexpr int CASTLE_BK = 0x4;
constexpr int CASTLE_WQ = 0x8;
constexpr int CASTLE_BQ = 0x10;
constexpr int CASTLE_ALL = CASTLE_WK | CASTLE_BK | CASTLE_WQ | CASTLE_BQ;
constexpr int WHITE_CANNOT_WIN = 0x20;
constexpr int BLACK_CANNOT_WIN = 0x40;
constexpr int EVASION_EXTENDED = 0x80;
constexpr int CHECK_FOLLOWED = 0x100;
constexpr int HALFMOVE_DAMPING = 0x400;
constexpr int TERMINAL = 0x800;
constexpr int WHITE_GATE = 0x1000;
constexpr int BLACK_GATE = 0x2000;
// Set on the probe copies of the pre-loop searches and the threat probe.
constexpr int PROBE_BITS = EVASION_EXTENDED | CHECK_FOLLOWED;

// Node flags: this node only, 0 in a fresh child.
constexpr u32 SPECIAL_MOVE = 0x1;
constexpr u32 MUTUAL_THREAT = 0x2;
constexpr u32 EP_POSSIBLE = 0x4;
constexpr u32 THREAT = 0x8;
constexpr u32 SINGULAR = 0x20;
constexpr u32 RECAPTURE_ONLY = 0x40;
constexpr u32 MATE_THREAT = 0x80;
constexpr u32 REDUCED = 0x200;
constexpr u32 EXTENDED = 0x400;
constexpr u32 ALL_QUIET = 0x800;
constexpr u32 PAWN_ENDING = 0x1000;
constexpr u32 WORKER_NODE = 0x2000;
constexpr u32 PENDING_QUEUED = 0x8000;

// Room for every move of a position: legal ones have at most 218.
constexpr int MOVE_STACK_SIZE = 256;

// One node of the search tree. Holds a pointer into itself (cursor): copied
// only through copyState, copyStateTwin and copyWithBoard.
struct Position {
    Move moveStack[MOVE_STACK_SIZE];  // pushed at cursor, popped from the top

    // The copied state: everything from here on.
    u64 ownOccupancy = 0;
    u64 enemyOccupancy = 0;
    u64 occupancy = 0;
    u64 ownPawns = 0;
    u64 enemyPawns = 0;
    i32 stateFlags = 0;
    u32 nodeFlags = 0;
    i32 eval = 0;             // from the side to move's view
    i32 moverPsq = 0;         // psq value of the moved piece before the move
    i32 margin = 0;           // futility margin, -9999 when not used
    i32 mateScore = 0;        // score of being mated here: -9998 at the root, +1 per ply
    Piece* captured = nullptr;      // captured by the move that led here; the header when none
    Piece* pieceCursor = nullptr;   // piece whose quiet moves come next
    Piece* threatened = nullptr;    // with THREAT, the threatened piece of the side to move
    u64 hashKey = 0;
    i32 epSquare = NO_SQUARE;       // meaningful only with EP_POSSIBLE
    i32 epKeySquare = NO_SQUARE;    // en-passant square whose key is in hashKey
    i32 sideToMove = WHITE;
    i32 otherSide = BLACK;
    u32 reversalCount = 0;    // consecutive moves undoing the move two plies earlier
    i32 halfmoveClock = 0;    // also this node's index in gameKeys
    Move threatMove = NO_MOVE;      // with THREAT: threatening man's square -> threatened square
    Move pendingThreat = NO_MOVE;   // a capture handed down by the parent; to-byte NO_SQUARE when none
    Move lastMove = NO_MOVE;        // the move that led here
    i32 threatKind = 0;
    i32 movesSearched = 0;
    Move replyMoves[2] = {NO_MOVE, NO_MOVE};  // killer pair of the children, [0] newest
    Position* parent = nullptr;     // previous ply; null at a search root
    SideRecord* ownSide = nullptr;  // the side to move's record in pg
    i32 moveStage = 0;              // staged picker state: 0, 1, 3, 4
    Move* quietEnd = nullptr;       // end of the sorted quiet list
    Move* cursor = moveStack;       // next free entry of moveStack
    Board* pg = nullptr;            // the thread's Board
    i32 presearchBeta = 0;
    i32 scoreEstimate = 0;          // upper estimate of the score, 9999 when none
    u32 boundFlags = 0;             // bound bits and claimed owner of the result
    i32 bestScore = 0;
    Move bestMove = NO_MOVE;
    Move unansweredThreat = NO_MOVE;  // copied into the child's pendingThreat
    i32 inCheck = 0;                // 1 when the threatened piece is the king

    explicit Position(Board* board) : pg(board) {}
    Position(const Position&) = delete;
    Position& operator=(const Position&) = delete;

    // Copies the state (not the move stack) and empties this node's stack.
    Position& copyState(const Position& from);
    Position& copyStateTwin(const Position& from);
    // Copies src's Board into this node's Board, then the state, rebasing pointers.
    Position& copyWithBoard(const Position& src);

    void resetMoveLoop() {
        moveStage = 0;
        cursor = moveStack;
        pieceCursor = &ownSide->sentinel;
    }
    void addMove(Move move) {
        ENGINE_ASSERT(cursor < moveStack + MOVE_STACK_SIZE, "bitboard");
        *cursor++ = move;
    }
    int isSpecialMove() const { return nodeFlags & SPECIAL_MOVE; }

    u32 isWorkerNode() const { return nodeFlags & WORKER_NODE; }
    u32 isPawnEnding() const { return nodeFlags & PAWN_ENDING; }
    u32 isAllQuiet() const { return nodeFlags & ALL_QUIET; }
    u32 isExtended() const { return nodeFlags & EXTENDED; }
    u32 isReduced() const { return nodeFlags & REDUCED; }
    u32 isMateThreat() const { return nodeFlags & MATE_THREAT; }
    u32 isRecaptureOnly() const { return nodeFlags & RECAPTURE_ONLY; }
    u32 isSingular() const { return nodeFlags & SINGULAR; }
    u32 isThreat() const { return nodeFlags & THREAT; }
    int isTerminal() const { return stateFlags & TERMINAL; }
    int canCastleBK() const { return stateFlags & CASTLE_BK; }
    int canCastleWK() const { return stateFlags & CASTLE_WK; }

    // Make and unmake (makemove.cpp).
    void makeMove(Move move, Position* child);
    void unmakeMove();

    // The child's key from its parent's (hashkey.cpp).
    void updateHashKey();

    // Exchange, threat and attack tests (exchange.cpp).
    int exchangeSearch(int beta, int alpha, Move* firstCapture);
    int isSquareAttacked(int square, u64 occupancy);
    int isMoveSafe(Move move);

    // Move generation and the staged picker (movegen.cpp).
    void generateCaptures();
    void generatePieceMoves();
    void generateQuietMoves();
    Move* nextMove(Move* out);

    // Set-up from a game record (gamerecord.cpp).
    int setup(GameRecord* record);
    int updateCastlingRights();

    // Evaluation preparation (engine/eval).
    void prepare(int full);
    void detectPawnRace();

    // Quiescence search (engine/search/quiesce.cpp).
    int quiesce(int beta, int alpha, Move* replies, Move* pv);

    // Frontier search (engine/search/frontier.cpp).
    int searchFrontier(int depth, int beta, int alpha, Move* replies, Move* pv);

    // Main search node and its pre-loop searches (engine/search/search.cpp, preloop.cpp).
    int search(int depth, int beta, int alpha, Move* replies, Move* pv, const Move* excludedMoves);

    // Searching one move, threat probe, extensions (engine/search/searchmove.cpp, threat.cpp, extend.cpp).
    void searchMove(int depth, int* beta, int* alpha, Move* replies, Move* pv, Move move, Position* child,
                    const Move* excludedMoves);
    void findThreat(int bound, int depth);
    void findRootAlternative(int depth, int beta, int alpha, Move* replies);

    // Search driver (engine/control/driver.cpp): one whole search of root.
    static void iterate(Position* root, int multiPv);
};

// The root of every search and the marker of "no split open"; both on mainBoard.
extern Position rootNode;
extern Position noSplitPosition;
