/*
 * Runs the "vup" subcommands: "pack" builds an update file from area files, model images and a
 * brand, and "info" hands one file to RunVupInfo. RunPack takes options from its own copy of the
 * arguments in a fixed order: flags, then every --model, then the areas and the brand. It then
 * requires exactly one argument left, the output path. It refuses a short form that has area4
 * before anything is written.
 */
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "build_settings.h"
#include "cli/commands.h"
#include "cli/printable_text.h"
#include "identity/gbk_text.h"
#include "update/update_file.h"
#include "update/update_file_writer.h"

namespace veltro::cli {

namespace {

constexpr const char* kPackUsage =
    "usage: vup pack OUT [--area0 F] [--area1 F] [--area2 F] [--area3 F] [--area4 F]\n"
    "                    [--model KEY=FILE[:RESERVED]]... [--brand TEXT] [--basic-table] [--short]";

// Replaces the bytes with the whole file. An empty file yields an empty vector and succeeds;
// failing to open or a stream error returns false.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// KEY=FILE[:RESERVED], KEY being up to four ASCII characters (blank-padded).
bool ParseModel(const std::string& spec, ModelImageInput* model, std::string* error) {
    const auto eq = spec.find('=');
    // The key before '=' must be 1 to 4 characters: "=img" gives eq 0 and "ABCDE=img" gives eq 5,
    // and both are refused.
    if (eq == std::string::npos || eq == 0 || eq > 4) {
        *error = "--model takes KEY=FILE[:RESERVED] with a key of 1 to 4 characters";
        return false;
    }
    std::string file = spec.substr(eq + 1);
    unsigned long reserved = 0;
    // Only the last colon splits off RESERVED: "AB=dir:x/img.bin:4096" reads "dir:x/img.bin" with
    // 4096 reserved.
    const auto colon = file.rfind(':');
    if (colon != std::string::npos) {
        // RESERVED must fit the 32-bit field it is cast to below.
        if (!ParseNumber(file.substr(colon + 1), &reserved) || reserved > 0xFFFFFFFFul) {
            *error = "--model: RESERVED must be a number of bytes";
            return false;
        }
        file.resize(colon);
    }
    model->modelKey = ModelKeyOf(spec.substr(0, eq));
    model->reservedSize = static_cast<std::uint32_t>(reserved);
    if (!ReadWholeFile(file, &model->image)) {
        *error = "cannot read " + file;
        return false;
    }
    return true;
}

// An absent option is not an error: the area stays empty.
bool TakeArea(std::vector<std::string>& args, const char* name, std::vector<std::uint8_t>* area,
              std::string* error) {
    const auto path = TakeOption(args, name);
    if (!path) return true;
    if (ReadWholeFile(*path, area)) return true;
    *error = "cannot read " + *path;
    return false;
}

bool TakeBrand(std::vector<std::string>& args, std::vector<std::uint8_t>* brand,
               std::string* error) {
    const auto text = TakeOption(args, "--brand");
    if (!text) {
        // Without --brand, the build's own brand bytes are used.
        brand->assign(settings::kBuildBrand.begin(), settings::kBuildBrand.end());
        return true;
    }
    // The text must convert from UTF-8 to GBK and fit the trailer's brand field.
    if (Utf8ToGbk(*text, brand) && brand->size() <= kTrailerBrandSize) return true;
    *error = "--brand: the text has no GBK form or is longer than 256 bytes";
    return false;
}

int RunPack(CliContext& context, std::vector<std::string> args) {
    UpdateFileContents contents;
    std::string error;
    if (TakeFlag(args, "--basic-table")) contents.tableForm = ModelTableForm::Basic;
    if (TakeFlag(args, "--short")) contents.trailerForm = TrailerForm::Short;
    // Takes every --model in turn, keeping their order.
    while (const auto spec = TakeOption(args, "--model")) {
        ModelImageInput model;
        if (!ParseModel(*spec, &model, &error)) return Fail(context, error, kExitUsage);
        contents.models.push_back(std::move(model));
    }
    if (!TakeArea(args, "--area0", &contents.area0, &error) ||
        !TakeArea(args, "--area1", &contents.area1, &error) ||
        !TakeArea(args, "--area2", &contents.area2, &error) ||
        !TakeArea(args, "--area3", &contents.area3, &error) ||
        !TakeArea(args, "--area4", &contents.area4, &error) ||
        !TakeBrand(args, &contents.brand, &error)) {
        return Fail(context, error);
    }
    // Any unrecognised option is still among the arguments here and fails this check.
    if (args.size() != 1) return Fail(context, kPackUsage, kExitUsage);
    // A short trailer has no area4 entry.
    if (contents.trailerForm == TrailerForm::Short && !contents.area4.empty()) {
        return Fail(context, "the short form has no place for area4");
    }
    if (!WriteUpdateFile(args.front(), contents)) {
        return Fail(context, "cannot build or write " + args.front());
    }
    if (context.options.json) {
        std::printf("%s\n", JsonLine(nlohmann::json{{"written", args.front()}}).c_str());
    } else {
        std::printf("written: %s\n", args.front().c_str());
    }
    return kExitDone;
}

}  // namespace

int RunVup(CliContext& context) {
    auto args = context.options.args;
    if (args.empty()) return Fail(context, "usage: vup info FILE | vup pack OUT ...", kExitUsage);
    // Copied before the erase below, which removes the subcommand word.
    const std::string sub = args.front();
    args.erase(args.begin());
    if (sub == "pack") return RunPack(context, args);
    // "info" takes exactly one file.
    if (sub == "info" && args.size() == 1) return RunVupInfo(context, args.front());
    return Fail(context, "usage: vup info FILE | vup pack OUT ...", kExitUsage);
}

}  // namespace veltro::cli
