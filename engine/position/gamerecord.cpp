// The game record and FEN reading, node set-up with the replay of the recorded
// moves, game moves, castling-right upkeep and the game-key history.
#include "engine/position/gamerecord.h"

#include <cstring>

#include "engine/control/settings.h"
#include "engine/position/bitboard.h"
#include "engine/position/exchange.h"
#include "engine/position/keys.h"
#include "engine/position/makemove.h"
#include "engine/position/position.h"
#include "engine/search/hashtable.h"

const char START_POSITION_TEXT[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR W KQkq -";

GameRecord gameRecord;
Stopwatch whiteClock;
Stopwatch blackClock;

// The type each record takes at set-up, by letter: Black's 0..15, the spare,
// White's 17..32.
static const char RECORD_LETTERS[PIECE_RECORDS + 1] = "kqrrbbnnppppppppEPPPPPPPPNNBBRRQK";

// One man of a placement, as set-up places it.
struct PlacedMan {
    u8 record;  // index in Board::pieces
    u8 square;
    char retype;  // upper-case letter when a pawn record holds an extra piece, else 0
};

// A placement read and checked whole before anything is written.
struct Placement {
    PlacedMan men[32];
    int count;
    char letters[128];  // piece letter per 0x88 square, 0 when empty
};

// The fields of a FEN text as parseFen reads them.
struct FenFields {
    char placement[GAME_TEXT_SIZE];
    int side;
    int castling;
    int epSquare;
};

static bool isWhiteSpace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
}

// The record an extra man of this letter takes: the first free one of its
// letter in record order, else (not for a king) the first free pawn record of
// its colour; -1 when none is free.
static int takeRecord(const bool used[PIECE_RECORDS], char letter, char* retype) {
    *retype = 0;
    for (int i = 0; i < PIECE_RECORDS; i++)
        if (!used[i] && RECORD_LETTERS[i] == letter) return i;
    if (letter == 'K' || letter == 'k') return -1;
    char pawn = letter >= 'a' ? 'p' : 'P';
    for (int i = 0; i < PIECE_RECORDS; i++) {
        if (!used[i] && RECORD_LETTERS[i] == pawn) {
            *retype = letter >= 'a' ? (char)(letter - 'a' + 'A') : letter;
            return i;
        }
    }
    return -1;
}

// Reads a placement from a8 to h1. Rejects bad ranks and letters, a man with no
// free record, and a side with no king; writes only *out.
static int scanPlacement(const char* text, int length, Placement* out) {
    bool used[PIECE_RECORDS] = {};
    std::memset(out->letters, 0, sizeof out->letters);
    out->count = 0;
    int rank = 7, file = 0;
    for (int i = 0; !(rank == 0 && file == 8); i++) {
        char ch = i < length ? text[i] : '\0';
        if (ch == '\0') return -1;
        if (isWhiteSpace(ch)) continue;
        if (ch == '/') {
            if (file != 8) return -1;
            rank--;
            file = 0;
        } else if (ch >= '1' && ch <= '8') {
            file += ch - '0';
            if (file > 8) return -1;
        } else {
            if (std::strchr("KQRBNPkqrbnp", ch) == nullptr || file == 8) return -1;
            char retype;
            int record = takeRecord(used, ch, &retype);
            if (record < 0) return -1;
            used[record] = true;
            int square = squareAt(rank, file++);
            out->men[out->count++] = {(u8)record, (u8)square, retype};
            out->letters[square] = ch;
        }
    }
    return used[BLACK_KING_RECORD] && used[WHITE_KING_RECORD] ? 0 : -1;
}

static int codeOfLetter(char letter) {
    int code = 0;
    while (code < CODE_COUNT - 1 && pieceTemplates[code].letter != letter) code++;
    return code;
}

// The attack rule of the engine's tables on a placement not yet set up: the
// man on from attacks to, a slider only along empty squares.
static bool attacksOnPlacement(const char letters[128], int from, int to) {
    int bits = pieceTemplates[codeOfLetter(letters[from])].attackBits & attackVector[to - from];
    if (bits == 0) return false;
    if (!(bits & SLIDER_ATTACK_BITS)) return true;
    int step = stepTable[to - from];
    for (int square = from + step; square != to; square += step)
        if (letters[square]) return false;
    return true;
}

// The en-passant square as it may stand: on the sixth rank with White to move
// (third with Black), empty with the square the pawn came from, and the enemy
// pawn just beyond it; NO_SQUARE otherwise.
static int standingEpSquare(const char letters[128], int side, int ep) {
    if (ep < 0 || ep >= 128 || !onBoard(ep)) return NO_SQUARE;
    bool stands = side == WHITE
                      ? rankOf(ep) == 5 && !letters[ep] && !letters[ep + 16] && letters[ep - 16] == 'p'
                      : rankOf(ep) == 2 && !letters[ep] && !letters[ep - 16] && letters[ep + 16] == 'P';
    return stands ? ep : NO_SQUARE;
}

static const char* skipBlanks(const char* p) {
    while (*p == ' ') p++;
    return p;
}

// Castling field: "-", "nil" or letters of K Q k q. Returns the position after
// it, or null for a bad field.
static const char* readCastling(const char* p, int* castling) {
    *castling = 0;
    if (*p == '-' || std::strncmp(p, "nil", 3) == 0) {
        p += *p == '-' ? 1 : 3;
        return *p == '\0' || *p == ' ' ? p : nullptr;
    }
    for (; *p != '\0' && *p != ' '; p++) {
        switch (*p) {
        case 'K': *castling |= CASTLE_WK; break;
        case 'Q': *castling |= CASTLE_WQ; break;
        case 'k': *castling |= CASTLE_BK; break;
        case 'q': *castling |= CASTLE_BQ; break;
        default: return nullptr;
        }
    }
    return p;
}

// En-passant field: "-", "nil" or a square a1..h8 followed by the end or a blank.
static int readEpField(const char* p, int* epSquare) {
    *epSquare = NO_SQUARE;
    if (*p == '-' || std::strncmp(p, "nil", 3) == 0) {
        p += *p == '-' ? 1 : 3;
    } else {
        if (p[0] < 'a' || p[0] > 'h' || p[1] < '1' || p[1] > '8') return -1;
        *epSquare = (p[0] - 'a') + 16 * (p[1] - '1');
        p += 2;
    }
    return *p == '\0' || *p == ' ' ? 0 : -1;
}

// Splits a FEN text into its fields; the clock fields and anything after the
// en-passant field are not read.
static int readFenFields(const char* text, FenFields* fen) {
    fen->castling = CASTLE_ALL;
    fen->epSquare = NO_SQUARE;
    const char* blank = std::strchr(text, ' ');
    if (blank == nullptr || blank - text >= GAME_TEXT_SIZE) return -1;
    std::memcpy(fen->placement, text, blank - text);
    fen->placement[blank - text] = '\0';

    const char* p = skipBlanks(blank);
    char side = *p >= 'a' && *p <= 'z' ? (char)(*p - 'a' + 'A') : *p;
    if (side != 'W' && side != 'B') return -1;
    fen->side = side == 'W' ? WHITE : BLACK;
    p++;
    if (*p != '\0' && *p != ' ') return -1;

    p = skipBlanks(p);
    if (*p == '\0') return 0;
    p = readCastling(p, &fen->castling);
    if (p == nullptr) return -1;
    p = skipBlanks(p);
    if (*p == '\0') return 0;
    return readEpField(p, &fen->epSquare);
}

// The fields and the placement of a text (null: the start position), read
// whole; writes only *fen and *placement.
static int readFen(const char* text, FenFields* fen, Placement* placement) {
    if (readFenFields(text == nullptr ? START_POSITION_TEXT : text, fen) != 0) return -1;
    return scanPlacement(fen->placement, GAME_TEXT_SIZE, placement);
}

bool isReachableFen(const char* text) {
    FenFields fen;
    Placement placement;
    if (readFen(text, &fen, &placement) != 0) return false;
    const char* letters = placement.letters;
    char enemyKing = fen.side == WHITE ? 'k' : 'K';
    int target = NO_SQUARE;
    for (int i = 0; i < placement.count; i++) {
        int square = placement.men[i].square;
        int rank = rankOf(square);
        if ((letters[square] == 'P' || letters[square] == 'p') && (rank == 0 || rank == 7)) return false;
        if (letters[square] == enemyKing) target = square;
    }
    for (int i = 0; i < placement.count; i++) {
        int square = placement.men[i].square;
        int colour = letters[square] < 'a' ? WHITE : BLACK;
        if (colour == fen.side && attacksOnPlacement(letters, square, target)) return false;
    }
    return true;
}

int parseFen(const char* text) {
    bool startPosition = text == nullptr;
    FenFields fen;
    Placement placement;
    if (readFen(text, &fen, &placement) != 0) return -1;

    GameRecord& record = gameRecord;
    std::memcpy(record.text, fen.placement, sizeof record.text);
    record.side = fen.side;
    record.castling = fen.castling;
    record.epSquare = standingEpSquare(placement.letters, fen.side, fen.epSquare);
    record.halfmoveClock = 0;
    record.moveNumber = startPosition ? 1 : 21;
    record.moveCount = 0;
    record.resultStatus = 3;
    for (Stopwatch* clock : {&whiteClock, &blackClock}) {
        clock->stop();
        clock->accumulatedMs = 0;
    }
    return 0;
}

// Set-up step 1, the node. A set-up root names itself as its parent, as it
// does after a replayed move, and has no capture handed down to it.
static void resetNode(Position* node) {
    node->lastMove = (Move)((node->lastMove & 0xFF) | (NO_SQUARE << 8));
    node->pendingThreat = (Move)((node->pendingThreat & 0xFF) | (NO_SQUARE << 8));
    node->parent = node;
    node->stateFlags = 0;
    node->nodeFlags = 0;
    node->reversalCount = 0;
    node->hashKey = 0;
    node->ownOccupancy = node->enemyOccupancy = node->ownPawns = node->enemyPawns = 0;
    node->epSquare = node->epKeySquare = NO_SQUARE;
}

// Set-up step 1, the Board: empty lists and squares, side records, and every
// record typed for its place and unplaced.
static void resetBoard(Board* board) {
    PieceType* empty = &board->types[EMPTY_CODE];
    for (SideRecord* side : {&board->white, &board->black}) {
        side->sentinel.next = side->sentinel.prev = &board->header;
        setPieceType(&side->sentinel, empty);
        for (i32& count : side->pawnsOnFile) count = 0;
    }
    layEmptySquares(board);

    int draws = settings.drawRecognition;
    board->white.opponent = &board->black;
    board->white.gateMask = ~WHITE_GATE;
    board->white.cannotWinMark = draws ? WHITE_CANNOT_WIN : 0;
    board->black.opponent = &board->white;
    board->black.gateMask = ~BLACK_GATE;
    board->black.cannotWinMark = draws ? BLACK_CANNOT_WIN : 0;

    for (int i = 0; i < PIECE_RECORDS; i++) {
        Piece* piece = &board->pieces[i];
        setPieceType(piece, &board->types[codeOfLetter(RECORD_LETTERS[i])]);
        piece->colour = 0;
        piece->square = NO_SQUARE;
        piece->psq = 0;
        piece->board = board;
    }
}

// Set-up step 2: every man onto its record and square, into the key and the bitboards.
static void placeMen(Position* node, Board* board, const Placement* placement, int side) {
    for (int i = 0; i < placement->count; i++) {
        const PlacedMan& man = placement->men[i];
        Piece* piece = &board->pieces[man.record];
        int colour = man.record > SPARE_RECORD ? WHITE : BLACK;
        if (man.retype) setPieceType(piece, findPromotionType(board, man.retype, colour));
        piece->colour = colour;
        piece->square = man.square;
        board->squares[man.square] = piece;
        node->hashKey ^= piece->type->keys[man.square];
        u64 bit = bit88[man.square];
        bool pawn = piece->type->kind == KIND_PAWN;
        if (colour == side) {
            node->ownOccupancy |= bit;
            if (pawn) node->ownPawns |= bit;
        } else {
            node->enemyOccupancy |= bit;
            if (pawn) node->enemyPawns |= bit;
        }
    }
}

// Set-up step 3: side to move, castling rights that the kings allow, and the
// en-passant square when it can stand.
static void setSideAndFlags(Position* node, Board* board, const GameRecord* record,
                            const Placement* placement) {
    int side = record->side == BLACK ? BLACK : WHITE;
    node->sideToMove = side;
    node->otherSide = -side;
    node->ownSide = board->sides[side + 1];
    if (side == BLACK) node->hashKey ^= sideKey;
    moveNumber = record->moveNumber;
    node->halfmoveClock = record->halfmoveClock;

    node->stateFlags |= record->castling & CASTLE_ALL;
    if (board->squares[0x04] != board->kings[WHITE + 1]) node->stateFlags &= ~(CASTLE_WK | CASTLE_WQ);
    if (board->squares[0x74] != board->kings[BLACK + 1]) node->stateFlags &= ~(CASTLE_BK | CASTLE_BQ);

    int ep = standingEpSquare(placement->letters, side, record->epSquare);
    if (ep == NO_SQUARE) return;
    node->nodeFlags |= EP_POSSIBLE;
    node->epSquare = ep;
    if (pawnReadyOn(board, side, ep)) {
        node->epKeySquare = ep;
        node->hashKey ^= epKeys[ep];
    }
}

// Set-up step 4: header and off-board records, both lists, the psq bases.
// Every record's type copy is refreshed so that it carries the new base.
static void finishBoard(Board* board) {
    linkPieceLists(board);
    for (PieceType& type : board->types) type.psqBase = type.mgValue;
    for (Piece& piece : board->pieces) setPieceType(&piece, piece.type);
    board->offBoard.typeCopy = board->header.typeCopy = board->pieces[SPARE_RECORD].typeCopy;
}

// Set-up step 7, from scratch: type counts, men, pawns per file, non-pawn
// material (the two kings' values cancel the starting value).
static void countMaterial(Board* board) {
    board->nonPawnMaterial = -2 * board->types[WHITE_KING].mgValue;
    for (PieceType& type : board->types) type.count = 0;
    board->menCount = 0;
    for (SideRecord* side : {&board->white, &board->black}) {
        for (int file = 0; file < 8; file++) side->pawnsOnFile[file + 1] = 0;
        for (Piece* piece = side->sentinel.next; piece != &board->header; piece = piece->next) {
            piece->type->count++;
            board->menCount++;
            if (piece->type->kind == KIND_PAWN)
                side->pawnsOnFile[fileOf(piece->square) + 1]++;
            else
                board->nonPawnMaterial += piece->type->mgValue;
        }
    }
}

// Set-up step 8: the mating-material marks of both sides.
static int cannotWin(const Board* board, int colour) {
    auto count = [&](int kind) { return board->types[EMPTY_CODE + colour * (kind - KIND_EMPTY)].count; };
    if (count(KIND_PAWN) || count(KIND_ROOK) || count(KIND_QUEEN)) return 0;
    int bishops = count(KIND_BISHOP), knights = count(KIND_KNIGHT);
    return (bishops == 0 && knights <= 2) || bishops + knights <= 1;
}

int materialCannotWinMarks(const Board* board) {
    return (cannotWin(board, WHITE) ? WHITE_CANNOT_WIN : 0) | (cannotWin(board, BLACK) ? BLACK_CANNOT_WIN : 0);
}

// A root's cannot-win marks, in place of any a quiet stretch laid.
static void replaceCannotWinMarks(Position* node, int marks) {
    node->stateFlags &= ~(WHITE_CANNOT_WIN | BLACK_CANNOT_WIN);
    node->stateFlags |= marks;
}

// Set-up step 6: the recorded moves, as game moves are played.
static void replayMoves(Position* node, GameRecord* record) {
    int n = record->replayCount;
    if (n > record->moveCount) n = record->moveCount;
    if (n < 0) n = 0;
    record->replayCount = n;
    for (int k = 0; k < n; k++) {
        Position child(node->pg);
        node->makeMove(record->moves[k].move, &child);
        child.updateHashKey();
        child.updateCastlingRights();
        node->copyState(child);
        addGameKey(&node->hashKey, node->halfmoveClock);
        if (node->sideToMove == WHITE) moveNumber++;
    }
}

// A rejected placement writes nothing: it is read whole before the Board is
// touched. The type counts are made before the replay so that make keeps them
// exact; psq values are left at 0 after it for the preparation to fill.
int Position::setup(GameRecord* record) {
    Placement placement;
    if (scanPlacement(record->text, GAME_TEXT_SIZE, &placement) != 0) return -1;
    Board* board = pg;
    int side = record->side == BLACK ? BLACK : WHITE;
    resetNode(this);
    resetBoard(board);
    placeMen(this, board, &placement, side);
    setSideAndFlags(this, board, record, &placement);
    finishBoard(board);

    occupancy = ownOccupancy | enemyOccupancy;
    resetMoveLoop();
    captured = &board->header;
    replyMoves[0] = NO_MOVE;
    margin = -9999;
    addGameKey(&hashKey, halfmoveClock);
    countMaterial(board);

    replayMoves(this, record);
    for (Piece& piece : board->pieces) piece.psq = 0;
    engineSide = otherSide;
    replaceCannotWinMarks(this, materialCannotWinMarks(board));
    return 0;
}

// A capture or pawn move ends the quiet stretch: the marks its clock laid go,
// and the root takes the ones make gives a capture for the men now on the
// board, not set-up's, so two knights still play for the win against a pawn.
// A promotion to a lone minor piece is marked as well.
int playGameMove(Move move) {
    Position child(rootNode.pg);
    Stopwatch& moverClock = rootNode.sideToMove == WHITE ? whiteClock : blackClock;
    moverClock.stop();
    rootNode.makeMove(move, &child);
    child.updateHashKey();
    child.updateCastlingRights();
    GameRecord& record = gameRecord;
    if (record.replayCount >= 0 && record.replayCount < GAME_MOVE_CAPACITY) {
        record.moves[record.replayCount] = {moverClock.accumulatedMs, move};
        record.moveCount = ++record.replayCount;
    }
    rootNode.copyState(child);
    if (rootNode.halfmoveClock == 0) replaceCannotWinMarks(&rootNode, menLeftCannotWinMarks(rootNode.pg));
    addGameKey(&rootNode.hashKey, rootNode.halfmoveClock);
    (rootNode.sideToMove == WHITE ? whiteClock : blackClock).start();
    if (rootNode.sideToMove == WHITE) moveNumber++;
    return 0;
}

int Position::updateCastlingRights() {
    const Board* board = pg;
    if (stateFlags & (CASTLE_WK | CASTLE_WQ)) {
        const PieceType* rook = &board->types[WHITE_ROOK];
        if (board->squares[0x00]->type != rook) stateFlags &= ~CASTLE_WQ;
        if (board->squares[0x07]->type != rook) stateFlags &= ~CASTLE_WK;
    }
    if (stateFlags & (CASTLE_BK | CASTLE_BQ)) {
        const PieceType* rook = &board->types[BLACK_ROOK];
        if (board->squares[0x70]->type != rook) stateFlags &= ~CASTLE_BQ;
        if (board->squares[0x77]->type != rook) stateFlags &= ~CASTLE_BK;
    }
    return stateFlags;
}

void addGameKey(const u64* key, int index) {
    if (index >= 0 && index < GAME_KEY_CAPACITY) gameKeys[index] = *key;
    int count = index + 1;
    gameKeyCount = count < 0 ? 0 : count > GAME_KEY_CAPACITY ? GAME_KEY_CAPACITY : count;
}
