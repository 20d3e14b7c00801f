/*
 * Reads an update file's trailer and, when one is stored, its model table into a single ordered
 * JSON object. It prints that object as a line with --json, or renders it as text through
 * PrintInfo, which reads the same fields back. Both outputs therefore always show the same values.
 */
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/printable_text.h"
#include "identity/gbk_text.h"
#include "update/update_file.h"
#include "update/update_file_reader.h"

namespace veltro::cli {

namespace {

nlohmann::ordered_json RegionJson(const Region& r) {
    return {{"offset", r.offset}, {"length", r.length}};
}

std::string KeyText(std::uint32_t key) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        // Whether char is signed or not, a byte of 0x80 or above fails the test and becomes '?'.
        const char c = static_cast<char>(key >> (8 * i));
        text += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return text;
}

// Expects every field RunVupInfo sets; a missing one would make get<> throw.
void PrintInfo(const nlohmann::ordered_json& j) {
    std::printf("format version: %u\nbrand: %s\n", j["formatVersion"].get<unsigned>(),
                j["brand"].get<std::string>().c_str());
    for (const char* name : {"area0", "area1", "area2", "area3", "area4"}) {
        std::printf("%s: offset %u, length %u\n", name, j[name]["offset"].get<unsigned>(),
                    j[name]["length"].get<unsigned>());
    }
    std::printf("model table: %s\n", j["modelTable"]["form"].get<std::string>().c_str());
    for (const auto& e : j["modelTable"]["entries"]) {
        std::printf("  model \"%s\": image offset %d, length %u, reserved %u\n",
                    e["key"].get<std::string>().c_str(), e["imageOffset"].get<int>(),
                    e["imageLength"].get<unsigned>(), e["reservedSize"].get<unsigned>());
    }
}

}  // namespace

int RunVupInfo(CliContext& context, const std::string& path) {
    UpdateFileReader file(path);
    if (!file.IsOpen()) return Fail(context, "cannot open " + path);
    UpdateTrailer trailer;
    // Any result other than kTrailerOk is refused.
    if (ReadStoredTrailer(file, trailer) != kTrailerOk) {
        return Fail(context, path + " is not an update file of a supported form");
    }
    nlohmann::ordered_json j;
    j["formatVersion"] = trailer.formatVersion;
    j["brand"] = GbkToUtf8(trailer.brand);
    j["area0"] = RegionJson(trailer.area0);
    j["area1"] = RegionJson(trailer.area1);
    j["area2"] = RegionJson(trailer.area2);
    j["area3"] = RegionJson(trailer.area3);
    j["area4"] = RegionJson(trailer.area4);
    nlohmann::ordered_json table{{"form", "none"}, {"entries", nlohmann::ordered_json::array()}};
    // When this is zero, the table stays "none" with no entries and no offset.
    if (trailer.modelImage.length != 0) {  // the stored "present" word
        ModelTable models;
        // The table is read at the offset the trailer stores.
        if (ReadModelTable(file, trailer.modelImage.offset, models) != kTrailerOk) {
            return Fail(context, path + ": its model table does not fit in the file");
        }
        // Any format other than extended is reported as basic.
        table["form"] = models.format == kModelTableExtended ? "extended" : "basic";
        table["offset"] = trailer.modelImage.offset;
        for (const ModelEntry& e : models.entries) {
            table["entries"].push_back({{"key", KeyText(e.modelKey)},
                                        {"imageOffset", e.imageOffset},
                                        {"imageLength", e.imageLength},
                                        {"reservedSize", e.reservedSize}});
        }
    }
    j["modelTable"] = table;
    if (context.options.json) {
        std::printf("%s\n", JsonLine(j).c_str());
    } else {
        PrintInfo(j);
    }
    return kExitDone;
}

}  // namespace veltro::cli
