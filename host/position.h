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

// Whether the host build's rootNode holds a position set up by applyFen.
// Written on the UCI thread while no search runs.
extern std::atomic<bool> hostPositionReady;

// UCI handler of position; returns 1.
u8 cmdPosition(char* line, char** tokens, int count);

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

// Whether move is one of the legal moves of the host build's rootNode.
bool isLegalRootMove(Move move);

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
