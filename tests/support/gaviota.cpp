// Test support for the Gaviota tablebase layer.
#include "support/gaviota.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "host/tablebase.h"

const char* const GAVIOTA_TABLES = "/usr/share/gaviotatb/gtb4";

// The library check comes first, so a build without it reports that whatever lies on disk; the
// tables count as present when kqk.gtb.cp4 exists in the folder.
const char* gaviotaMissing() {
    if (!TABLEBASE_LIBRARY) return "built without the Gaviota library (gaviotatb)";
    if (!std::filesystem::exists(std::string(GAVIOTA_TABLES) + "/kqk.gtb.cp4"))
        return "Debian's gaviotatb tables are not in /usr/share/gaviotatb/gtb4";
    return nullptr;
}

// A path that cannot be opened gives an empty vector.
std::vector<u8> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<u8>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
}

// Each byte is the low eight bits of one 32-bit mt19937 draw, so the same seed always gives the
// same bytes.
std::vector<u8> randomBytes(size_t count, u32 seed) {
    std::mt19937 generator(seed);
    std::vector<u8> bytes(count);
    for (u8& byte : bytes) byte = (u8)generator();
    return bytes;
}

// Reads from offset + 3 down to offset, so bytes 01 02 03 04 give 0x04030201; offset + 3 must lie
// inside the vector.
u32 wordAt(const std::vector<u8>& bytes, size_t offset) {
    u32 value = 0;
    for (int i = 3; i >= 0; i--) value = value << 8 | bytes[offset + i];
    return value;
}

void setWord(std::vector<u8>& bytes, size_t offset, u32 value) {
    for (int i = 0; i < 4; i++) bytes[offset + i] = (u8)(value >> (8 * i));
}

// seed rises by one per file, so the five files of 3000 bytes each differ from one another.
void writeDamagedTables(const std::string& folder, u32 seed) {
    for (const char* stem : {"kbk", "knk", "kpk", "kqk", "krk"})
        writeBytes(folder + "/" + stem + ".gtb.cp4", randomBytes(3000, seed++));
}

std::vector<std::string> viewFolders(const std::string& temporary) {
    std::vector<std::string> found;
    // rfind with position 0 is a prefix test on the file name.
    for (const auto& entry : std::filesystem::directory_iterator(temporary))
        if (entry.path().filename().string().rfind("veldor-tables-", 0) == 0) found.push_back(entry.path().string());
    return found;
}

// The earlier value is saved before setenv overwrites it, and wasSet tells the destructor whether
// to restore it or unset the variable.
TmpdirSetting::TmpdirSetting(const std::string& path) {
    const char* value = std::getenv("TMPDIR");
    wasSet = value != nullptr;
    saved = wasSet ? value : "";
    setenv("TMPDIR", path.c_str(), 1);
}

TmpdirSetting::~TmpdirSetting() {
    if (wasSet)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}
