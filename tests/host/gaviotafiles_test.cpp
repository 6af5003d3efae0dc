// Gaviota table files: the names the library opens with their sizes, and the
// check of a file, on Debian's tables and damaged copies of them.
#include "host/gaviotafiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/gaviota.h"
#include "support/process.h"

namespace {

// The library's positions per side for its names, and 0 for names it never opens.
TEST(GaviotaFiles, EntriesOfTheLibrarysNamesOnly) {
    struct Row {
        const char* stem;
        u64 entries;
    } rows[] = {
        {"kqk", 462 * 64},
        {"kpk", 24 * 64 * 64},
        {"kqkr", 462 * 64 * 64},
        {"knkn", 462 * 64 * 64},
        {"kqkp", 24 * 64 * 64 * 64},
        {"kpkp", 24 * 48 * 64 * 64},
        {"kbbk", 462 * 2016},
        {"krnk", 462 * 64 * 64},
        {"kppk", 576 * 64 * 64},
        {"kqqqk", 462 * 41664},
        {"krrnk", 462 * 2016 * 64},
        {"kqbbk", 462 * 2016 * 64},
        {"kqrbk", 462ull * 64 * 64 * 64},
        {"kqqkq", 462 * 2016 * 64},
        {"kqrkn", 462ull * 64 * 64 * 64},
        {"kbbpk", 24ull * 2016 * 64 * 64},
        {"kqrpk", 24ull * 64 * 64 * 64 * 64},
        {"krppk", 576ull * 64 * 64 * 64},
        {"kppkn", 576ull * 64 * 64 * 64},
        {"knnkp", 24ull * 2016 * 64 * 64},
        {"krpkp", 24ull * 48 * 64 * 64 * 64},
        {"kppkp", 24ull * 1128 * 64 * 64},
        {"kpppk", 8648 * 64 * 64},
        {"kkq", 0},   // the weaker side first
        {"krkq", 0},  // of two lone men the weaker first
        {"kpkq", 0},
        {"kqkqr", 0},  // two men on the second side
        {"kqrqk", 0},  // out of the library's order
        {"kpqk", 0},
        {"kqqqqk", 0},  // six men
        {"kk", 0},
        {"kxk", 0},
        {"qkk", 0},
        {"kqk.gtb", 0},
        {"", 0},
    };
    for (const Row& row : rows) EXPECT_EQ(gaviotaEntries(row.stem), row.entries) << row.stem;

    // Every stem of 3 to 5 men with each side in the library's order: the
    // library has 145 tables.
    std::vector<std::string> sides = {""};
    for (size_t i = 0; i < sides.size(); i++)
        if (sides[i].size() < 3)
            for (char c : std::string("qrbnp"))
                if (sides[i].empty() || std::string("qrbnp").find(c) >= std::string("qrbnp").find(sides[i].back()))
                    sides.push_back(sides[i] + c);
    int tables = 0;
    for (const std::string& first : sides)
        for (const std::string& second : sides) tables += gaviotaEntries("k" + first + "k" + second) > 0;
    EXPECT_EQ(tables, 145);
}

const u64 KRK_ENTRIES = 462 * 64;

// The check of the file at path, opened as the layer opens it, without waiting.
bool soundAt(const std::string& path, u64 entries, int scheme) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    bool sound = gaviotaFileSound(fd, entries, scheme);
    if (fd >= 0) close(fd);
    return sound;
}

// A file's check, on a real table and on copies damaged one way each.
TEST(GaviotaFiles, OnlyFilesTheLibraryCanReadSafelyAreSound) {
    REQUIRE_GAVIOTA();
    const std::string gtb = std::filesystem::path(GAVIOTA_TABLES).parent_path().string();
    const std::vector<u8> cp4 = fileBytes(gtb + "/gtb4/krk.gtb.cp4");
    const std::vector<u8> cp1 = fileBytes(gtb + "/gtb1/krk.gtb.cp1");
    ASSERT_GT(cp4.size(), 5000u);
    ASSERT_EQ(wordAt(cp4, 32), 60u);  // the index of the 4 blocks ends at byte 60
    using Damage = std::function<void(std::vector<u8>&)>;
    struct Row {
        const char* what;
        const std::vector<u8>* table;
        int scheme;
        u64 entries;
        Damage damage;
        bool sound;
    } rows[] = {
        {"as it is", &cp4, 4, KRK_ENTRIES, [](std::vector<u8>&) {}, true},
        {"one byte more", &cp4, 4, KRK_ENTRIES, [](std::vector<u8>& b) { b.push_back(0); }, true},
        {"another material's size", &cp4, 4, 24 * 64 * 64, [](std::vector<u8>&) {}, false},
        {"random bytes", &cp4, 4, KRK_ENTRIES, [](std::vector<u8>& b) { b = randomBytes(3000, 1); }, false},
        {"cut to 100 bytes", &cp4, 4, KRK_ENTRIES, [](std::vector<u8>& b) { b.resize(100); }, false},
        {"cut inside a block", &cp4, 4, KRK_ENTRIES, [](std::vector<u8>& b) { b.resize(5000); }, false},
        {"cut inside the index", &cp4, 4, KRK_ENTRIES, [](std::vector<u8>& b) { b.resize(50); }, false},
        {"zero length", &cp4, 4, KRK_ENTRIES, [](std::vector<u8>& b) { b.clear(); }, false},
        {"another block size", &cp4, 4, KRK_ENTRIES, [](std::vector<u8>& b) { setWord(b, 8, 8192); }, false},
        {"index end past the index", &cp4, 4, KRK_ENTRIES, [](std::vector<u8>& b) { setWord(b, 32, 64); }, false},
        {"first block inside the index", &cp4, 4, KRK_ENTRIES, [](std::vector<u8>& b) { setWord(b, 40, 56); }, false},
        {"blocks out of order", &cp4, 4, KRK_ENTRIES, [](std::vector<u8>& b) { setWord(b, 44, wordAt(b, 48) + 1); },
         false},
        {"an empty block", &cp4, 4, KRK_ENTRIES, [](std::vector<u8>& b) { setWord(b, 44, wordAt(b, 48)); }, false},
        {"a block beyond the library's buffer", &cp4, 4, KRK_ENTRIES,
         [](std::vector<u8>& b) {
             b.resize(b.size() + 70000);
             setWord(b, 56, (u32)b.size());
         },
         false},
        {"cp1 as it is", &cp1, 1, KRK_ENTRIES, [](std::vector<u8>&) {}, true},
        {"cp1 block length other than its entries", &cp1, 1, KRK_ENTRIES,
         [](std::vector<u8>& b) { setWord(b, wordAt(b, 40) + 1, 60000); }, false},
        {"cp1 codes running past their block", &cp1, 1, KRK_ENTRIES,
         [](std::vector<u8>& b) { setWord(b, 44, wordAt(b, 44) - 100); }, false},
        {"uncompressed", nullptr, 0, KRK_ENTRIES, [](std::vector<u8>& b) { b.assign(2 * KRK_ENTRIES, 0); }, true},
        {"uncompressed one byte short", nullptr, 0, KRK_ENTRIES,
         [](std::vector<u8>& b) { b.assign(2 * KRK_ENTRIES - 1, 0); }, false},
    };
    TemporaryFolder folder;
    for (const Row& row : rows) {
        std::vector<u8> bytes = row.table ? *row.table : std::vector<u8>();
        row.damage(bytes);
        const std::string path = folder.path + "/krk.gtb.cp4";
        writeBytes(path, bytes);
        EXPECT_EQ(soundAt(path, row.entries, row.scheme), row.sound) << row.what;
    }

    // What is not a regular file: a folder, a missing file, a pipe.
    const std::string named = folder.path + "/kqk.gtb.cp4";
    std::filesystem::create_directory(named);
    EXPECT_FALSE(soundAt(named, KRK_ENTRIES, 4));
    EXPECT_FALSE(soundAt(folder.path + "/missing.gtb.cp4", KRK_ENTRIES, 4));
    const std::string pipe = folder.path + "/knk.gtb.cp4";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(soundAt(pipe, KRK_ENTRIES, 4));
}

}  // namespace
