// The opening book's open and probe, the learning file's reads and appends,
// and the learning list of the current game with its flushes.
#include "host/book.h"

#include <ctime>

OpeningBook book;
LearningList learningList;
pthread_mutex_t learningLock = PTHREAD_MUTEX_INITIALIZER;

void OpeningBook::open(const char* name, bool learning) {
    (void)name;
    (void)learning;
}

Move OpeningBook::probe(const Position* position, int selectivityPercent) {
    (void)position;
    (void)selectivityPercent;
    return NO_MOVE;
}

void LearningList::write() {}

void LearningList::reset() {
    side = 0;
    count = 0;
}

void learningAddBookMove(int sideToMove, u64 key, Move move) {
    (void)sideToMove;
    (void)key;
    (void)move;
}

void learningAfterSearch(int lastScore) { (void)lastScore; }

void learningFlush() {}

u8 cmdUcinewgame(char* line, char** tokens, int count) {
    (void)line;
    (void)tokens;
    (void)count;
    return 1;
}

u8 cmdQuit(char* line, char** tokens, int count) {
    (void)line;
    (void)tokens;
    (void)count;
    return 0;
}

int compareBookKey(const u8* a, const u8* b) {
    (void)a;
    (void)b;
    return 0;
}

void copyLearningRecord(LearningRecord* out, const u8* bytes) {
    (void)out;
    (void)bytes;
}

u64 timeNow() { return (u64)std::time(nullptr); }
