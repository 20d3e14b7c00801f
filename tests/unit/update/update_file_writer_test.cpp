/*
 * Tests the update-file writer and UpdateFileReader by round trips. Files built in every trailer
 * and table form are read back with ReadTrailer, and the regions it reports are fetched with
 * ReadRange and compared with the input. EncodeTrailer and ScrambleTrailer are checked byte by
 * byte under a known key. The UpdateFileOnDisk fixture gives each of its tests a temporary path
 * named after the suite and test, removed in TearDown. With it, the file-backed reader is held to
 * the same range checks as the owned-memory and borrowing readers.
 */
#include "update/update_file_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "unit/update/update_file_samples.h"
#include "update/update_file.h"
#include "update/update_file_reader.h"

namespace veltro {
namespace {

using test::DeviceWithModel;
using test::SampleContents;
using Bytes = std::vector<std::uint8_t>;

// An empty region is not read and gives an empty vector, so absent regions such as the short
// form's area4 compare equal to Bytes{}. A failed read of a non-empty region fails the test.
Bytes RegionOf(UpdateFileReader& file, Region r) {
    Bytes out;
    if (r.length != 0) {
        EXPECT_TRUE(file.ReadRange(r.offset, r.length, out));
    }
    return out;
}

// A file in the test's own temporary folder, removed afterwards.
class UpdateFileOnDisk : public testing::Test {
  protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // The suite and test names keep different tests from sharing one file.
        path = std::filesystem::temp_directory_path() /
               (std::string("veltro_") + info->test_suite_name() + "_" + info->name() + ".vup");
    }
    // The file may never have been made, as in the failing-write test; std::filesystem::remove
    // then returns false without throwing.
    void TearDown() override { std::filesystem::remove(path); }
    std::filesystem::path path;
};

TEST(UpdateFileWriter, RoundTripsEveryForm) {
    const struct {
        TrailerForm trailer;
        ModelTableForm table;
    } cases[] = {
        {TrailerForm::Current, ModelTableForm::Extended},
        {TrailerForm::Current, ModelTableForm::Basic},
        {TrailerForm::Short, ModelTableForm::Extended},
        {TrailerForm::Short, ModelTableForm::Basic},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(testing::Message() << "short " << (tc.trailer == TrailerForm::Short)
                                        << " basic " << (tc.table == ModelTableForm::Basic));
        UpdateFileContents c = SampleContents();
        c.trailerForm = tc.trailer;
        c.tableForm = tc.table;
        UpdateFileReader file(BuildUpdateFile(c));

        UpdateTrailer t;
        // Key L5 matches the second model, so the image and reserved size come from models[1].
        ASSERT_EQ(ReadTrailer(file, DeviceWithModel("L5  "), t), kTrailerOk);
        // Both forms read back as version 3: the short form is widened to it, and 3 is the current
        // form's default.
        EXPECT_EQ(t.formatVersion, 3u);
        EXPECT_THAT(std::span(t.brand).first(c.brand.size()), testing::ElementsAreArray(c.brand));
        EXPECT_EQ(RegionOf(file, t.area0), c.area0);
        EXPECT_EQ(RegionOf(file, t.area1), c.area1);
        EXPECT_EQ(RegionOf(file, t.area2), c.area2);
        EXPECT_EQ(RegionOf(file, t.area3), c.area3);
        const bool current = tc.trailer == TrailerForm::Current;
        EXPECT_EQ(RegionOf(file, t.area4), current ? c.area4 : Bytes{});
        EXPECT_EQ(RegionOf(file, t.modelImage), c.models[1].image);
        const bool extended = tc.table == ModelTableForm::Extended;
        EXPECT_EQ(t.modelTableFormat, extended ? kModelTableExtended : kModelTableBasic);
        EXPECT_EQ(t.reservedSize, extended ? c.models[1].reservedSize : 0u);
    }
}

TEST(UpdateFileWriter, ModelTableListsEveryModel) {
    UpdateFileContents c = SampleContents();
    for (const ModelTableForm form : {ModelTableForm::Extended, ModelTableForm::Basic}) {
        // The table is read at offset 0 of its own buffer. Since image offsets count from the
        // table start, each image must follow the table inside that buffer.
        const Bytes table = BuildModelTable(c.models, form);
        auto reader = UpdateFileReader::Borrowing(table);
        ModelTable read;
        ASSERT_EQ(ReadModelTable(reader, 0, read), kTrailerOk);
        ASSERT_EQ(read.entries.size(), c.models.size());
        for (std::size_t i = 0; i < c.models.size(); ++i) {
            const ModelEntry& e = read.entries[i];
            EXPECT_EQ(e.modelKey, c.models[i].modelKey);
            const Region image{static_cast<std::uint32_t>(e.imageOffset), e.imageLength};
            EXPECT_EQ(RegionOf(reader, image), c.models[i].image);
        }
    }
}

TEST(UpdateFileWriter, FileWithoutRegionsIsJustTheTrailer) {
    UpdateFileContents c;
    c.brand = test::kQingheBrand;
    const Bytes file = BuildUpdateFile(c);
    // With no regions and no models, the file is the trailer alone. Its total length reads 0, and
    // a default device is accepted since there is no table to choose from.
    ASSERT_EQ(file.size(), kTrailerSize);
    auto reader = UpdateFileReader::Borrowing(file);
    UpdateTrailer t;
    ASSERT_EQ(ReadTrailer(reader, DeviceInfo{}, t), kTrailerOk);
    EXPECT_EQ(t.TotalLength(), 0u);
    EXPECT_EQ(t.modelTableFormat, kModelTableNone);
}

TEST(EncodeTrailer, ScramblesFromTheTrailersFirstByte) {
    UpdateTrailer fields;
    const Bytes t = EncodeTrailer(fields, TrailerForm::Current, "ABCDEFGH");
    ASSERT_EQ(t.size(), kTrailerSize);
    // Size word 516 = 04 02 00 00, then format version 3 = 03 00 00 00, under "ABCDEFGH".
    EXPECT_THAT(std::span(t).first(8),
                testing::ElementsAre(0x04 ^ 'A', 0x02 ^ 'B', 'C', 'D', 0x03 ^ 'E', 'F', 'G', 'H'));
    const Bytes s = EncodeTrailer(fields, TrailerForm::Short, "ABCDEFGH");
    ASSERT_EQ(s.size(), kShortTrailerSize);
    EXPECT_EQ(s[0], 0x3C ^ 'A');  // 316 = 3c 01
    EXPECT_EQ(s[1], 0x01 ^ 'B');
}

TEST(ScrambleTrailer, IsItsOwnInverseAndEndsWithAPartialKey) {
    Bytes data(11, 0);
    // Eleven zero bytes scramble into the key repeated, the last three taking its first three
    // characters. A second pass restores the zeros.
    ScrambleTrailer(data, "ABCDEFGH");
    EXPECT_EQ(std::string(data.begin(), data.end()), "ABCDEFGHABC");
    ScrambleTrailer(data, "ABCDEFGH");
    EXPECT_EQ(data, Bytes(11, 0));
}

TEST_F(UpdateFileOnDisk, WrittenFileReadsLikeTheBytes) {
    const UpdateFileContents c = SampleContents();
    ASSERT_TRUE(WriteUpdateFile(path.string(), c));

    UpdateFileReader file(path.string());
    ASSERT_TRUE(file.IsOpen());
    // The file on disk has the same size as the in-memory build of the same contents.
    EXPECT_EQ(file.Size(), BuildUpdateFile(c).size());
    UpdateTrailer t;
    ASSERT_EQ(ReadTrailer(file, DeviceWithModel("W73 "), t), kTrailerOk);
    EXPECT_EQ(RegionOf(file, t.modelImage), c.models[0].image);
    EXPECT_EQ(RegionOf(file, t.area3), c.area3);
    EXPECT_EQ(RegionOf(file, t.area0), c.area0);  // backwards after forwards
    EXPECT_EQ(RegionOf(file, t.area3), c.area3);
    EXPECT_TRUE(file.IsOpen());  // the reader leaves it open for the writers
}

TEST_F(UpdateFileOnDisk, WriteFailsWhereNoFileCanBeMade) {
    // path names no existing directory, since SetUp creates nothing. A file below it cannot be
    // made, and WriteUpdateFile must return false.
    EXPECT_FALSE(WriteUpdateFile((path / "below-a-file").string(), SampleContents()));
}

// --- The reader --------------------------------------------------------------------------

TEST_F(UpdateFileOnDisk, FileAndMemoryReadersCheckTheSameBounds) {
    const Bytes bytes = test::Pattern(1000, 3);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), 1000);
    }
    UpdateFileReader fromFile(path.string());
    UpdateFileReader fromMemory(bytes);
    auto borrowing = UpdateFileReader::Borrowing(bytes);
    const std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
    // A range passes only if it lies within the 1000 bytes. Zero length at the end passes, but one
    // past the end does not. Huge offsets or lengths must not wrap into range.
    const struct {
        std::uint64_t offset;
        std::uint64_t length;
        bool ok;
    } cases[] = {
        {0, 1000, true},  {999, 1, true},   {1000, 0, true},   {990, 11, false},
        {1000, 1, false}, {1001, 0, false}, {kHuge, 2, false}, {2, kHuge, false},
    };
    for (UpdateFileReader* reader : {&fromFile, &fromMemory, &borrowing}) {
        ASSERT_TRUE(reader->IsOpen());
        EXPECT_EQ(reader->Size(), 1000u);
        for (const auto& tc : cases) {
            Bytes out;
            EXPECT_EQ(reader->ReadRange(tc.offset, tc.length, out), tc.ok)
                << tc.offset << "+" << tc.length;
            if (tc.ok) {
                const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(tc.offset);
                EXPECT_EQ(out, Bytes(from, from + static_cast<std::ptrdiff_t>(tc.length)));
            }
        }
    }
}

TEST(UpdateFileReader, ClosedOrMissingFileReadsNothing) {
    UpdateFileReader missing("/nonexistent/veltro/file.vup");
    EXPECT_FALSE(missing.IsOpen());
    std::array<std::uint8_t, 1> one{};
    EXPECT_FALSE(missing.ReadAt(0, one));

    UpdateFileReader closed(Bytes(10, 1));
    // After Close, the reader reports size 0 and refuses reads, so ReadTrailer refuses as well.
    closed.Close();
    EXPECT_FALSE(closed.IsOpen());
    EXPECT_EQ(closed.Size(), 0u);
    EXPECT_FALSE(closed.ReadAt(0, one));
    UpdateTrailer t;
    EXPECT_EQ(ReadTrailer(closed, DeviceInfo{}, t), kTrailerRefused);
}

}  // namespace
}  // namespace veltro
