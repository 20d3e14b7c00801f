#pragma once

namespace veltro {

// The parts of the device record that identification may fail to read; it goes on without them
// and keeps a stand-in value in their field.
enum class RecordPart { FirmwareVersion, Capacity, DataStamp };

// How a user is told of the part.
constexpr const char* RecordPartText(RecordPart part) {
    switch (part) {
        case RecordPart::FirmwareVersion:
            return "firmware version";
        case RecordPart::Capacity:
            return "capacity";
        case RecordPart::DataStamp:
            break;
    }
    return "data stamp";
}

// The record's field that holds the stand-in.
constexpr const char* RecordPartField(RecordPart part) {
    switch (part) {
        case RecordPart::FirmwareVersion:
            return "firmwareVersion";
        case RecordPart::Capacity:
            return "capacity";
        case RecordPart::DataStamp:
            break;
    }
    return "dataVersion";
}

}  // namespace veltro
