#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "build_settings.h"
#include "update/update_file.h"

namespace veltro {

enum class TrailerForm { Current, Short };
enum class ModelTableForm { Extended, Basic };

// One model of a model table: the image sent to devices whose model key matches.
struct ModelImageInput {
    std::uint32_t modelKey = 0;  // ModelKeyOf("W73 ")
    std::vector<std::uint8_t> image;
    std::uint32_t reservedSize = 0;  // only the extended form stores it
};

// Everything an update file carries. Empty regions are absent.
struct UpdateFileContents {
    std::vector<std::uint8_t> brand;  // GBK; at most 256 bytes are stored
    std::vector<std::uint8_t> area0;
    std::vector<std::uint8_t> area1;
    std::vector<std::uint8_t> area2;
    std::vector<std::uint8_t> area3;
    std::vector<std::uint8_t> area4;      // the short trailer form has no place for it: left out
    std::vector<ModelImageInput> models;  // none: the file has no model table
    ModelTableForm tableForm = ModelTableForm::Extended;
    TrailerForm trailerForm = TrailerForm::Current;  // files are made in the current form
    std::uint32_t formatVersion = kMinFormatVersion;
};

// A model table with its images: the header (extended) or the count (basic), the entries, then
// the images in entry order. Image offsets count from the start of the table.
std::vector<std::uint8_t> BuildModelTable(std::span<const ModelImageInput> models,
                                          ModelTableForm form);

// The scrambled trailer (520 or 320 bytes) for the fields given. Here modelImage is the stored
// pair: the model table's offset and its "present" word (0 = no table).
std::vector<std::uint8_t> EncodeTrailer(const UpdateTrailer& fields, TrailerForm form,
                                        std::string_view key = settings::kTrailerKey);

// A whole update file: area0, the model table, area2, area1, area3, area4, then the trailer.
// Empty when the regions do not fit into the 32-bit offsets of the format.
std::vector<std::uint8_t> BuildUpdateFile(const UpdateFileContents& contents,
                                          std::string_view key = settings::kTrailerKey);

// BuildUpdateFile written to path; false when it cannot be built or written.
bool WriteUpdateFile(const std::string& path, const UpdateFileContents& contents,
                     std::string_view key = settings::kTrailerKey);

}  // namespace veltro
