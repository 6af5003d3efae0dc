// Gaviota table files: the library's table names and sizes, and the checks
// of a file's header, block index and (cp1) blocks against what the library
// will read from it.
#include "host/gaviotafiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr char KIND_LETTERS[] = "qrbnp";  // a side's men after its king, strongest first
constexpr int KIND_COUNT = 5;
constexpr int PAWN = 4;
constexpr u64 KING_PAIRS = 462;  // the two kings' placements under the board's symmetries
constexpr u64 KING_SQUARES = 64 * 64;

constexpr u64 ENTRIES_PER_BLOCK = 16384;  // fixed by the library for every scheme
constexpr u64 MAX_BLOCK_BYTES = 65536;    // the library's buffer for one stored block
constexpr u64 HEADER_BYTES = 40;          // ten 32-bit words before the block index
constexpr int HEADER_BLOCK_ENTRIES = 8;   // byte offset of the block size in entries
constexpr int HEADER_INDEX_END = 32;      // byte offset of where the block index ends

// One side's letters as counts by kind; false for a letter that is not a
// man's or stands out of the library's order.
bool sideCounts(const std::string& letters, int counts[KIND_COUNT]) {
    int last = 0;
    for (char c : letters) {
        const char* at = std::strchr(KIND_LETTERS, c);
        if (c == '\0' || at == nullptr || at - KIND_LETTERS < last) return false;
        last = (int)(at - KIND_LETTERS);
        counts[last]++;
    }
    return true;
}

// Placements of n like pieces of one colour: one anywhere, then unordered pairs and triples.
u64 likePieces(int n) {
    static const u64 PLACES[] = {1, 64, 2016, 41664};
    return PLACES[n];
}

// Placements of the pawns of the first and the second side, the board
// mirrored so that the first pawn stands on the queen side; 0: no such table.
u64 pawnPlaces(int first, int second) {
    static const struct {
        int first, second;
        u64 places;
    } ROWS[] = {{1, 0, 24}, {0, 1, 24}, {2, 0, 576}, {1, 1, 24 * 48}, {3, 0, 8648}, {2, 1, 24 * 1128}};
    for (const auto& row : ROWS)
        if (row.first == first && row.second == second) return row.places;
    return 0;
}

u32 wordAt(const u8* bytes) { return bytes[0] | (u32)bytes[1] << 8 | (u32)bytes[2] << 16 | (u32)bytes[3] << 24; }

// The checked file's bytes from an offset on; false when they cannot all be read.
bool readAt(int fd, u64 offset, u8* into, u64 size) {
    while (size > 0) {
        ssize_t got = pread(fd, into, size, (off_t)offset);
        if (got <= 0) return false;
        into += got;
        offset += (u64)got;
        size -= (u64)got;
    }
    return true;
}

// Bits of a cp1 block from each byte's low end on; false past its end.
struct BlockBits {
    const u8* bytes;
    u64 count;
    u64 at;
    bool next(unsigned* bit) {
        if (at >= count) return false;
        *bit = (bytes[at / 8] >> (at % 8)) & 1u;
        at++;
        return true;
    }
};

constexpr int HUFFMAN_NODES = 512;  // the library's limit of one block's code tree

struct HuffmanNode {
    bool leaf;
    int left, right;  // a leaf's are 0: the library's walk ends on the root then
};

// One subtree as the library reads it: a 1 bit and 8 value bits for a leaf,
// a 0 bit and the two subtrees for a node.
bool readSubtree(BlockBits& bits, std::vector<HuffmanNode>& nodes, int* at) {
    unsigned bit = 0;
    if (!bits.next(&bit) || (int)nodes.size() >= HUFFMAN_NODES) return false;
    *at = (int)nodes.size();
    nodes.push_back({bit == 1, 0, 0});
    if (bit == 1) {
        for (int i = 0; i < 8; i++)
            if (!bits.next(&bit)) return false;
        return true;
    }
    int left = 0, right = 0;
    if (!readSubtree(bits, nodes, &left) || !readSubtree(bits, nodes, &right)) return false;
    nodes[*at].left = left;
    nodes[*at].right = right;
    return true;
}

// A cp1 block: a byte the library passes over, the decoded length (the
// library writes as many bytes as it says), the code tree, then the codes.
// Sound when the length is the block's and every code lies inside the block.
bool huffmanBlockSound(const u8* block, u64 size, u64 entries) {
    if (size < 5 || wordAt(block + 1) != entries) return false;
    BlockBits bits{block + 5, (size - 5) * 8, 0};
    std::vector<HuffmanNode> nodes;
    int root = 0;
    if (!readSubtree(bits, nodes, &root)) return false;
    for (u64 n = 0; n < entries; n++)
        for (int node = root;;) {
            unsigned bit = 0;
            if (!bits.next(&bit)) return false;
            int next = bit ? nodes[node].right : nodes[node].left;
            if (nodes[next].leaf) break;
            node = next;
        }
    return true;
}

// Entries of block b: the blocks of one side to move, then the other's, each
// side's last block holding what is left.
u64 blockEntries(u64 b, u64 blocksPerSide, u64 entries) {
    return std::min(ENTRIES_PER_BLOCK, entries - (b % blocksPerSide) * ENTRIES_PER_BLOCK);
}

}  // namespace

u64 gaviotaEntries(const std::string& stem) {
    size_t secondKing = stem.find('k', 1);
    if (stem.empty() || stem[0] != 'k' || secondKing == std::string::npos) return 0;
    std::string first = stem.substr(1, secondKing - 1), second = stem.substr(secondKing + 1);
    int counts[2][KIND_COUNT] = {};
    if (!sideCounts(first, counts[0]) || !sideCounts(second, counts[1])) return 0;
    // 3 to 5 men; the side with more men first, and of two lone men the stronger.
    size_t men = first.size() + second.size();
    if (men < 1 || men > 3 || second.size() > 1 || first.size() < second.size()) return 0;
    if (first.size() == second.size() && std::strchr(KIND_LETTERS, first[0]) > std::strchr(KIND_LETTERS, second[0]))
        return 0;
    int pawns = counts[0][PAWN] + counts[1][PAWN];
    u64 entries = pawns == 0 ? KING_PAIRS : KING_SQUARES * pawnPlaces(counts[0][PAWN], counts[1][PAWN]);
    for (const int* side : counts)
        for (int kind = 0; kind < PAWN; kind++) entries *= likePieces(side[kind]);
    return entries;
}

bool gaviotaFileSound(int fd, u64 entries, int scheme) {
    struct stat status;
    if (entries == 0 || fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return false;
    u64 size = (u64)status.st_size;
    if (scheme == 0) return size >= 2 * entries;  // a byte a position, one side after the other

    // Compressed: the header, then the offsets of the blocks and of their end.
    u64 blocksPerSide = (entries + ENTRIES_PER_BLOCK - 1) / ENTRIES_PER_BLOCK;
    u64 blocks = 2 * blocksPerSide;
    u64 indexEnd = HEADER_BYTES + 4 * (blocks + 1);
    std::vector<u8> head(indexEnd);
    if (size < indexEnd || !readAt(fd, 0, head.data(), indexEnd)) return false;
    if (wordAt(&head[HEADER_BLOCK_ENTRIES]) != ENTRIES_PER_BLOCK || wordAt(&head[HEADER_INDEX_END]) != indexEnd)
        return false;
    std::vector<u64> offsets(blocks + 1);
    for (u64 b = 0; b <= blocks; b++) offsets[b] = wordAt(&head[HEADER_BYTES + 4 * b]);
    if (offsets[0] != indexEnd || offsets[blocks] > size) return false;
    for (u64 b = 0; b < blocks; b++)
        if (offsets[b + 1] <= offsets[b] || offsets[b + 1] - offsets[b] > MAX_BLOCK_BYTES) return false;
    if (scheme != 1) return true;  // the other schemes' decoders stop at the block's end

    std::vector<u8> block(MAX_BLOCK_BYTES);
    for (u64 b = 0; b < blocks; b++) {
        u64 stored = offsets[b + 1] - offsets[b];
        if (!readAt(fd, offsets[b], block.data(), stored) ||
            !huffmanBlockSound(block.data(), stored, blockEntries(b, blocksPerSide, entries)))
            return false;
    }
    return true;
}
