// The opening book (12-byte records of key, move and weight, sorted by key
// bytes) and the learning file, where the book moves the engine played are
// kept with the result of their game.
#pragma once

#include <pthread.h>

#include <climits>
#include <cstdio>

#include "engine/position/random.h"
#include "types.h"

struct Position;

constexpr int BOOK_ENTRY_BYTES = 12;
constexpr int LEARNING_RECORD_BYTES = 16;
constexpr int LEARN_NAME_SIZE = PATH_MAX + 5;  // the learning file's name: the book's and ".lrn"
constexpr int MAX_BOOK_CANDIDATES = 100;
constexpr int LEARNING_LIST_SIZE = 100;
constexpr int LEARN_RESULT_STEP = 200;
constexpr int LEARN_COLOUR_BIAS = 50;
constexpr int LEARN_DRAW_SEARCHES = 40;

// One record of the book file. On disk: key as 8 little-endian bytes, move and
// weight as 2 little-endian bytes each.
struct BookEntry {
    u64 key;  // Position::hashKey of the position
    Move move;
    i16 weight;  // per mille; clamped to 0..1000 when used
};

// One record of the learning file. On disk as the book's first 12 bytes, then
// 4 reserved bytes written as 0.
struct LearningRecord {
    u64 key;
    Move move;
    i16 result;  // +1 won, 0 drawn, -1 lost, for the side that played the move
};

// The open book file and the state of its probes (one instance, book).
// Opened on the UCI thread while the engine-command thread is idle, probed
// on the engine-command thread.
struct OpeningBook {
    FILE* file = nullptr;
    i32 entryCount = 0;  // whole records in the file
    int learningEnabled = 0;
    char learningFileName[LEARN_NAME_SIZE] = {};  // empty: no learning file
    RandomState bookRandom = {0};

    // Afterwards file is null when the file cannot be opened; errno tells why.
    void open(const char* name, bool learning);
    // NO_MOVE when the book has no move for the position.
    Move probe(const Position* position, int selectivityPercent);
};

extern OpeningBook book;

// The book moves the engine played in the current game (one instance,
// learningList). Guarded by learningLock; the helpers below take it.
struct LearningList {
    i32 side = 0;    // 0 empty, else the side (+1/-1) that played the moves
    i32 result = 0;  // set just before a write
    i32 count = 0;
    i32 searchesSinceBook = 0;  // searches run since the last book move was added
    Move moves[LEARNING_LIST_SIZE] = {};
    u64 keys[LEARNING_LIST_SIZE] = {};  // key of the position each move was played in

    // Appends the list with its result to the learning file, when learning is on.
    void write();
    void reset();
};

extern LearningList learningList;
// Held around every change of learningList: quit flushes the list on the UCI
// thread while a search that is still running may update it at its end.
extern pthread_mutex_t learningLock;
// Set by quit under learningLock: the list takes no more changes and writes nothing.
extern bool learningClosed;

// A book move played with sideToMove to move in the position of key: starts
// a new list when the side changed, then appends while there is room.
void learningAddBookMove(int sideToMove, u64 key, Move move);
// After a search that did not end in the book: a score beyond
// LEARN_SCORE_MARGIN writes the list as won or lost and empties it, else counts the search.
void learningAfterSearch(int lastScore);
// End of a game: the list is written as a draw when enough searches followed
// its last book move, and emptied either way.
void learningFlush();

u8 cmdUcinewgame(char* line, char** tokens, int count);
u8 cmdQuit(char* line, char** tokens, int count);

// Byte-wise comparison of two 8-byte keys as stored in the files: <0, 0, >0.
int compareBookKey(const u8* a, const u8* b);
// Decodes key, move and result of one 16-byte learning record; false, with
// out untouched, for a result other than -1, 0 or +1.
bool copyLearningRecord(LearningRecord* out, const u8* bytes);
// Calendar time in seconds.
u64 timeNow();
