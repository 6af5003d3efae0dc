// The Gaviota layer: tbInit scans the folders for table files, checks each
// file the library would read, registers each sound material once and hands
// the library a folder of links to those files alone; an index packs the
// men's squares, and tbProbeEntry rebuilds the position from it and asks the
// library for the distance to mate.
#include "host/gaviota.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtb-probe.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host/gaviotafiles.h"
#include "host/output.h"

namespace {

constexpr int KIND_COUNT = 5;  // pawn .. queen; a side's counts, then the other's
constexpr int SQUARE_BITS = 6;
constexpr int EP_BITS = 7;

struct Material {
    int counts[TB_MATERIAL_COUNTS];  // the file name's first side, then its second
    int men;                         // kings counted
};

// Set by tbInit while no search runs; read by the probes under the engine mutex.
std::vector<Material> tables;
const char** pathList = nullptr;
bool libraryStarted = false;
bool cacheStarted = false;
size_t cacheSize = 0;

// A file name "k...k....gtb" or "k...k....gtb.cpN": its material and scheme
// (0 uncompressed, N for cpN); false for any other name.
bool parseTableName(const std::string& name, Material& material, int& scheme) {
    static const char KINDS[] = "pnbrq";
    size_t dot = name.find(".gtb");
    if (dot == std::string::npos) return false;
    std::string suffix = name.substr(dot + 4);
    if (suffix.empty())
        scheme = 0;
    else if (suffix.size() == 4 && suffix.compare(0, 3, ".cp") == 0 && suffix[3] >= '1' && suffix[3] <= '4')
        scheme = suffix[3] - '0';
    else
        return false;
    std::memset(material.counts, 0, sizeof material.counts);
    material.men = 0;
    int side = -1;
    for (size_t i = 0; i < dot; i++) {
        char c = name[i];
        if (c == 'k') {
            if (++side > 1) return false;
        } else {
            const char* kind = std::strchr(KINDS, c);
            if (side < 0 || c == '\0' || kind == nullptr) return false;
            material.counts[side * KIND_COUNT + (kind - KINDS)]++;
        }
        material.men++;
    }
    return side == 1;
}

bool sameCounts(const int* a, const int* b) { return std::memcmp(a, b, KIND_COUNT * sizeof(int)) == 0; }

// The folders of a list split at ';' and ':', empty pieces skipped.
std::vector<std::string> splitFolders(const char* folders) {
    std::vector<std::string> pieces;
    std::string piece;
    for (const char* c = folders;; c++) {
        if (*c == ';' || *c == ':' || *c == '\0') {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
            if (*c == '\0') return pieces;
        } else {
            piece += *c;
        }
    }
}

// A table file found in a folder under a name the library opens: its
// material, scheme, path as found and positions per side to move.
struct FoundTable {
    Material material;
    int scheme;
    std::string path;
    u64 entries;
};

// The tables in the folders; a folder that is there but cannot be read is
// named with the cause.
std::vector<FoundTable> scanFolders(const std::vector<std::string>& folders) {
    std::vector<FoundTable> found;
    for (const std::string& folder : folders) {
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            FoundTable table;
            std::string name = it->path().filename().string();
            if (!parseTableName(name, table.material, table.scheme)) continue;
            table.path = it->path().string();
            table.entries = gaviotaEntries(name.substr(0, name.find(".gtb")));
            if (table.entries > 0) found.push_back(table);
        }
        if (error && error.value() != ENOENT)
            uciSend("info string Tablebase folder left out: %s (cannot be read: %s)", folder.c_str(),
                    std::strerror(error.value()));
    }
    return found;
}

// cp4 when any cp4 file is there, else the highest scheme found.
int pickScheme(const std::vector<FoundTable>& found) {
    int scheme = 0;
    for (const FoundTable& table : found) scheme = std::max(scheme, table.scheme);
    return scheme;
}

bool sameMaterial(const Material& a, const Material& b) {
    return std::memcmp(a.counts, b.counts, sizeof a.counts) == 0;
}

const Material* tableOf(int id) { return id >= 1 && id <= (int)tables.size() ? &tables[id - 1] : nullptr; }

// The squares of one list's used places, in list order, appended to the index.
void packList(const int* list, const int* counts, u64& index, int& shift) {
    for (int kind = 0; kind < KIND_COUNT; kind++)
        for (int n = 0; n < counts[kind]; n++, shift += SQUARE_BITS)
            index |= (u64)(list[kind * TB_KIND_PLACES + n] & 63) << shift;
    index |= (u64)(list[TB_KING_PLACE] & 63) << shift;
    shift += SQUARE_BITS;
}

u64 packIndex(int id, const int* firstList, const int* secondList, int epSquare, int invert) {
    const Material* table = tableOf(id);
    if (table == nullptr) return 0;
    u64 index = 0;
    int shift = 0;
    packList(firstList, table->counts, index, shift);
    packList(secondList, table->counts + KIND_COUNT, index, shift);
    index |= (u64)(epSquare & 127) << shift;
    index |= (u64)(invert & 1) << (shift + EP_BITS);
    return index;
}

template <int Id>
u64 indexOfTable(const int* firstList, const int* secondList, int epSquare, int invert) {
    return packIndex(Id, firstList, secondList, epSquare, invert);
}

template <size_t... Ids>
constexpr std::array<TbIndexFunction, sizeof...(Ids)> makeIndexFunctions(std::index_sequence<Ids...>) {
    return {indexOfTable<(int)Ids + 1>...};
}

const auto INDEX_FUNCTIONS = makeIndexFunctions(std::make_index_sequence<GAVIOTA_MAX_TABLES>());

const std::array<TableDescriptor, GAVIOTA_MAX_TABLES> DESCRIPTORS = [] {
    std::array<TableDescriptor, GAVIOTA_MAX_TABLES> all{};
    for (int i = 0; i < GAVIOTA_MAX_TABLES; i++) all[i] = {{INDEX_FUNCTIONS[i], INDEX_FUNCTIONS[i]}};
    return all;
}();

// One side's men unpacked from the index into the library's lists, which end
// with tb_NOSQUARE and tb_NOPIECE.
void unpackSide(const int* counts, u64& index, unsigned* squares, unsigned char* pieces) {
    static const unsigned char PIECES[KIND_COUNT] = {tb_PAWN, tb_KNIGHT, tb_BISHOP, tb_ROOK, tb_QUEEN};
    int n = 0;
    for (int kind = 0; kind < KIND_COUNT; kind++)
        for (int i = 0; i < counts[kind]; i++, n++, index >>= SQUARE_BITS) {
            squares[n] = (unsigned)(index & 63);
            pieces[n] = PIECES[kind];
        }
    squares[n] = (unsigned)(index & 63);
    pieces[n++] = tb_KING;
    index >>= SQUARE_BITS;
    squares[n] = tb_NOSQUARE;
    pieces[n] = tb_NOPIECE;
}

// The library's answer for the side to move as a stored value: a win in n
// moves is 32767 - n, a loss in n moves n - 32766, a draw 0.
int storedValue(unsigned info, unsigned plies, unsigned sideToMove) {
    if (info == tb_DRAW) return 0;
    if (info != tb_WMATE && info != tb_BMATE) return TB_NO_VALUE;
    unsigned winner = info == tb_WMATE ? tb_WHITE_TO_MOVE : tb_BLACK_TO_MOVE;
    if (winner == sideToMove) return 32767 - (int)((plies + 1) / 2);
    return (int)(plies / 2) - 32766;
}

// The library's cache does not follow a restart of the tables: it is
// restarted after each.
void sizeCache(size_t bytes) {
    cacheSize = bytes;
    if (cacheStarted)
        tbcache_restart(bytes, 0);
    else
        tbcache_init(bytes, 0);
    cacheStarted = true;
}

// The library reads no folder of the NalimovPath list: on a restart it may
// take a name from any folder of its list, not the first one, so it is
// handed one private folder (mkdtemp) of links named as it names its files,
// each to a file that passed the check. A link is a hard link to the checked
// file where one can be made, so that a file put in its place later is not
// the one the library reads; else a symbolic link through the descriptor of
// the check, held open, where the open-file limit leaves room; else a
// symbolic link to the file's path. The folder is locked while this process
// uses it, at the cost of one descriptor, and goes at the next tbInit and at
// tbClose; one that an ended run left behind is no longer locked, and the
// next view made removes it.
struct TableView {
    std::string path;                // empty: no view
    std::vector<std::string> names;  // the links made in it
    int fd = -1;                     // the folder, locked
    bool holdsFiles = false;         // the open-file limit leaves room to hold a descriptor for each file
    std::vector<int> held;           // files linked through /proc/self/fd, open since their check
};
TableView view;  // set by tbInit and tbClose while no search runs

const char VIEW_PREFIX[] = "veldor-tables-";
const char VIEW_TEMPLATE_END[] = "XXXXXX";
// The library's buffer for a file's path, its ending zero counted, and the
// longest name it tries in a folder (its complete 5-men set).
constexpr size_t LIBRARY_PATH_BYTES = 4096;
constexpr size_t LONGEST_TABLE_NAME = sizeof "kqqqk.gtb.cp4" - 1;
// Descriptors left free beside those the view holds: the library keeps up to
// 32 table files open, the program its book, learning file and pipes.
constexpr rlim_t SPARE_DESCRIPTORS = 64;

// Whether the open-file limit leaves room for count more descriptors held
// for the whole session; false where the open ones cannot be counted.
bool roomToHold(size_t count) {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur == RLIM_INFINITY) return true;
    DIR* list = opendir("/proc/self/fd");
    if (list == nullptr) return false;
    rlim_t open = 0;
    while (const dirent* entry = readdir(list)) open += entry->d_name[0] != '.';
    closedir(list);
    return open + count + SPARE_DESCRIPTORS <= limit.rlim_cur;
}

// The entries in the folder open as fd, then the folder if nothing else is in it.
void removeViewFolder(int fd, const std::string& path) {
    int listFd = dup(fd);  // closedir closes it
    if (DIR* list = listFd >= 0 ? fdopendir(listFd) : nullptr) {
        while (const dirent* entry = readdir(list)) {
            struct stat status;
            if (fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(status.st_mode))
                unlinkat(fd, entry->d_name, 0);
        }
        closedir(list);
    } else if (listFd >= 0) {
        close(listFd);
    }
    rmdir(path.c_str());
}

// Views of ended runs: this user's folders of the prefix that no process locks.
void removeEndedViews(const std::string& temporary) {
    DIR* list = opendir(temporary.c_str());
    if (list == nullptr) return;
    while (const dirent* entry = readdir(list)) {
        if (std::strncmp(entry->d_name, VIEW_PREFIX, sizeof VIEW_PREFIX - 1) != 0) continue;
        std::string path = temporary + "/" + entry->d_name;
        int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat status;
        if (fstat(fd, &status) == 0 && status.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0)
            removeViewFolder(fd, path);
        close(fd);
    }
    closedir(list);
}

// The system's temporary folder; the library would split a path at ';'.
std::string temporaryFolder() {
    std::error_code error;
    std::string folder = std::filesystem::temp_directory_path(error).string();
    return error || folder.empty() || folder.find(';') != std::string::npos ? "/tmp" : folder;
}

// Whether the path of each file the library tries in a view made in temporary fits its buffer.
bool viewPathFits(const std::string& temporary) {
    size_t folder = temporary.size() + 1 + (sizeof VIEW_PREFIX - 1) + (sizeof VIEW_TEMPLATE_END - 1);
    return folder + 1 + LONGEST_TABLE_NAME + 1 <= LIBRARY_PATH_BYTES;
}

// A new, empty view folder, locked, that holds the files' descriptors where
// the limit leaves room for one for each of files tables; false, with a line,
// when none can be made or the one made cannot be opened (not even one
// descriptor free), which is then removed. Another run may remove the folder
// between mkdtemp and the lock: then it is made again.
bool viewOpen(const std::string& temporary, size_t files) {
    removeEndedViews(temporary);
    bool holding = roomToHold(files + 1);
    int error = 0;
    for (int attempt = 0; attempt < 3; attempt++) {
        std::string path = temporary + "/" + VIEW_PREFIX + VIEW_TEMPLATE_END;
        if (mkdtemp(path.data()) == nullptr) {
            error = errno;
            break;
        }
        int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        error = fd < 0 ? errno : flock(fd, LOCK_EX) != 0 ? errno : 0;
        struct stat status;
        bool removed = error == ENOENT || (error == 0 && fstat(fd, &status) == 0 && status.st_nlink == 0);
        if (error == 0 && !removed) {
            view = {path, {}, fd, holding, {}};
            return true;
        }
        if (fd >= 0) close(fd);
        if (removed) continue;
        rmdir(path.c_str());
        uciSend("info string Tablebases left out: the folder made in %s cannot be opened (%s)", temporary.c_str(),
                std::strerror(error));
        return false;
    }
    uciSend("info string Tablebases left out: no folder can be made in %s (%s)", temporary.c_str(),
            std::strerror(error != 0 ? error : ENOENT));
    return false;
}

// The links, then the folder, then the descriptors held for them.
void viewClose(TableView& closing) {
    for (const std::string& name : closing.names) unlink((closing.path + "/" + name).c_str());
    if (!closing.path.empty()) rmdir(closing.path.c_str());
    for (int fd : closing.held) close(fd);
    if (closing.fd >= 0) close(closing.fd);
    closing = {};
}

// Whether /proc shows the descriptor fd as held: as the file it has open.
bool procShows(int fd, const std::string& held) {
    struct stat throughProc, checked;
    return stat(held.c_str(), &throughProc) == 0 && fstat(fd, &checked) == 0 && throughProc.st_dev == checked.st_dev &&
           throughProc.st_ino == checked.st_ino;
}

// Links the checked file open as fd into the view under its name, the
// strongest link first; fd is kept for a link through it, else closed.
// False, with errno set, when no link can be made.
bool viewLink(const std::string& path, int fd) {
    std::string name = std::filesystem::path(path).filename().string();
    std::string link = view.path + "/" + name, held = "/proc/self/fd/" + std::to_string(fd);
    bool linked = linkat(AT_FDCWD, held.c_str(), AT_FDCWD, link.c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (!linked && view.holdsFiles && procShows(fd, held) && symlink(held.c_str(), link.c_str()) == 0) {
        view.names.push_back(name);
        view.held.push_back(fd);
        return true;
    }
    if (!linked) {
        std::error_code unresolved;
        std::string target = std::filesystem::canonical(path, unresolved).string();
        if (unresolved) errno = unresolved.value();
        linked = !unresolved && symlink(target.c_str(), link.c_str()) == 0;
    }
    int error = errno;
    close(fd);
    errno = error;
    if (linked) view.names.push_back(name);
    return linked;
}

// One file the library would read, opened without waiting (a pipe named like
// a table cannot hold the check up), checked and linked into the view; false,
// with a line naming it and the cause, when it is left out.
bool viewAdd(const FoundTable& table, int scheme) {
    const char* path = table.path.c_str();
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        uciSend("info string Tablebase file left out: %s (cannot be opened: %s)", path, std::strerror(errno));
        return false;
    }
    if (!gaviotaFileSound(fd, table.entries, scheme)) {
        close(fd);
        uciSend("info string Damaged tablebase file left out: %s", path);
        return false;
    }
    if (!viewLink(table.path, fd)) {
        uciSend("info string Tablebase file left out: %s (no link can be made: %s)", path, std::strerror(errno));
        return false;
    }
    return true;
}

// The view of the files the library would read, first found first, one a
// material; the materials kept in it. A view left empty is removed at once.
std::vector<Material> viewMake(const std::vector<FoundTable>& found, int scheme) {
    std::vector<Material> kept;
    if (found.empty()) return kept;
    std::string temporary = temporaryFolder();
    if (!viewPathFits(temporary)) {
        uciSend("info string Tablebases left out: the path of the temporary folder is too long");
        return kept;
    }
    if (!viewOpen(temporary, found.size())) return kept;
    for (const FoundTable& table : found) {
        bool taken = std::any_of(kept.begin(), kept.end(),
                                 [&](const Material& material) { return sameMaterial(material, table.material); });
        if (table.scheme != scheme || taken || (int)kept.size() >= GAVIOTA_MAX_TABLES) continue;
        if (viewAdd(table, scheme)) kept.push_back(table.material);
    }
    if (kept.empty()) viewClose(view);
    return kept;
}

}  // namespace

// No search runs during a set-up, so nothing reads the view in use until the
// library starts again on the new one: its lock is given up first, so that
// the new view's lock takes no descriptor more than the session holds.
int tbInit(const char* folders) {
    if (view.fd >= 0) close(view.fd);
    view.fd = -1;
    std::vector<std::string> pieces = splitFolders(folders);
    std::vector<FoundTable> found = scanFolders(pieces);
    int scheme = pickScheme(found);
    TableView previous = std::exchange(view, TableView{});
    tables = viewMake(found, scheme);
    int men = 0;
    for (const Material& table : tables) men = std::max(men, table.men);

    if (pathList != nullptr) pathList = tbpaths_done(pathList);
    pathList = tbpaths_init();
    if (!view.path.empty()) pathList = tbpaths_add(pathList, view.path.c_str());
    if (libraryStarted)
        tb_restart(0, scheme, pathList);
    else
        tb_init(0, scheme, pathList);
    libraryStarted = true;
    sizeCache(cacheSize);
    viewClose(previous);
    if (tb_availability() == 0) {
        tables.clear();
        return 0;
    }
    return men;
}

void tbClose() { viewClose(view); }

// The library keeps a cache of its own; the host's buffer only decides whether
// and how large. The buffer itself stays unused and is freed when replaced.
// The library probes nothing without its cache: "no cache" is its smallest.
void tbSetCache(void* buffer, u32 bytes) {
    keepCacheBuffer(buffer);
    sizeCache(buffer != nullptr ? bytes : 0);
}

int tbFindTable(const int counts[TB_MATERIAL_COUNTS]) {
    static const int BARE_KINGS[TB_MATERIAL_COUNTS] = {};
    if (std::memcmp(counts, BARE_KINGS, sizeof BARE_KINGS) == 0) return 0;
    for (int i = 0; i < (int)tables.size(); i++) {
        const int* table = tables[i].counts;
        if (sameCounts(table, counts) && sameCounts(table + KIND_COUNT, counts + KIND_COUNT)) return i + 1;
        if (sameCounts(table, counts + KIND_COUNT) && sameCounts(table + KIND_COUNT, counts)) return -(i + 1);
    }
    return 0;
}

bool tbIsRegistered(int id, int sideIndex) { return tableOf(id) != nullptr && (sideIndex == 0 || sideIndex == 1); }

TbIndexFunction tbIndexFunction(int id, int sideIndex) {
    return tbIsRegistered(id, sideIndex) ? INDEX_FUNCTIONS[id - 1] : nullptr;
}

const TableDescriptor* tableDescriptor(int id) { return tableOf(id) != nullptr ? &DESCRIPTORS[id - 1] : nullptr; }

int tbProbeEntry(int id, int sideIndex, u64 index) {
    const Material* table = tableOf(id);
    if (table == nullptr) return TB_NO_VALUE;
    unsigned firstSquares[KIND_COUNT * TB_KIND_PLACES + 2], secondSquares[KIND_COUNT * TB_KIND_PLACES + 2];
    unsigned char firstPieces[KIND_COUNT * TB_KIND_PLACES + 2], secondPieces[KIND_COUNT * TB_KIND_PLACES + 2];
    unpackSide(table->counts, index, firstSquares, firstPieces);
    unpackSide(table->counts + KIND_COUNT, index, secondSquares, secondPieces);
    int ep = (int)(index & 127);
    bool invert = (index >> EP_BITS) & 1;
    unsigned firstColour = invert ? tb_BLACK_TO_MOVE : tb_WHITE_TO_MOVE;
    unsigned sideToMove = sideIndex == 0 ? firstColour : 1 - firstColour;
    const unsigned* whiteSquares = invert ? secondSquares : firstSquares;
    const unsigned* blackSquares = invert ? firstSquares : secondSquares;
    const unsigned char* whitePieces = invert ? secondPieces : firstPieces;
    const unsigned char* blackPieces = invert ? firstPieces : secondPieces;
    unsigned info = tb_UNKNOWN, plies = 0;
    unsigned epsq = ep == PROBE_NO_EP ? (unsigned)tb_NOSQUARE : (unsigned)ep;
    if (!tb_probe_hard(sideToMove, epsq, tb_NOCASTLE, whiteSquares, blackSquares, whitePieces, blackPieces, &info,
                       &plies))
        return TB_NO_VALUE;
    return storedValue(info, plies, sideToMove);
}

const TablebaseCode ownTablebaseCode = {tbFindTable, tbIsRegistered, tableDescriptor, tbProbeEntry};
