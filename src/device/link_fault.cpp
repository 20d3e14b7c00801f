/*
 * Turns link faults into one-line English text for the front ends. CommandName names the command
 * code, DescribeHidIoError names the report-level cause, and DescribeLinkFault combines them
 * according to the fault kind. The I/O cause is appended only for the kinds that record one.
 */
#include "device/link_fault.h"

#include <cstdio>

#include "device/device_link.h"

namespace veltro {

std::string CommandName(std::uint8_t code) {
    switch (code) {
        case CMD_ERASE:
            return "CMD_ERASE";
        case CMD_READ:
            return "CMD_READ";
        case CMD_WRITE:
            return "CMD_WRITE";
        case CMD_FINISH:
            return "CMD_FINISH";
        case CMD_GET_VERSION:
            return "CMD_GET_VERSION";
        case CMD_DETACH:
            return "CMD_DETACH";
        case CMD_GET_CAPACITY:
            return "CMD_GET_CAPACITY";
        default: {
            char name[16];
            // Unknown codes become two upper-case hex digits; "command 0x" plus two digits and the
            // terminator fit in 16 bytes.
            std::snprintf(name, sizeof name, "command 0x%02X", code);
            return name;
        }
    }
}

std::string DescribeHidIoError(const HidIoError& error) {
    std::string cause;
    switch (error.kind) {
        case HidIoErrorKind::None:
            // An empty result is what lets IoCause add nothing for a fault without a report error.
            return {};
        case HidIoErrorKind::Timeout:
            cause = "timed out";
            break;
        case HidIoErrorKind::Disconnected:
            cause = "device disconnected";
            break;
        case HidIoErrorKind::ShortReport:
            cause = "incomplete report";
            break;
        case HidIoErrorKind::IoError:
            cause = "I/O error";
            break;
        case HidIoErrorKind::Cancelled:
            cause = "cancelled";
            break;
    }
    // The backend's own text follows in parentheses; without it, only the cause is given.
    return error.text.empty() ? cause : cause + " (" + error.text + ")";
}

namespace {

// ": device disconnected (...)" after a fault whose report call says why, else nothing.
std::string IoCause(const LinkFault& fault) {
    const std::string cause = DescribeHidIoError(fault.io);
    // No ": " on an empty cause, so the sentence ends at the command name.
    return cause.empty() ? cause : ": " + cause;
}

}  // namespace

std::string DescribeLinkFault(const LinkFault& fault) {
    // Computed before the switch, even for None, where it goes unused.
    const std::string command = CommandName(fault.command);
    switch (fault.kind) {
        case LinkFaultKind::None:
            return {};
        case LinkFaultKind::NotSent:
            return command + " could not be sent" + IoCause(fault);
        case LinkFaultKind::NoReply:
            // A timeout and an unrecorded cause both read as the wait bound running out; any other
            // kind is named, for example "no reply to CMD_READ: device disconnected".
            if (fault.io.kind == HidIoErrorKind::Timeout || fault.io.kind == HidIoErrorKind::None) {
                return "no reply to " + command + " within the wait bound";
            }
            return "no reply to " + command + IoCause(fault);
        case LinkFaultKind::BadReply:
            return "malformed reply to " + command;
        case LinkFaultKind::Refused:
            // The status is printed in decimal.
            return "device status " + std::to_string(fault.status) + " to " + command;
        case LinkFaultKind::ShortTransfer:
            return "data of " + command + " broken off after " + std::to_string(fault.bytesDone) +
                   " bytes" + IoCause(fault);
        case LinkFaultKind::Cancelled:
            return command + " cancelled after " + std::to_string(fault.bytesDone) + " bytes";
    }
    // Reached only for a kind value outside the listed enumerators, since every case returns.
    return {};
}

}  // namespace veltro
