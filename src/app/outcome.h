#pragma once

#include <string>
#include <utility>

namespace veltro {

// How one operation of the window ended. The window shows text exactly; the command line maps
// kind to its exit status and adds detail, which keeps the cause that the text does not tell.
enum class OutcomeKind {
    Done,
    Declined,   // the user answered No; nothing was changed
    Refused,    // the operation did not start: a wrong file, a device that cannot take it
    Failed,     // it started and went wrong
    Cancelled,  // the window closed under it
};

struct Outcome {
    OutcomeKind kind = OutcomeKind::Done;
    std::string text;    // the window's own text; empty where the window shows none
    std::string detail;  // e.g. "write area2: device status 5 to CMD_WRITE"

    static Outcome Done(std::string text = {}) { return {OutcomeKind::Done, std::move(text), {}}; }
    static Outcome Declined() { return {OutcomeKind::Declined, {}, {}}; }
    static Outcome Refused(std::string text, std::string detail = {}) {
        return {OutcomeKind::Refused, std::move(text), std::move(detail)};
    }
    static Outcome Failed(std::string text, std::string detail = {}) {
        return {OutcomeKind::Failed, std::move(text), std::move(detail)};
    }
    static Outcome Cancelled(std::string text = {}) {
        return {OutcomeKind::Cancelled, std::move(text), "cancelled: the window closed"};
    }
    bool Succeeded() const { return kind == OutcomeKind::Done; }
};

// The operations whose outcomes the window keeps.
enum class Operation { Identify, Update, VersionCheck, Configure };

}  // namespace veltro
