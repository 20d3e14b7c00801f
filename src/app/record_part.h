#pragma once

#include <array>
#include <cstddef>

namespace veltro {

// The parts of the device record that identification may fail to read; it goes on without them
// and keeps a stand-in value in their field.
enum class RecordPart { FirmwareVersion, Capacity, DataStamp };

struct RecordPartNames {
    const char* text;   // how a user is told of the part
    const char* field;  // the record's field that holds the stand-in
};

inline constexpr std::array<RecordPartNames, 3> kRecordPartNames{{
    {"firmware version", "firmwareVersion"},
    {"capacity", "capacity"},
    {"data stamp", "dataVersion"},
}};

constexpr const char* RecordPartText(RecordPart part) {
    return kRecordPartNames[static_cast<std::size_t>(part)].text;
}

constexpr const char* RecordPartField(RecordPart part) {
    return kRecordPartNames[static_cast<std::size_t>(part)].field;
}

}  // namespace veltro
