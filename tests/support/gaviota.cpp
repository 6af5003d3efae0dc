// Test support for the Gaviota tablebase layer.
#include "support/gaviota.h"

#include <filesystem>
#include <string>

#include "host/tablebase.h"

const char* const GAVIOTA_TABLES = "/usr/share/gaviotatb/gtb4";

const char* gaviotaMissing() {
    if (!TABLEBASE_LIBRARY) return "built without the Gaviota library (gaviotatb)";
    if (!std::filesystem::exists(std::string(GAVIOTA_TABLES) + "/kqk.gtb.cp4"))
        return "Debian's gaviotatb tables are not in /usr/share/gaviotatb/gtb4";
    return nullptr;
}
