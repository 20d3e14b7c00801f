// Writes a seed corpus for fuzz_read_trailer: small update files in every trailer and model-table
// form, made with the update-file writer. Usage: make_read_trailer_seeds DIR

#include <cstdio>
#include <string>
#include <vector>

#include "update/update_file.h"
#include "update/update_file_writer.h"

namespace {

using namespace veltro;

// Fills length bytes with seed + 13 * i, truncated to 8 bits, so seed 1 gives 1, 14, 27, … and
// wraps to 5 at i = 20; each area gets its own seed, so areas of equal length still differ.
std::vector<std::uint8_t> Bytes(std::size_t length, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 13);
    return bytes;
}

// A contents with every area and three model entries filled in; each seed starts from it and
// changes only its forms or one field.
UpdateFileContents Base() {
    UpdateFileContents c;
    c.brand = {0xc7, 0xe0, 0xba, 0xcc, 0x2f, 0xb7, 0xc9, 0xb7, 0xc9, 0xd3, 0xa5};  // 青禾/飞飞鹰
    c.area0 = Bytes(40, 1);
    c.area1 = Bytes(24, 2);
    c.area2 = Bytes(8, 3);
    c.area3 = Bytes(32, 4);
    c.area4 = Bytes(4, 5);
    // Three model entries, so the table has more than one row; the third one's last field is 0.
    c.models = {{ModelKeyOf("W73 "), Bytes(48, 6), 0x3000},
                {ModelKeyOf("PZKE"), Bytes(16, 7), 0x1000},
                {ModelKeyOf("KVO "), Bytes(8, 8), 0}};
    return c;
}

struct Seed {
    const char* name;
    UpdateFileContents contents;
};

// Builds the eight seeds. The first four are every pairing of the two trailer forms with the two
// table forms. Then come one model, no models, a default-constructed contents and format version
// 2. Each seed has its own name, so each gets its own file.
std::vector<Seed> Seeds() {
    std::vector<Seed> seeds;
    for (const TrailerForm trailer : {TrailerForm::Current, TrailerForm::Short}) {
        for (const ModelTableForm table : {ModelTableForm::Extended, ModelTableForm::Basic}) {
            UpdateFileContents c = Base();
            c.trailerForm = trailer;
            c.tableForm = table;
            const bool current = trailer == TrailerForm::Current;
            const bool extended = table == ModelTableForm::Extended;
            seeds.push_back({current ? (extended ? "current_extended" : "current_basic")
                                     : (extended ? "short_extended" : "short_basic"),
                             c});
        }
    }
    UpdateFileContents single = Base();
    // resize(1) keeps only the first entry, the "W73 " one.
    single.models.resize(1);
    seeds.push_back({"single_model", single});
    UpdateFileContents none = Base();
    none.models.clear();
    seeds.push_back({"no_model_table", none});
    // Default-constructed, so none of Base's areas or models are set.
    seeds.push_back({"trailer_only", UpdateFileContents{}});
    UpdateFileContents old = Base();
    old.formatVersion = 2;
    seeds.push_back({"format_version_2", old});
    return seeds;
}

}  // namespace

// Returns 2 on a wrong argument count and 1 at the first write that fails; seeds written before
// that failure stay in DIR.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    for (const Seed& seed : Seeds()) {
        // The file is DIR/name.vup; the directory is taken as given.
        const std::string path = std::string(argv[1]) + "/" + seed.name + ".vup";
        if (!WriteUpdateFile(path, seed.contents)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
