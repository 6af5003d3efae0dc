// The position command: the engine's position and the host build's copy of
// it, move texts matched against the host build's legal moves, the legal-move
// count and the game-end check after a command's last move.
#pragma once

#include <atomic>

#include "types.h"

struct Board;
struct Position;

constexpr int FEN_TEXT_SIZE = 264;
constexpr int MOVE_TEXT_MAX = 20;

// Game-end codes of gameState and the host build's playGameMove.
enum GameEnd : int {
    GAME_GOES_ON = 0,
    GAME_RESIGNED = 1,  // produced by nothing; no reason text
    GAME_CHECKMATE = 2,
    GAME_STALEMATE = 3,
    GAME_REPETITION = 4,
    GAME_NO_MATERIAL = 5,
    GAME_FIFTY_MOVES = 6,
    GAME_RECORD_FULL = 7
};

// The start position, as position startpos sets it.
extern const char START_FEN[];

// Whether the host build's rootNode holds a position set up by applyFen.
// Written on the UCI thread while no search runs.
extern std::atomic<bool> hostPositionReady;

// What a position command's tokens ask for.
struct PositionText {
    char fen[FEN_TEXT_SIZE];  // the FEN tokens each followed by a space, or the start position
    int firstMove;            // index of the first move token; the count when there is none
};

// UCI handler of position; returns 1.
u8 cmdPosition(char* line, char** tokens, int count);

// Reads the FEN text and the first move's index from the tokens; false when
// the FEN tokens do not fit FEN_TEXT_SIZE.
bool readPositionTokens(char** tokens, int count, PositionText* out);

// Sets both positions from text and plays the move tokens from
// text->firstMove on. A rejected or oversized FEN writes "info string
// Illegal position" and plays none of the moves; the first move text that
// names no legal move writes "Illegal move: text" and ends the command.
void playPosition(const PositionText* text, bool fenFits, char** tokens, int count);

// Sets the host build's and the engine's position from fen; false, with both
// positions left as they were, when either rejects it.
bool applyFen(const char* fen);

// Plays the move that text names on the engine and the host build; false
// when it names no legal move or the game is over.
bool applyMoveText(const char* text, bool isLast);

// The first legal move of the host build's root, in the picker's order, that
// text names; NO_MOVE when none does.
Move findMoveByText(const char* text);

// Whether text (coordinate or short algebraic) names move on board.
bool moveMatchesText(const Board* board, Move move, const char* text);

// Legal moves of the host build's rootNode; 0 when it holds no position.
int countLegalMoves();

// Whether move is one of the legal moves of node (generated, made and found
// to leave the mover's king unattacked); node's board is left as it was.
bool isLegalMove(Position& node, Move move);

// Whether first is legal on the host build's rootNode and second (unless its
// from-square is NO_SQUARE) legal after it.
bool isLegalRootLine(Move first, Move second);

// The first legal move of the host build's rootNode in the picker's order;
// NO_MOVE when it has none or holds no position.
Move firstLegalRootMove();

// Makes move on node through child and takes the child's state into node.
void playMoveOnNode(Position& node, Position& child, Move move);

// The FEN letter of the man on square ('P', 'n', ...), 0 for an empty or
// off-board square.
int pieceLetterAt(const Board* board, int square);

// The game-end verdict on node, a scratch copy of the host build's root; sets
// the host build's GameRecord::resultStatus.
GameEnd gameState(Position* node);

// The cannot-win marks of node's state flags.
bool whiteCannotWin(const Position* node);
bool blackCannotWin(const Position* node);

// The host build's game move: plays and records move on rootNode and, when
// isLast, returns the game-end verdict of the new position.
GameEnd playGameMove(Move move, bool isLast);

// "1-0", "1/2-1/2", "0-1" or "*" by GameRecord::resultStatus.
const char* resultWord(int resultStatus);
// The reason text of a game-end code; "" for codes without one.
const char* gameEndReason(GameEnd code);
