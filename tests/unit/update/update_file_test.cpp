/*
 * Tests reading an update file's trailer: finding it at the end in its current or short form,
 * refusing files that fail its checks, decoding the model table it points to, and picking the
 * entry for a device's model key. Most cases build a file with BuildUpdateFile or FileWith. They
 * read it through Read, which borrows the bytes and calls ReadTrailer. They then compare each
 * region the trailer names with the bytes put there, using Slice. EditTrailer changes one trailer
 * field in place, so only the intended field differs from a valid file. DeviceModelKey and
 * PassesBrandTest are checked on their own with table-driven cases.
 */
#include "update/update_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "device/byte_order.h"
#include "device/command_frame.h"
#include "unit/update/update_file_samples.h"
#include "update/update_file_writer.h"

namespace veltro {
namespace {

using test::DeviceWithModel;
using test::Pattern;
using test::SampleContents;
using Bytes = std::vector<std::uint8_t>;

// The reader borrows the vector, so the file must outlive the call. The return value is
// ReadTrailer's code, which these tests expect to be kTrailerOk or kTrailerRefused.
int Read(const Bytes& file, const DeviceInfo& device, UpdateTrailer& trailer) {
    auto reader = UpdateFileReader::Borrowing(file);
    return ReadTrailer(reader, device, trailer);
}

// Gives an empty vector when the region does not lie wholly inside the file. The length is
// compared with size minus offset, so offset plus length cannot overflow. An empty Region{} also
// gives an empty vector, which lets tests compare an absent image with Bytes{}.
Bytes Slice(const Bytes& file, Region r) {
    if (r.offset > file.size() || r.length > file.size() - r.offset) return {};
    return Bytes(file.begin() + r.offset, file.begin() + r.offset + r.length);
}

// Changes fields of the trailer in the last `length` bytes of the file, then seals it again
// (size word untouched, checksum recomputed) unless told not to.
void EditTrailer(Bytes& file, std::size_t length, const std::function<void(std::uint8_t*)>& edit,
                 bool reseal = true) {
    // t views the last length bytes, so length must not exceed the file size. ScrambleTrailer runs
    // before and after the edit; it is its own inverse (checked in the writer tests), so the edit
    // sees plain fields.
    const std::span<std::uint8_t> t(file.data() + file.size() - length, length);
    ScrambleTrailer(t);
    edit(t.data());
    // The last four bytes hold the little-endian byte sum of all bytes before them. With reseal
    // false, an edit to the checksum itself survives, which is how cases make a bad checksum.
    if (reseal) PutU32LE(&t[length - 4], ByteSum(t.data(), length - 4));
    ScrambleTrailer(t);
}

// A file of the given payload followed by a current trailer with these fields.
Bytes FileWith(Bytes payload, const UpdateTrailer& fields) {
    // Region offsets in fields are written as given, so they must point into payload.
    const Bytes trailer = EncodeTrailer(fields, TrailerForm::Current);
    payload.insert(payload.end(), trailer.begin(), trailer.end());
    return payload;
}

// --- Finding the trailer ---------------------------------------------------------------------

TEST(ReadTrailer, ReadsTheCurrentFormFromTheLastBytes) {
    UpdateFileContents c = SampleContents();
    // Seven is above the lowest accepted version, which shows the version word is passed through
    // rather than fixed at 3.
    c.formatVersion = 7;
    const Bytes file = BuildUpdateFile(c);

    UpdateTrailer t;
    ASSERT_EQ(Read(file, DeviceWithModel("W73 "), t), kTrailerOk);
    EXPECT_EQ(t.formatVersion, 7u);
    EXPECT_EQ(Slice(file, t.area4), c.area4);  // only the current form has area4
    EXPECT_EQ(Slice(file, t.area0), c.area0);
}

// Versions 0 and 2 are refused while 3 and 4 are read, so 3 is the lowest version the current form
// accepts.
TEST(ReadTrailer, FormatVersionBelowThreeIsRefused) {
    const struct {
        std::uint32_t version;
        int code;
    } cases[] = {{0, kTrailerRefused}, {2, kTrailerRefused}, {3, kTrailerOk}, {4, kTrailerOk}};
    for (const auto& tc : cases) {
        UpdateFileContents c = SampleContents();
        c.formatVersion = tc.version;
        UpdateTrailer t;
        EXPECT_EQ(Read(BuildUpdateFile(c), DeviceWithModel("W73 "), t), tc.code) << tc.version;
    }
}

TEST(ReadTrailer, ShortFormIsWidenedToVersionThreeWithoutArea4) {
    UpdateFileContents c = SampleContents();
    c.trailerForm = TrailerForm::Short;
    c.formatVersion = 2;  // the short form's version word is not read
    Bytes file = BuildUpdateFile(c);
    // Junk in the short form's reserved bytes, where the current form keeps area4.
    EditTrailer(file, kShortTrailerSize, [](std::uint8_t* t) {
        // These are the current form's area4 offset and length words, resealed so the short
        // trailer still has a valid checksum. A reader that took them as area4 would report the
        // region {10, 20}.
        PutU32LE(t + trailer_at::kArea4, 10);
        PutU32LE(t + trailer_at::kArea4 + 4, 20);
    });

    UpdateTrailer t;
    ASSERT_EQ(Read(file, DeviceWithModel("W73 "), t), kTrailerOk);
    // The short form reports version 3 whatever its version word holds, and area4 stays empty
    // despite the junk.
    EXPECT_EQ(t.formatVersion, 3u);
    EXPECT_EQ(t.area4, Region{});
    EXPECT_EQ(Slice(file, t.area0), c.area0);
    EXPECT_EQ(Slice(file, t.area1), c.area1);
    EXPECT_EQ(Slice(file, t.area2), c.area2);
    EXPECT_EQ(Slice(file, t.area3), c.area3);
    EXPECT_EQ(Slice(file, t.modelImage), c.models[0].image);
    // Only the first brand-length bytes are compared, since the trailer's brand field can be
    // longer than the brand written.
    EXPECT_THAT(std::span(t.brand).first(test::kQingheBrand.size()),
                testing::ElementsAreArray(test::kQingheBrand));
}

TEST(ReadTrailer, RefusesAFileWithoutAValidTrailer) {
    const Bytes good = BuildUpdateFile(SampleContents());
    const Bytes goodShort = [] {
        UpdateFileContents c = SampleContents();
        c.trailerForm = TrailerForm::Short;
        return BuildUpdateFile(c);
    }();
    // Flips the low bit of the final checksum byte without resealing, so the stored sum no longer
    // matches.
    auto flipChecksum = [](Bytes f, std::size_t length) {
        EditTrailer(
            f, length, [length](std::uint8_t* t) { t[length - 1] ^= 1; }, false);
        return f;
    };
    // Writes the size word at offset 0 and reseals, so the checksum is valid and only the size
    // word is wrong.
    auto withSizeWord = [](Bytes f, std::uint32_t size) {
        EditTrailer(f, kTrailerSize, [size](std::uint8_t* t) { PutU32LE(t, size); });
        return f;
    };
    // 516 and 316 are the size words of the current and short forms, as the EncodeTrailer test
    // shows. 520 adds the four checksum bytes. A trailer scrambled with another key is refused, as
    // is a tail one byte shorter than a short trailer.
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"current checksum wrong", flipChecksum(good, kTrailerSize)},
        {"short checksum wrong", flipChecksum(goodShort, kShortTrailerSize)},
        {"size word of the other form", withSizeWord(good, 316)},
        {"size word counts the checksum", withSizeWord(good, 520)},
        {"made with another key", BuildUpdateFile(SampleContents(), "ABCDEFGH")},
        {"shorter than a short trailer", Bytes(good.end() - 319, good.end())},
        {"empty", {}},
        {"zeros", Bytes(4096, 0)},
    };
    for (const auto& tc : cases) {
        UpdateTrailer t;
        EXPECT_EQ(Read(tc.file, DeviceWithModel("W73 "), t), kTrailerRefused) << tc.name;
    }
}

TEST(ReadStoredTrailer, GivesTheModelTableAsStored) {
    const UpdateFileContents c = SampleContents();
    const Bytes file = BuildUpdateFile(c);
    auto reader = UpdateFileReader::Borrowing(file);

    UpdateTrailer t;
    ASSERT_EQ(ReadStoredTrailer(reader, t), kTrailerOk);
    // ReadStoredTrailer leaves the table unresolved. modelImage keeps the stored words: offset =
    // area0's size, where the writer puts the table, and length 1. The format stays
    // kModelTableNone.
    EXPECT_EQ(t.modelImage, (Region{static_cast<std::uint32_t>(c.area0.size()), 1}));
    EXPECT_EQ(t.modelTableFormat, kModelTableNone);
    EXPECT_EQ(Slice(file, t.area1), c.area1);

    UpdateFileContents old = c;
    old.formatVersion = 2;
    // This reader owns its bytes, so a temporary file can be passed. Version 2 is refused here as
    // it is by ReadTrailer.
    UpdateFileReader oldReader(BuildUpdateFile(old));
    EXPECT_EQ(ReadStoredTrailer(oldReader, t), kTrailerRefused);
}

// --- Model tables ------------------------------------------------------------------------------

TEST(ReadTrailer, TableFormDecidesFormatAndReservedSize) {
    // Only an extended table carries a reserved size, here the first model's 0x3000 from
    // SampleContents. A basic table reports 0, and a file with no table reports kModelTableNone.
    const struct {
        const char* name;
        bool withTable;
        ModelTableForm form;
        std::int32_t format;
        std::uint32_t reserved;
    } cases[] = {
        {"extended", true, ModelTableForm::Extended, kModelTableExtended, 0x3000},
        {"basic", true, ModelTableForm::Basic, kModelTableBasic, 0},
        {"none", false, ModelTableForm::Extended, kModelTableNone, 0},
    };
    for (const auto& tc : cases) {
        UpdateFileContents c = SampleContents();
        c.tableForm = tc.form;
        // Clearing the models leaves no table, so the form setting is then ignored.
        if (!tc.withTable) c.models.clear();
        const Bytes file = BuildUpdateFile(c);
        UpdateTrailer t;
        ASSERT_EQ(Read(file, DeviceWithModel("W73 "), t), kTrailerOk) << tc.name;
        EXPECT_EQ(t.modelTableFormat, tc.format) << tc.name;
        EXPECT_EQ(t.reservedSize, tc.reserved) << tc.name;
        EXPECT_EQ(Slice(file, t.modelImage), tc.withTable ? c.models[0].image : Bytes{}) << tc.name;
    }
}

// A table whose first 60 bytes read both ways: as a basic table, count 1 at offset 0 and an
// entry at 4 (key = the magic, image offset 100, image length = the extended count, 1); as an
// extended one, a single entry at 60 (image at 300, 40 bytes, reserved 0x7000).
Bytes AmbiguousTable(bool headerSumRight) {
    Bytes table(60 + kExtendedEntrySize, 0);
    // Basic reading: count 1 in the first word, with its one entry starting at offset 4.
    PutU32LE(&table[0], 1);
    PutU32LE(&table[model_at::kHeaderMagic], kModelHeaderMagic);
    // Offset 8 is that basic entry's image-offset word, 100.
    PutU32LE(&table[8], 100);
    PutU32LE(&table[model_at::kHeaderCount], 1);
    // The header checksum is the byte sum of the bytes before kHeaderSum. Adding 1 spoils it,
    // which forces the basic reading.
    PutU32LE(&table[model_at::kHeaderSum],
             ByteSum(table.data(), model_at::kHeaderSum) + (headerSumRight ? 0 : 1));
    std::uint8_t* e = &table[60];
    PutU32LE(e + model_at::kEntryKey, ModelKeyOf("ZZZZ"));
    PutU32LE(e + model_at::kEntryImageOffset, 300);
    PutU32LE(e + model_at::kEntryImageLength, 40);
    PutU32LE(e + model_at::kEntryReservedSize, 0x7000);
    // Pads to 400 bytes so both candidate images, 100+1 and 300+40 from the table start, lie
    // inside the payload.
    table.resize(400, 0xAB);
    return table;
}

TEST(ReadTrailer, ExtendedHeaderWithWrongChecksumMakesTheTableBasic) {
    // The table starts at 1000. The extended entry's offset 300 gives 1300 with its length 40. The
    // basic entry's offset 100 gives 1100, with the extended count word 1 as its length.
    const struct {
        bool sumRight;
        std::int32_t format;
        Region image;
        std::uint32_t reserved;
    } cases[] = {
        {true, kModelTableExtended, {1000 + 300, 40}, 0x7000},
        {false, kModelTableBasic, {1000 + 100, 1}, 0},
    };
    for (const auto& tc : cases) {
        Bytes payload = Pattern(1000, 1);
        const Bytes table = AmbiguousTable(tc.sumRight);
        payload.insert(payload.end(), table.begin(), table.end());
        UpdateTrailer fields;
        // Length 1 marks a table as present at offset 1000; all other trailer regions stay empty.
        fields.modelImage = {1000, 1};
        UpdateTrailer t;
        ASSERT_EQ(Read(FileWith(payload, fields), DeviceWithModel("W73 "), t), kTrailerOk);
        EXPECT_EQ(t.modelTableFormat, tc.format);
        EXPECT_EQ(t.modelImage, tc.image);
        EXPECT_EQ(t.reservedSize, tc.reserved);
    }
}

TEST(ReadTrailer, ImageOffsetCountsFromTheTableStartAndMayBeNegative) {
    Bytes payload = Pattern(1000, 1);
    Bytes table(4 + kBasicEntrySize, 0);
    PutU32LE(&table[0], 1);
    // -600 is stored as its two's-complement word; added to the table start at 1000, it gives
    // image offset 400.
    PutU32LE(&table[4 + model_at::kEntryImageOffset], static_cast<std::uint32_t>(-600));
    PutU32LE(&table[4 + model_at::kEntryImageLength], 64);
    payload.insert(payload.end(), table.begin(), table.end());
    UpdateTrailer fields;
    fields.modelImage = {1000, 7};  // any non-zero word means "present"

    UpdateTrailer t;
    ASSERT_EQ(Read(FileWith(payload, fields), DeviceWithModel("W73 "), t), kTrailerOk);
    EXPECT_EQ(t.modelImage, (Region{400, 64}));
}

TEST(ReadTrailer, ChoosesTheModelEntryForTheDevice) {
    // With one entry, that entry is chosen even if its key differs. With several, the first
    // matching key wins, and no match gives an empty image.
    const struct {
        const char* name;
        std::vector<const char*> keys;
        int chosen;  // index into keys, -1 none
    } cases[] = {
        {"match", {"L5  ", "W73 ", "K9  "}, 1},
        {"first of two matches", {"W73 ", "W73 "}, 0},
        {"the only entry, not matching", {"L5  "}, 0},
        {"two entries, neither matching", {"L5  ", "K9  "}, -1},
    };
    for (const ModelTableForm form : {ModelTableForm::Extended, ModelTableForm::Basic}) {
        for (const auto& tc : cases) {
            UpdateFileContents c = SampleContents();
            c.tableForm = form;
            c.models.clear();
            for (std::size_t i = 0; i < tc.keys.size(); ++i) {
                // Entry i gets an image of length 50+i and reserved size 0x1000·(i+1), so the
                // chosen index shows in both.
                c.models.push_back({ModelKeyOf(tc.keys[i]),
                                    Pattern(50 + i, static_cast<std::uint8_t>(0x80 + i)),
                                    0x1000 * static_cast<std::uint32_t>(i + 1)});
            }
            const Bytes file = BuildUpdateFile(c);

            UpdateTrailer t;
            ASSERT_EQ(Read(file, DeviceWithModel("W73 "), t), kTrailerOk) << tc.name;
            const Bytes expected =
                tc.chosen < 0 ? Bytes{} : c.models[static_cast<std::size_t>(tc.chosen)].image;
            EXPECT_EQ(Slice(file, t.modelImage), expected) << tc.name;
            if (tc.chosen < 0) {
                EXPECT_EQ(t.modelImage, Region{}) << tc.name;
            }
            // Basic tables carry no reserved size, so only an extended match reports one.
            const std::uint32_t reserved =
                tc.chosen < 0 || form == ModelTableForm::Basic
                    ? 0
                    : c.models[static_cast<std::size_t>(tc.chosen)].reservedSize;
            EXPECT_EQ(t.reservedSize, reserved) << tc.name;
            EXPECT_EQ(Slice(file, t.area3), c.area3) << tc.name;  // the rest stays
        }
    }
}

TEST(ReadTrailer, NoTableMeansNoImageWhateverTheOffsetWordSays) {
    UpdateFileContents c = SampleContents();
    c.models.clear();
    Bytes file = BuildUpdateFile(c);
    // Sets the table offset word while the present word stays zero; the reader must still report
    // no table.
    EditTrailer(file, kTrailerSize,
                [](std::uint8_t* t) { PutU32LE(t + trailer_at::kModelTable, 1234); });

    UpdateTrailer t;
    ASSERT_EQ(Read(file, DeviceWithModel("W73 "), t), kTrailerOk);
    EXPECT_EQ(t.modelTableFormat, kModelTableNone);
    EXPECT_EQ(t.modelImage, Region{});
}

TEST(ReadTrailer, EmptyTableGivesNoImage) {
    UpdateTrailer fields;
    // The table sits at offset 100 of 200 zero bytes, so its count reads 0. area1 is set to show
    // the other regions survive.
    fields.modelImage = {100, 1};
    fields.area1 = {0, 50};
    const Bytes file = FileWith(Bytes(200, 0), fields);  // count 0 at offset 100

    UpdateTrailer t;
    ASSERT_EQ(Read(file, DeviceWithModel("W73 "), t), kTrailerOk);
    // No extended header is found there, so even an empty table reads as basic.
    EXPECT_EQ(t.modelTableFormat, kModelTableBasic);
    EXPECT_EQ(t.modelImage, Region{});
    EXPECT_EQ(t.area1, (Region{0, 50}));
}

TEST(ReadTrailer, RefusesTablesThatLieAboutTheirSize) {
    UpdateFileContents basic = SampleContents();
    basic.tableForm = ModelTableForm::Basic;
    const Bytes basicFile = BuildUpdateFile(basic);
    const Bytes extendedFile = BuildUpdateFile(SampleContents());
    // The writer puts the table straight after area0, as ReadStoredTrailer's modelImage offset
    // shows.
    const std::size_t tableAt = basic.area0.size();

    auto withTableAt = [](Bytes f, std::uint32_t offset) {
        EditTrailer(f, kTrailerSize,
                    [offset](std::uint8_t* t) { PutU32LE(t + trailer_at::kModelTable, offset); });
        return f;
    };
    // Overwrites the basic count in place; the trailer itself is unchanged.
    auto withBasicCount = [tableAt](Bytes f, std::uint32_t count) {
        PutU32LE(&f[tableAt], count);
        return f;
    };
    // Rewrites the header checksum too, so the header stays valid and only the count is wrong.
    auto withExtendedCount = [tableAt](Bytes f, std::uint32_t count) {
        PutU32LE(&f[tableAt + model_at::kHeaderCount], count);
        PutU32LE(&f[tableAt + model_at::kHeaderSum], ByteSum(&f[tableAt], model_at::kHeaderSum));
        return f;
    };
    const auto size = static_cast<std::uint32_t>(extendedFile.size());
    // The number of extended entries that fit between the 60-byte header and the end of the whole
    // file, trailer included. The limit is the file size, not the payload's.
    const std::uint32_t fitting = (size - tableAt - 60) / kExtendedEntrySize;
    // size - 2 leaves two bytes for a four-byte count word. 0xFFFFFFFF counts must be refused
    // rather than wrap into range, and one entry past fitting must be refused while fitting itself
    // is read.
    const struct {
        const char* name;
        Bytes file;
        int code;
    } cases[] = {
        {"table beyond the end", withTableAt(basicFile, size + 16), kTrailerRefused},
        {"count cut by the end", withTableAt(basicFile, size - 2), kTrailerRefused},
        {"huge basic count", withBasicCount(basicFile, 0xFFFFFFFF), kTrailerRefused},
        {"huge extended count", withExtendedCount(extendedFile, 0xFFFFFFFF), kTrailerRefused},
        {"one entry too many", withExtendedCount(extendedFile, fitting + 1), kTrailerRefused},
        {"entries up to the end", withExtendedCount(extendedFile, fitting), kTrailerOk},
    };
    for (const auto& tc : cases) {
        UpdateTrailer t;
        EXPECT_EQ(Read(tc.file, DeviceWithModel("W73 "), t), tc.code) << tc.name;
    }
}

TEST(ReadModelTable, EntriesMustEndInsideTheFile) {
    // Two basic entries: the first all zero, the second with key K9, offset 0 and image length 33.
    Bytes table(4 + 2 * kBasicEntrySize, 0);
    PutU32LE(&table[0], 2);
    PutU32LE(&table[4 + kBasicEntrySize], ModelKeyOf("K9  "));
    PutU32LE(&table[4 + kBasicEntrySize + model_at::kEntryImageLength], 33);

    ModelTable read;
    auto whole = UpdateFileReader::Borrowing(table);
    // The all-zero first entry is kept as read, not dropped.
    ASSERT_EQ(ReadModelTable(whole, 0, read), kTrailerOk);
    EXPECT_EQ(read.format, kModelTableBasic);
    EXPECT_THAT(read.entries,
                testing::ElementsAre(ModelEntry{}, ModelEntry{ModelKeyOf("K9  "), 0, 33, 0}));

    // Without the last byte, the second entry is one byte short. The table is refused and entries
    // end up empty, not half filled.
    auto cut = UpdateFileReader::Borrowing(std::span(table).first(table.size() - 1));
    EXPECT_EQ(ReadModelTable(cut, 0, read), kTrailerRefused);
    EXPECT_TRUE(read.entries.empty());
}

TEST(ReadModelTable, HeaderCutByTheEndIsReadAsBasic) {
    Bytes tail(40, 0);  // too short for an extended header; count 0
    auto reader = UpdateFileReader::Borrowing(tail);
    ModelTable read;
    ASSERT_EQ(ReadModelTable(reader, 0, read), kTrailerOk);
    // A header that cannot fit is no error; the table falls back to the basic reading.
    EXPECT_EQ(read.format, kModelTableBasic);
    EXPECT_TRUE(read.entries.empty());
}

// --- The device's model key ---------------------------------------------------------------------

TEST(DeviceModelKey, ComesFromTheSettingsRecordElseFromTheBrand) {
    auto device = [](std::int32_t layout, const Bytes& brand) {
        DeviceInfo d;
        d.settingsLayout = layout;
        test::PutKey(d.settingsBlock, 28, "W73 ");  // short layouts
        test::PutKey(d.settingsBlock, 4, "LX8 ");   // long layout
        std::copy(brand.begin(), brand.end(), d.brandBlock.begin());
        return d;
    };
    const Bytes kvo{'K', 'V', 'O', 'X', '1'};
    const Bytes other = test::kQingheBrand;
    // Short-72 and long layouts take the key from the settings block at offsets 28 and 4.
    // Short-24, no record and the unclassified layout 0 fall back to the brand. The E-star brand
    // gives PZKE and a brand starting KVO gives "KVO ". Any other brand, or an E-star brand cut by
    // one byte, gives 0.
    const struct {
        const char* name;
        DeviceInfo device;
        std::uint32_t key;
    } cases[] = {
        {"short-72 over E-star brand", device(kLayoutShort72, test::kEStarBrand),
         ModelKeyOf("W73 ")},
        {"long over KVO brand", device(kLayoutLong, kvo), ModelKeyOf("LX8 ")},
        {"short-24: E-star brand", device(kLayoutShort24, test::kEStarBrand), ModelKeyOf("PZKE")},
        {"no record: E-star brand", device(kLayoutNone, test::kEStarBrand), ModelKeyOf("PZKE")},
        {"unclassified: KVO brand", device(0, kvo), ModelKeyOf("KVO ")},
        {"no record: other brand", device(kLayoutNone, other), 0},
        {"short-24: other brand", device(kLayoutShort24, other), 0},
        {"E-star cut short",
         device(kLayoutNone, Bytes(test::kEStarBrand.begin(), test::kEStarBrand.end() - 1)), 0},
    };
    for (const auto& tc : cases) EXPECT_EQ(DeviceModelKey(tc.device), tc.key) << tc.name;
    // ModelKeyOf reads the four characters as a little-endian word and pads a three-character name
    // with a space.
    EXPECT_EQ(ModelKeyOf("KVO "), GetU32LE(reinterpret_cast<const std::uint8_t*>("KVO ")));
    EXPECT_EQ(ModelKeyOf("KVO"), ModelKeyOf("KVO "));
}

TEST(ReadTrailer, BrandDerivedKeyChoosesTheEntry) {
    UpdateFileContents c = SampleContents();
    c.models = {{ModelKeyOf("KVO "), Pattern(64, 1), 0},
                {ModelKeyOf("PZKE"), Pattern(80, 2), 0},
                {ModelKeyOf("W73 "), Pattern(96, 3), 0}};
    const Bytes file = BuildUpdateFile(c);
    // With no settings record, the E-star brand gives key PZKE. That picks the second entry even
    // though a W73 entry follows.
    DeviceInfo eStar;
    eStar.settingsLayout = kLayoutNone;
    std::copy(test::kEStarBrand.begin(), test::kEStarBrand.end(), eStar.brandBlock.begin());

    UpdateTrailer t;
    ASSERT_EQ(Read(file, eStar, t), kTrailerOk);
    EXPECT_EQ(Slice(file, t.modelImage), c.models[1].image);
}

// --- Brand test ------------------------------------------------------------------------------

TEST(PassesBrandTest, ComparesThePrefixUnlessTheBuildIsGeneric) {
    auto trailer = [](const Bytes& brand) {
        UpdateTrailer t;
        std::copy(brand.begin(), brand.end(), t.brand.begin());
        return t;
    };
    Bytes longer = test::kQingheBrand;
    longer.insert(longer.end(), {'V', '2', 0});
    Bytes lastDiffers = test::kQingheBrand;
    lastDiffers.back() ^= 1;
    const Bytes cut(test::kQingheBrand.begin(), test::kQingheBrand.end() - 1);
    // The build's brand must be a prefix of the file's brand. A build brand of exactly 21 spaces
    // counts as generic and passes any file brand. 20 spaces are compared like any other brand.
    const struct {
        const char* name;
        Bytes build;
        Bytes file;
        bool passes;
    } cases[] = {
        {"same brand", test::kQingheBrand, test::kQingheBrand, true},
        {"brand followed by more", test::kQingheBrand, longer, true},
        {"last byte differs", test::kQingheBrand, lastDiffers, false},
        {"brand cut short", test::kQingheBrand, cut, false},
        {"another brand", test::kQingheBrand, test::kEStarBrand, false},
        {"generic build, another brand", test::kGenericBrand, test::kEStarBrand, true},
        {"generic build, empty brand", test::kGenericBrand, {}, true},
        {"20 spaces are not generic", Bytes(20, ' '), test::kEStarBrand, false},
    };
    for (const auto& tc : cases) {
        EXPECT_EQ(PassesBrandTest(trailer(tc.file), tc.build), tc.passes) << tc.name;
    }
}

TEST(PassesBrandTest, UsesThisBuildsBrandByDefault) {
    UpdateTrailer t;
    // The one-argument call compares against settings::kBuildBrand, so a trailer holding that
    // brand passes.
    std::copy(settings::kBuildBrand.begin(), settings::kBuildBrand.end(), t.brand.begin());
    EXPECT_TRUE(PassesBrandTest(t));
}

}  // namespace
}  // namespace veltro
