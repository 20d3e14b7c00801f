/*
 * Assembles an update file in memory and can write it to disk. BuildUpdateFile first checks the
 * total size against the format's 32-bit offsets. It then appends each non-empty area through
 * Place, which records where each one landed; the model table from BuildModelTable goes right
 * after area0. The recorded regions fill an UpdateTrailer, which EncodeTrailer serialises,
 * checksums and scrambles with the key, and the trailer is appended last. WriteUpdateFile only
 * saves what BuildUpdateFile returns.
 */
#include "update/update_file_writer.h"

#include <algorithm>
#include <fstream>
#include <limits>

#include "device/byte_order.h"
#include "device/command_frame.h"

namespace veltro {

namespace {

// The largest value a 32-bit offset or length field can hold. Checking PayloadSize against it
// keeps every uint32_t cast below from wrapping.
constexpr std::uint64_t kMaxFileSize = std::numeric_limits<std::uint32_t>::max();

// A region is two little-endian words, the offset at at and the length at at + 4, so each region
// takes eight bytes of the trailer.
void PutRegion(std::vector<std::uint8_t>& t, std::size_t at, Region r) {
    PutU32LE(&t[at], r.offset);
    PutU32LE(&t[at + 4], r.length);
}

// The basic form is only a 4-byte count. The extended form is a zeroed header with magic and
// count, and its sum covers every byte before the sum field, so the sum must be written last.
std::vector<std::uint8_t> ModelTableHead(std::size_t count, ModelTableForm form) {
    const auto n = static_cast<std::uint32_t>(count);
    if (form == ModelTableForm::Basic) {
        std::vector<std::uint8_t> head(4);
        PutU32LE(head.data(), n);
        return head;
    }
    std::vector<std::uint8_t> head(kModelHeaderSize, 0);
    PutU32LE(&head[model_at::kHeaderMagic], kModelHeaderMagic);
    PutU32LE(&head[model_at::kHeaderCount], n);
    PutU32LE(&head[model_at::kHeaderSum], ByteSum(head.data(), model_at::kHeaderSum));
    return head;
}

// Appends bytes and returns the region they occupy; absent (all zero) when there are none.
Region Place(std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return {};
    // The offset counts from the file's start, since everything placed so far is the file.
    const Region r{static_cast<std::uint32_t>(file.size()),
                   static_cast<std::uint32_t>(bytes.size())};
    file.insert(file.end(), bytes.begin(), bytes.end());
    return r;
}

// Sums in 64 bits so the sizes cannot wrap. It uses the extended header and entry sizes, the full
// trailer and area4, whichever forms are chosen.
std::uint64_t PayloadSize(const UpdateFileContents& contents) {
    std::uint64_t total = contents.area0.size() + contents.area1.size() + contents.area2.size() +
                          contents.area3.size() + contents.area4.size() + kModelHeaderSize +
                          kTrailerSize;
    for (const auto& m : contents.models) total += kExtendedEntrySize + m.image.size();
    return total;
}

}  // namespace

std::vector<std::uint8_t> BuildModelTable(std::span<const ModelImageInput> models,
                                          ModelTableForm form) {
    std::vector<std::uint8_t> table = ModelTableHead(models.size(), form);
    const std::size_t entrySize =
        form == ModelTableForm::Extended ? kExtendedEntrySize : kBasicEntrySize;
    // All entries are reserved and zeroed before any image is appended, so the first image starts
    // right after the last entry and each later image right after the one before.
    const std::size_t entriesAt = table.size();
    table.resize(entriesAt + models.size() * entrySize, 0);
    for (std::size_t i = 0; i < models.size(); ++i) {
        // e is taken again on each pass because the insert below may move the table's storage.
        std::uint8_t* e = &table[entriesAt + i * entrySize];
        PutU32LE(e + model_at::kEntryKey, models[i].modelKey);
        // table.size() is where this image is about to be appended, an offset from the start of
        // the table.
        PutU32LE(e + model_at::kEntryImageOffset, static_cast<std::uint32_t>(table.size()));
        PutU32LE(e + model_at::kEntryImageLength,
                 static_cast<std::uint32_t>(models[i].image.size()));
        if (form == ModelTableForm::Extended)
            PutU32LE(e + model_at::kEntryReservedSize, models[i].reservedSize);
        table.insert(table.end(), models[i].image.begin(), models[i].image.end());
    }
    return table;
}

std::vector<std::uint8_t> EncodeTrailer(const UpdateTrailer& fields, TrailerForm form,
                                        std::string_view key) {
    const std::size_t length = form == TrailerForm::Current ? kTrailerSize : kShortTrailerSize;
    // Everything but the last four bytes is covered: for a 520-byte trailer the size word holds
    // 516.
    const auto covered = static_cast<std::uint32_t>(length - 4);
    std::vector<std::uint8_t> t(length, 0);
    PutU32LE(&t[trailer_at::kSize], covered);
    PutU32LE(&t[trailer_at::kFormatVersion], fields.formatVersion);
    std::copy(fields.brand.begin(), fields.brand.end(), t.begin() + trailer_at::kBrand);
    PutRegion(t, trailer_at::kArea0, fields.area0);
    PutRegion(t, trailer_at::kModelTable, fields.modelImage);
    PutRegion(t, trailer_at::kArea2, fields.area2);
    PutRegion(t, trailer_at::kArea1, fields.area1);
    PutRegion(t, trailer_at::kArea3, fields.area3);
    if (form == TrailerForm::Current) PutRegion(t, trailer_at::kArea4, fields.area4);
    // The sum of the covered bytes fills the last four bytes. It is taken before scrambling, so it
    // describes the plain trailer.
    PutU32LE(&t[covered], ByteSum(t.data(), covered));
    ScrambleTrailer(t, key);
    return t;
}

std::vector<std::uint8_t> BuildUpdateFile(const UpdateFileContents& contents,
                                          std::string_view key) {
    // A file too large for the format yields an empty vector, which WriteUpdateFile treats as
    // failure.
    if (PayloadSize(contents) > kMaxFileSize) return {};
    UpdateTrailer fields;
    fields.formatVersion = contents.formatVersion;
    // A longer brand is cut to the trailer's brand field.
    std::copy_n(contents.brand.begin(), std::min(contents.brand.size(), kTrailerBrandSize),
                fields.brand.begin());

    std::vector<std::uint8_t> file;
    // The order of these Place calls is the file's layout, and offsets depend on it.
    fields.area0 = Place(file, contents.area0);
    if (!contents.models.empty()) {
        fields.modelImage = Place(file, BuildModelTable(contents.models, contents.tableForm));
        // For the table, the trailer keeps its offset and a present word of 1 instead of its byte
        // length.
        fields.modelImage.length = 1;  // the "present" word
    }
    fields.area2 = Place(file, contents.area2);
    fields.area1 = Place(file, contents.area1);
    fields.area3 = Place(file, contents.area3);
    // The short trailer has no area4 field, so area4 is left out of the file.
    if (contents.trailerForm == TrailerForm::Current) fields.area4 = Place(file, contents.area4);

    const std::vector<std::uint8_t> trailer = EncodeTrailer(fields, contents.trailerForm, key);
    file.insert(file.end(), trailer.begin(), trailer.end());
    return file;
}

bool WriteUpdateFile(const std::string& path, const UpdateFileContents& contents,
                     std::string_view key) {
    const std::vector<std::uint8_t> bytes = BuildUpdateFile(contents, key);
    if (bytes.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    // close flushes the stream, so fail() then reports errors from opening, writing and flushing.
    return !out.fail();
}

}  // namespace veltro
