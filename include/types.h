// Fixed-width aliases and the move, square, score and piece-code encodings that
// every part of the engine and the host share.
#pragma once

#include <cstdint>

using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;

// Squares are 0x88 squares: rank * 16 + file, a1 = 0, h8 = 0x77.
constexpr int NO_SQUARE = 12;  // off the board; marks "no square" everywhere

constexpr bool onBoard(int square) { return (square & 0x88) == 0; }
constexpr int rankOf(int square) { return square >> 4; }
constexpr int fileOf(int square) { return square & 7; }
constexpr int squareAt(int rank, int file) { return rank * 16 + file; }

// A move is 16 bits: low byte the from-square, high byte the to-square, both
// read as signed bytes. Castling is the king's two-square move; an
// under-promotion moves the to-square off the board (see realToSquare).
using Move = u16;

constexpr Move NO_MOVE = 0x0C0C;

constexpr Move moveOf(int from, int to) { return (Move)((u8)from | ((u8)to << 8)); }
constexpr int moveFrom(Move m) { return (i8)(m & 0xFF); }
constexpr int moveTo(Move m) { return (i8)(m >> 8); }

// Under-promotion to-bytes: White adds 0x10 (rook), 0x20 (bishop), 0x30
// (knight) to a rank-8 square; Black subtracts the same from a rank-1 square.
constexpr int UNDERPROMOTE_ROOK = 0x10;
constexpr int UNDERPROMOTE_BISHOP = 0x20;
constexpr int UNDERPROMOTE_KNIGHT = 0x30;

// The board square a to-byte lands on: an under-promotion's signed to-byte is
// negative; below -64 it was a White promotion on rank 8.
constexpr int realToSquare(int to) {
    if (to >= 0) return to;
    return to < -64 ? ((to & 0x0F) | 0x70) : (to & 0x0F);
}

inline int sameMove(const Move* a, const Move* b) { return *a == *b ? 1 : 0; }
inline int differentMove(const Move* a, const Move* b) { return *a != *b ? 1 : 0; }

// Piece codes 0..12 = 6 + colour * k (colour +1 White, -1 Black; k 1 pawn ..
// 6 king); 6 is the empty square.
enum PieceCode : int {
    BLACK_KING = 0, BLACK_QUEEN, BLACK_ROOK, BLACK_BISHOP, BLACK_KNIGHT, BLACK_PAWN,
    EMPTY_CODE,
    WHITE_PAWN, WHITE_KNIGHT, WHITE_BISHOP, WHITE_ROOK, WHITE_QUEEN, WHITE_KING,
    CODE_COUNT
};

// Piece kinds as the records store them: 6 + k.
enum PieceKind : int {
    KIND_EMPTY = 6, KIND_PAWN, KIND_KNIGHT, KIND_BISHOP, KIND_ROOK, KIND_QUEEN, KIND_KING
};

constexpr int WHITE = 1;
constexpr int BLACK = -1;

// Scores are from the side to move's view; being mated at ply p scores
// -(MATE_SCORE - p).
constexpr int MAX_SCORE = 9999;
constexpr int MATE_SCORE = 9998;
constexpr int MATE_BOUND = 9900;

// A principal variation holds at most this many moves and ends earlier at the
// first move whose from-square is NO_SQUARE.
constexpr int PV_MAX_MOVES = 19;
