// The opening book's open and probe, the learning file's reads and appends,
// and the learning list of the current game with its flushes at the end of a game.
#include "host/book.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "engine/position/position.h"
#include "host/go.h"
#include "host/mailbox.h"
#include "host/ucitodll.h"

OpeningBook book;
LearningList learningList;
pthread_mutex_t learningLock = PTHREAD_MUTEX_INITIALIZER;
bool learningClosed = false;

namespace {

// One move the book offers for the probed position. The weight is wide so
// that the learning adjustment cannot overflow, however long the file.
struct BookCandidate {
    Move move;
    i64 weight;
};

// Opens name only when it is a regular file, so a folder, a pipe or a device
// can neither block the host nor stand in for a book. On failure errno says why.
FILE* openRegularFile(const char* name, bool append) {
    int flags = append ? (O_WRONLY | O_APPEND | O_CREAT) : O_RDONLY;
    int fd = ::open(name, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    struct stat info;
    int failure = 0;
    if (fstat(fd, &info) != 0)
        failure = errno;
    else if (!S_ISREG(info.st_mode))
        failure = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        failure = errno;
    FILE* file = failure == 0 ? fdopen(fd, append ? "ab" : "rb") : nullptr;
    if (file == nullptr) {
        if (failure == 0) failure = errno;
        close(fd);
        errno = failure;
    }
    return file;
}

void keyToBytes(u64 key, u8 bytes[8]) {
    for (int i = 0; i < 8; i++) bytes[i] = (u8)(key >> (8 * i));
}

u64 keyFromBytes(const u8 bytes[8]) {
    u64 key = 0;
    for (int i = 7; i >= 0; i--) key = (key << 8) | bytes[i];
    return key;
}

u16 u16FromBytes(const u8 bytes[2]) { return (u16)(bytes[0] | (bytes[1] << 8)); }

// Record number (1..entryCount) into bytes; false when it cannot be read
// whole. Read at its offset in one call: a probe jumps about the file, where
// a stream's read-ahead buffer would only be thrown away.
bool readBookRecord(FILE* file, i64 number, u8 bytes[BOOK_ENTRY_BYTES]) {
    off_t offset = (off_t)(number - 1) * BOOK_ENTRY_BYTES;
    return pread(fileno(file), bytes, BOOK_ENTRY_BYTES, offset) == BOOK_ENTRY_BYTES;
}

BookCandidate candidateOf(const u8 bytes[BOOK_ENTRY_BYTES]) {
    return {u16FromBytes(bytes + 8), (i16)u16FromBytes(bytes + 10)};
}

// Probe steps 2 and 3: the record found by halving, then the records of the
// same key before it and after it. Returns how many candidates were found.
int findCandidates(const OpeningBook& openBook, const u8 key[8], BookCandidate candidates[MAX_BOOK_CANDIDATES]) {
    u8 bytes[BOOK_ENTRY_BYTES];
    // Wider than the count, so that lo can pass the last record number.
    i64 lo = 1, hi = openBook.entryCount, mid = 0;
    bool found = false;
    while (lo <= hi && !found) {
        mid = lo + (hi - lo) / 2;
        if (!readBookRecord(openBook.file, mid, bytes)) return 0;
        int order = compareBookKey(key, bytes);
        if (order < 0)
            hi = mid - 1;
        else if (order > 0)
            lo = mid + 1;
        else
            found = true;
    }
    if (!found) return 0;
    int count = 0;
    candidates[count++] = candidateOf(bytes);
    for (i64 i = mid - 1; i >= 1 && count < MAX_BOOK_CANDIDATES; i--) {
        if (!readBookRecord(openBook.file, i, bytes) || compareBookKey(key, bytes) != 0) break;
        candidates[count++] = candidateOf(bytes);
    }
    if (mid < hi) {
        for (i64 i = mid + 1; i <= openBook.entryCount && count < MAX_BOOK_CANDIDATES; i++) {
            if (!readBookRecord(openBook.file, i, bytes) || compareBookKey(key, bytes) != 0) break;
            candidates[count++] = candidateOf(bytes);
        }
    }
    return count;
}

// Probe step 4 for one learning record of the probed key.
void applyLearningRecord(const LearningRecord& record, int sideToMove, BookCandidate* candidates, int count) {
    i64 delta = (i64)LEARN_RESULT_STEP * record.result + (sideToMove == BLACK ? LEARN_COLOUR_BIAS : -LEARN_COLOUR_BIAS);
    for (int i = 0; i < count; i++) {
        if (candidates[i].move != record.move) continue;
        i64 w = candidates[i].weight;
        delta = delta >= 0 ? delta * (1000 - w) / 1000 : delta * w / 1000;
        candidates[i].weight = w + delta;
    }
    if (count < 2) return;
    for (int i = 0; i < count; i++)
        if (candidates[i].move != record.move) candidates[i].weight -= delta / (count - 1);
}

// Probe step 4: every learning record of the key shifts the weights. Returns
// the move of the last matching record when that game was won, else NO_MOVE.
Move applyLearning(const char* fileName, const u8 key[8], int sideToMove, BookCandidate* candidates, int count) {
    FILE* file = openRegularFile(fileName, false);
    if (file == nullptr) return NO_MOVE;
    u8 bytes[LEARNING_RECORD_BYTES];
    LearningRecord last = {0, NO_MOVE, 0};
    bool matched = false;
    while (fread(bytes, 1, LEARNING_RECORD_BYTES, file) == LEARNING_RECORD_BYTES) {
        if (compareBookKey(key, bytes) != 0 || !copyLearningRecord(&last, bytes)) continue;
        matched = true;
        applyLearningRecord(last, sideToMove, candidates, count);
    }
    fclose(file);
    return matched && last.result == 1 ? last.move : NO_MOVE;
}

// Probe steps 5 to 7: clamped weights, the selectivity threshold and the
// weighted choice.
Move chooseCandidate(RandomState* random, BookCandidate* candidates, int count, int selectivityPercent) {
    i64 total = 0, largest = 0;
    for (int i = 0; i < count; i++) {
        i64& w = candidates[i].weight;
        w = w < 0 ? 0 : (w > 1000 ? 1000 : w);
        total += w;
        if (w > largest) largest = w;
    }
    if (total == 0) return NO_MOVE;
    i64 threshold = total * selectivityPercent / 100;
    if (threshold > largest) threshold = largest;
    for (int i = 0; i < count; i++) {
        if (candidates[i].weight >= threshold) continue;
        total -= candidates[i].weight;
        candidates[i].weight = 0;
    }
    // One 15-bit draw reaches only 32768 values; a larger total takes a second
    // draw, so that every candidate of a full table can be chosen.
    i64 r = nextRandom(random);
    if (total > 32768) r = (r << 15) | nextRandom(random);
    r %= total;
    i64 sum = 0;
    for (int i = 0; i < count; i++) {
        sum += candidates[i].weight;
        if (sum > r) return candidates[i].move;
    }
    return NO_MOVE;
}

// The end-of-game rule; the caller holds learningLock.
void flushLocked() {
    if (learningList.count == 0) return;
    if (learningList.searchesSinceBook >= LEARN_DRAW_SEARCHES) {
        learningList.result = 0;
        learningList.write();
    }
    learningList.reset();
}

}  // namespace

void OpeningBook::open(const char* name, bool learning) {
    if (file != nullptr) fclose(file);
    file = nullptr;
    entryCount = 0;
    if (name == nullptr) {
        errno = ENOENT;
        return;
    }
    file = openRegularFile(name, false);
    if (file == nullptr) return;
    struct stat info;
    i64 records = fstat(fileno(file), &info) == 0 ? (i64)info.st_size / BOOK_ENTRY_BYTES : 0;
    entryCount = records > INT32_MAX ? INT32_MAX : (i32)records;
    bookRandom.state = (u32)timeNow();
    nextRandom(&bookRandom);
    learningEnabled = learning ? 1 : 0;
    // A name too long for the buffer is too long for a path too: no learning
    // file rather than one shared with another book.
    learningFileName[0] = '\0';
    if (learning && snprintf(learningFileName, sizeof learningFileName, "%s.lrn", name) >= (int)sizeof learningFileName)
        learningFileName[0] = '\0';
}

Move OpeningBook::probe(const Position* position, int selectivityPercent) {
    if (file == nullptr) return NO_MOVE;
    u8 key[8];
    keyToBytes(position->hashKey, key);
    BookCandidate candidates[MAX_BOOK_CANDIDATES];
    int count = findCandidates(*this, key, candidates);
    if (count == 0) return NO_MOVE;
    if (learningEnabled) {
        Move won = applyLearning(learningFileName, key, position->sideToMove, candidates, count);
        if (won != NO_MOVE) return won;
    }
    return chooseCandidate(&bookRandom, candidates, count, selectivityPercent);
}

// Writes all of bytes at the file's end; false on any failure or short write.
static bool appendWhole(int fd, const u8* bytes, size_t length) {
    while (length > 0) {
        ssize_t written = ::write(fd, bytes, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        length -= (size_t)written;
    }
    return true;
}

// The file stays a whole number of records: a damaged tail is cut off before
// the new records go on, and a write that fails part-way (a full disk, a size
// limit) is cut back to the length before it, so no record is read out of step.
void LearningList::write() {
    if (!book.learningEnabled || book.learningFileName[0] == '\0') return;
    FILE* out = openRegularFile(book.learningFileName, true);
    if (out == nullptr) return;
    u8 bytes[LEARNING_LIST_SIZE * LEARNING_RECORD_BYTES] = {};
    int records = count < 0 ? 0 : (count > LEARNING_LIST_SIZE ? LEARNING_LIST_SIZE : count);
    for (int i = 0; i < records; i++) {
        u8* record = bytes + i * LEARNING_RECORD_BYTES;
        keyToBytes(keys[i], record);
        record[8] = (u8)moves[i];
        record[9] = (u8)(moves[i] >> 8);
        record[10] = (u8)result;
        record[11] = (u8)((u16)result >> 8);
    }
    int fd = fileno(out);
    struct stat info;
    if (fstat(fd, &info) != 0) {
        fclose(out);
        return;
    }
    off_t whole = info.st_size - info.st_size % LEARNING_RECORD_BYTES;
    bool written = (whole == info.st_size || ftruncate(fd, whole) == 0) &&
                   appendWhole(fd, bytes, (size_t)records * LEARNING_RECORD_BYTES);
    if (!written) (void)ftruncate(fd, whole);
    if (fclose(out) != 0 && written) (void)truncate(book.learningFileName, whole);
}

void LearningList::reset() {
    side = 0;
    count = 0;
}

void learningAddBookMove(int sideToMove, u64 key, Move move) {
    pthread_mutex_lock(&learningLock);
    if (!learningClosed) {
        if (learningList.side != sideToMove) {
            learningList.reset();
            learningList.side = sideToMove;
        }
        if (learningList.count < LEARNING_LIST_SIZE) {
            learningList.keys[learningList.count] = key;
            learningList.moves[learningList.count] = move;
            learningList.count++;
            learningList.searchesSinceBook = 0;
        }
    }
    pthread_mutex_unlock(&learningLock);
}

void learningAfterSearch(int lastScore) {
    pthread_mutex_lock(&learningLock);
    if (!learningClosed && learningList.count > 0) {
        if (lastScore > LEARN_SCORE_MARGIN || lastScore < -LEARN_SCORE_MARGIN) {
            learningList.result = lastScore > 0 ? 1 : -1;
            learningList.write();
            learningList.reset();
        } else {
            learningList.searchesSinceBook++;
        }
    }
    pthread_mutex_unlock(&learningLock);
}

void learningFlush() {
    pthread_mutex_lock(&learningLock);
    if (!learningClosed) flushLocked();
    pthread_mutex_unlock(&learningLock);
}

// Before the engine has started there is no search to stop and no mailbox to
// wait on: the post reports its failed wait, and nothing runs it.
u8 cmdUcinewgame(char*, char**, int) {
    if (engineStarted) {
        heldAnswerGive(false);
        stopRequest();
    }
    commandSend("waitforidle");
    engineOps.newGame();
    learningFlush();
    return 1;
}

// The search's end comes before the flush: a running search is stopped and
// what follows it (bestmove, the learning update) is let finish, so that no
// record it writes is lost. The list is then closed, so that nothing more can
// write the learning file while the program ends.
u8 cmdQuit(char*, char**, int) {
    heldAnswerGive(false);
    commandFinishForQuit();
    pthread_mutex_lock(&learningLock);
    if (!learningClosed) flushLocked();
    learningClosed = true;
    pthread_mutex_unlock(&learningLock);
    return 0;
}

int compareBookKey(const u8* a, const u8* b) {
    for (int i = 0; i < 8; i++)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// A result outside -1..+1 can only come from a damaged file: such a record
// is not taken, and out is left as it was.
bool copyLearningRecord(LearningRecord* out, const u8* bytes) {
    i16 result = (i16)u16FromBytes(bytes + 10);
    if (result < -1 || result > 1) return false;
    out->key = keyFromBytes(bytes);
    out->move = u16FromBytes(bytes + 8);
    out->result = result;
    return true;
}

u64 timeNow() { return (u64)std::time(nullptr); }
