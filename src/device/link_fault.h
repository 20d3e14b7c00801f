#pragma once

#include <cstdint>
#include <string>

#include "device/hid_backend.h"

namespace veltro {

// Why the last command on the device link did not end well. The front ends show the window's
// own texts; this is the cause they add for whoever needs to know more.
enum class LinkFaultKind {
    None,
    NotSent,        // the command's report could not be written
    NoReply,        // no reply came within the wait bound
    BadReply,       // a reply came, but its length, magic or checksum was wrong
    Refused,        // the device replied with a non-zero status
    ShortTransfer,  // a data report went unaccepted or came back empty
    Cancelled,      // the operation was cancelled during the data reports
};

struct LinkFault {
    LinkFaultKind kind = LinkFaultKind::None;
    std::uint8_t command = 0;     // the command code the fault belongs to
    std::uint32_t status = 0;     // the device's status, for Refused
    std::uint64_t bytesDone = 0;  // data bytes moved before a ShortTransfer or Cancelled
    HidIoError io;                // the report call that failed, for NotSent, NoReply, ShortTransfer

    // After these the device may still be inside a data phase or about to answer late, so the
    // link is not at a frame boundary.
    bool LeavesLinkMidTransfer() const {
        return kind == LinkFaultKind::NoReply || kind == LinkFaultKind::ShortTransfer ||
               kind == LinkFaultKind::Cancelled;
    }
};

// "device status 5 to CMD_WRITE", "no reply to CMD_ERASE within the wait bound",
// "CMD_WRITE could not be sent: device disconnected (No such device)", ...
std::string DescribeLinkFault(const LinkFault& fault);
// "device disconnected (No such device)", "timed out", ...; empty for kind None.
std::string DescribeHidIoError(const HidIoError& error);
// "CMD_WRITE" for the known codes, "command 0x12" for others.
std::string CommandName(std::uint8_t code);

}  // namespace veltro
