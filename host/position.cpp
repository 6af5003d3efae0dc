// The position command: the engine's position and the host build's copy of
// it kept move by move in step, move texts matched against the host build's
// legal moves, the legal-move count and the game-end check.
#include "host/position.h"

#include <cstring>

#include "engine/position/board.h"
#include "engine/position/exchange.h"
#include "engine/position/gamerecord.h"
#include "engine/position/position.h"
#include "engine/search/hashtable.h"
#include "host/mailbox.h"
#include "host/output.h"
#include "host/ucitodll.h"

std::atomic<bool> hostPositionReady{false};

const char START_FEN[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// What a rejected FEN must not change: the host build's record and clocks,
// which its parseFen replaces before the engine has had its say.
static GameRecord savedRecord;
static Stopwatch savedWhiteClock;
static Stopwatch savedBlackClock;

// ---- Moves on the host build ----

int pieceLetterAt(const Board* board, int square) {
    if (square < 0 || square > 0x77 || !onBoard(square)) return 0;
    int letter = board->squares[square]->type->letter;
    return letter == 'E' ? 0 : letter;
}

// Make leaves the child's occupancy unwritten when it ends early (a drawn
// back-and-forth leaf); it is rebuilt here from the two sides' sets, which
// make always writes.
void playMoveOnNode(Position& node, Position& child, Move move) {
    node.makeMove(move, &child);
    node.copyState(child);
    node.occupancy = node.ownOccupancy | node.enemyOccupancy;
}

static bool madeMoveIsLegal(Position& node, Position& child, Move move) {
    node.makeMove(move, &child);
    bool legal = isLegalAfterMake(node, child) != 0;
    child.unmakeMove();
    return legal;
}

bool isLegalMove(Position& node, Move move) {
    Position child(node.pg);
    Move candidate;
    node.resetMoveLoop();
    while (moveFrom(*node.nextMove(&candidate)) != NO_SQUARE)
        if (candidate == move) return madeMoveIsLegal(node, child, move);
    return false;
}

bool isLegalRootLine(Move first, Move second) {
    if (!hostPositionReady.load()) return false;
    Position node(rootNode.pg);
    node.copyState(rootNode);
    if (!isLegalMove(node, first)) return false;
    if (moveFrom(second) == NO_SQUARE) return true;
    Position child(rootNode.pg);
    node.makeMove(first, &child);
    child.occupancy = child.ownOccupancy | child.enemyOccupancy;
    bool legal = isLegalMove(child, second);
    child.unmakeMove();
    return legal;
}

// Walks the legal moves of a copy of the host build's root in the picker's
// order until accept takes one; returns it, or NO_MOVE. count, when given,
// receives the number of legal moves walked.
template <typename Accept>
static Move walkLegalRootMoves(Accept accept, int* count) {
    if (count) *count = 0;
    if (!hostPositionReady.load()) return NO_MOVE;
    Position node(rootNode.pg);
    Position child(rootNode.pg);
    node.copyState(rootNode);
    node.resetMoveLoop();
    Move move;
    while (moveFrom(*node.nextMove(&move)) != NO_SQUARE) {
        if (!madeMoveIsLegal(node, child, move)) continue;
        if (count) ++*count;
        if (accept(move)) return move;
    }
    return NO_MOVE;
}

Move firstLegalRootMove() {
    return walkLegalRootMoves([](Move) { return true; }, nullptr);
}

int countLegalMoves() {
    int count;
    walkLegalRootMoves([](Move) { return false; }, &count);
    return count;
}

// ---- Move texts ----

// Whether the text's last character names the move's promotion piece. A
// promotion letter needs a pawn reaching the last rank; 'Q' a plain to-square.
static bool promotionMatches(const Board* board, int from, int to, int destination, char letter) {
    int kind = board->squares[from]->type->kind;
    bool promoting = kind == KIND_PAWN && (rankOf(destination) == 7 || rankOf(destination) == 0);
    switch (letter) {
        case 'B':
        case 'b':
            return (to >= 0x90 && to <= 0x9F) || (to >= 0xE0 && to <= 0xEF);
        case 'N':
        case 'n':
            return (to >= 0xA0 && to <= 0xAF) || (to >= 0xD0 && to <= 0xDF);
        case 'R':
        case 'r':
            return (to >= 0x80 && to <= 0x8F) || (to >= 0xF0 && to <= 0xFF);
        default:
            return promoting && to < 0x80;
    }
}

static bool isPromotionLetter(char ch) { return ch != '\0' && std::strchr("BbNnRrQq", ch) != nullptr; }

// The two castling texts; any other text is not one.
static bool castlingMatches(const Board* board, int from, int to, const char* text, bool* isCastlingText) {
    bool shortSide = !std::strcmp(text, "O-O") || !std::strcmp(text, "0-0");
    bool longSide = !std::strcmp(text, "O-O-O") || !std::strcmp(text, "0-0-0");
    *isCastlingText = shortSide || longSide;
    if (!*isCastlingText || board->squares[from]->type->kind != KIND_KING) return false;
    return shortSide ? to - from == 2 : from - to == 2;
}

// Texts of MOVE_TEXT_MAX characters or more name no move. The text is read
// backwards: promotion letter, destination, separator, source rank and file,
// piece letter.
bool moveMatchesText(const Board* board, Move move, const char* text) {
    char copy[MOVE_TEXT_MAX];
    int length = (int)strnlen(text, MOVE_TEXT_MAX);
    if (length >= MOVE_TEXT_MAX) return false;
    std::memcpy(copy, text, length);
    if (length > 0 && std::strchr("+#!", copy[length - 1])) length--;
    copy[length] = '\0';

    int from = moveFrom(move);
    int to = move >> 8;
    int destination = to < 0x80 ? to : to >= 0xC0 ? (to & 0x0F) : (to & 0x0F) + 0x70;
    bool isCastlingText;
    bool castles = castlingMatches(board, from, to, copy, &isCastlingText);
    if (isCastlingText) return castles;

    int i = length - 1;
    if (i >= 0 && isPromotionLetter(copy[i])) {
        if (!promotionMatches(board, from, to, destination, copy[i])) return false;
        i--;
    }
    if (i < 1 || copy[i] != '1' + rankOf(destination) || copy[i - 1] != 'a' + fileOf(destination)) return false;
    i -= 2;
    if (i >= 1 && (copy[i] == '-' || copy[i] == 'x')) i--;
    if (i >= 0 && copy[i] >= '1' && copy[i] <= '8') {
        if (copy[i] != '1' + rankOf(from)) return false;
        i--;
    }
    if (i >= 0 && copy[i] >= 'a' && copy[i] <= 'h') {
        if (copy[i] != 'a' + fileOf(from)) return false;
        i--;
    }
    if (i < 0) return true;
    int letter = board->squares[from]->type->letter;
    int upper = letter >= 'a' ? letter - 'a' + 'A' : letter;
    return board->squares[from]->type->kind != KIND_PAWN && i == 0 && copy[0] == upper;
}

Move findMoveByText(const char* text) {
    const Board* board = rootNode.pg;
    return walkLegalRootMoves([&](Move move) { return moveMatchesText(board, move, text); }, nullptr);
}

// ---- Game end ----

bool whiteCannotWin(const Position* node) { return (node->stateFlags & WHITE_CANNOT_WIN) != 0; }
bool blackCannotWin(const Position* node) { return (node->stateFlags & BLACK_CANNOT_WIN) != 0; }

const char* resultWord(int resultStatus) {
    static const char* const WORDS[4] = {"1-0", "1/2-1/2", "0-1", "*"};
    return resultStatus >= 0 && resultStatus <= 3 ? WORDS[resultStatus] : "*";
}

const char* gameEndReason(GameEnd code) {
    static const char* const REASONS[8] = {"",
                                           "",
                                           "checkmate",
                                           "stalemate",
                                           "draw by repetition",
                                           "draw due to insufficient material",
                                           "draw due to 50-move rule",
                                           "move list overflow"};
    return code >= 0 && code <= 7 ? REASONS[code] : "";
}

// Whether the node's position has stood three times in the game: the game
// marks are laid, looked up and removed again on the host build's table.
static bool isThirdRepetition(Position* node) {
    if (node->reversalCount > 5) return true;
    hashTable.newSearch(0);
    HashEntry* entry = hashTable.probe(&node->hashKey);
    u32 marks = SEEN_THRICE | SEEN_TWICE | ON_PATH;
    bool thrice = entry != nullptr && (wordFlags(entry->flagsScore.load()) & marks) == marks;
    hashTable.endSearch();
    if (entry != nullptr) entry->flagsScore.fetch_and(~HASH_OWNER);
    return thrice;
}

// Both sides short of mating material: both cannot-win marks, and the men on
// the board bear them out. Once the clock has reached 100, make lays the marks
// whatever the material, and a long quiet stretch is not a material draw.
static bool isMaterialDraw(const Position* node) {
    int both = WHITE_CANNOT_WIN | BLACK_CANNOT_WIN;
    return whiteCannotWin(node) && blackCannotWin(node) && materialCannotWinMarks(node->pg) == both;
}

// The draws come first, in this order: too little material, a third
// repetition, the fifty-move clock; then the side to move's legal moves decide
// between play, mate and stalemate.
GameEnd gameState(Position* node) {
    GameRecord& record = gameRecord;
    record.resultStatus = 3;
    if (isMaterialDraw(node)) {
        record.resultStatus = 1;
        return GAME_NO_MATERIAL;
    }
    if (isThirdRepetition(node)) {
        record.resultStatus = 1;
        return GAME_REPETITION;
    }
    if (node->halfmoveClock >= 100) {
        record.resultStatus = 1;
        return GAME_FIFTY_MOVES;
    }
    Position child(node->pg);
    Move move;
    node->resetMoveLoop();
    while (moveFrom(*node->nextMove(&move)) != NO_SQUARE)
        if (madeMoveIsLegal(*node, child, move))
            return record.moveCount >= GAME_MOVE_CAPACITY ? GAME_RECORD_FULL : GAME_GOES_ON;
    int kingSquare = node->pg->kings[node->sideToMove + 1]->square;
    if (node->isSquareAttacked(kingSquare, node->occupancy)) {
        record.resultStatus = node->otherSide <= 0 ? 2 : 0;
        return GAME_CHECKMATE;
    }
    record.resultStatus = 1;
    return GAME_STALEMATE;
}

GameEnd playGameMove(Move move, bool isLast) {
    playGameMove(move);
    if (!isLast) return GAME_GOES_ON;
    Position node(rootNode.pg);
    node.copyState(rootNode);
    return gameState(&node);
}

// ---- The command ----

// Both positions change together or not at all: the host build reads the text
// first (a rejected text leaves it untouched), then the engine; when the
// engine rejects it, the host build's record and clocks are put back.
bool applyFen(const char* fen) {
    if (mainBoard.kings[WHITE + 1] == nullptr) return false;
    savedRecord = gameRecord;
    savedWhiteClock = whiteClock;
    savedBlackClock = blackClock;
    if (parseFen(fen) != 0) return false;
    if (engineOps.setPosition(fen) != 0) {
        gameRecord = savedRecord;
        whiteClock = savedWhiteClock;
        blackClock = savedBlackClock;
        return false;
    }
    bool ready = rootNode.setup(&gameRecord) == 0;
    hostPositionReady.store(ready);
    return ready;
}

bool applyMoveText(const char* text, bool isLast) {
    Move move = findMoveByText(text);
    if (move == NO_MOVE) return false;
    if (gameRecord.resultStatus != 3) return false;
    engineOps.playMove(move, ' ');
    GameEnd code = playGameMove(move, isLast);
    if (code != GAME_GOES_ON)
        uciSend("info string result %s %s", resultWord(gameRecord.resultStatus), gameEndReason(code));
    return true;
}

bool readPositionTokens(char** tokens, int count, PositionText* out) {
    int m = 1;
    while (m < count && std::strcmp(tokens[m], "moves") != 0) m++;
    out->firstMove = m < count ? m + 1 : count;
    if (count < 2 || std::strcmp(tokens[1], "fen") != 0) {
        std::memcpy(out->fen, START_FEN, sizeof START_FEN);
        return true;
    }
    int length = 0;
    out->fen[0] = '\0';
    for (int i = 2; i < m; i++) {
        int size = (int)std::strlen(tokens[i]);
        if (length + size + 1 >= FEN_TEXT_SIZE) return false;
        std::memcpy(out->fen + length, tokens[i], size);
        length += size;
        out->fen[length++] = ' ';
        out->fen[length] = '\0';
    }
    return true;
}

void playPosition(const PositionText* text, bool fenFits, char** tokens, int count) {
    if (!fenFits || !applyFen(text->fen)) {
        uciSend("info string Illegal position");
        return;
    }
    for (int i = text->firstMove; i < count; i++) {
        if (!applyMoveText(tokens[i], i == count - 1)) {
            uciSend("Illegal move: %s", tokens[i]);
            return;
        }
    }
}

u8 cmdPosition(char* line, char** tokens, int count) {
    PositionText text;
    bool fenFits = readPositionTokens(tokens, count, &text);
    stopRequest();
    engineEnsureStarted(line);
    heldAnswerGive(false);
    commandSend("waitforidle");
    playPosition(&text, fenFits, tokens, count);
    return 1;
}
