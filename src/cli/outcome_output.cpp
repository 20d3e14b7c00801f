/*
 * Prints failures and final outcomes in two forms: with --json, one JSON line on stdout;
 * otherwise, text on stderr made printable. Fail and FailWith both end in PrintFailure. ExitWith
 * maps an outcome kind to the command's exit status and prints what that kind needs.
 */
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/printable_text.h"

namespace veltro::cli {

int PrintFailure(bool json, const std::string& message, int status, const std::string& detail) {
    if (json) {
        std::printf(
            "%s\n",
            JsonLine(nlohmann::ordered_json{{"error", message}, {"detail", detail}}).c_str());
    } else if (detail.empty()) {
        // The message alone, with its line feeds kept.
        std::fprintf(stderr, "%s\n", PrintableText(message, true).c_str());
    } else {
        // Only the message keeps its line feeds. With message "no device" and detail "busy", the
        // line reads "no device (busy)".
        std::fprintf(stderr, "%s (%s)\n", PrintableText(message, true).c_str(),
                     PrintableText(detail).c_str());
    }
    return status;
}

int Fail(const CliContext& context, const std::string& message, int status,
         const std::string& detail) {
    return PrintFailure(context.options.json, message, status, detail);
}

bool HasService(const CliContext& context, platform::SystemService service) {
    const std::string missing = platform::MissingService(service);
    // The missing service is reported here, so a caller only needs the false result.
    if (!missing.empty()) Fail(context, missing);
    return missing.empty();
}

int FailWith(const CliContext& context, const Outcome& outcome) {
    // An outcome without text still prints "failed", and the status is always kExitFailed.
    return Fail(context, outcome.text.empty() ? std::string("failed") : outcome.text, kExitFailed,
                outcome.detail);
}

int ExitWith(const CliContext& context, const Outcome& outcome) {
    switch (outcome.kind) {
        case OutcomeKind::Done:
            // A done operation may still have left something behind, such as an unpack folder.
            if (context.options.json) {
                nlohmann::json line{{"result", outcome.text}};
                if (!outcome.detail.empty()) line["warning"] = outcome.detail;
                std::printf("%s\n", JsonLine(line).c_str());
            } else if (!outcome.detail.empty()) {
                std::fprintf(stderr, "veltro-cli: warning: %s\n",
                             PrintableText(outcome.detail).c_str());
            }
            return kExitDone;
        case OutcomeKind::Declined:
            if (context.options.json) {
                // Plain-text output prints nothing for a decline; only the status tells.
                std::printf("%s\n", JsonLine(nlohmann::json{{"result", "declined"}}).c_str());
            }
            return kExitDeclined;
        case OutcomeKind::Cancelled:
            return kExitCancelled;  // said once the command has ended
        // Every other kind is printed as a failure and exits with kExitFailed.
        default:
            return FailWith(context, outcome);
    }
}

}  // namespace veltro::cli
