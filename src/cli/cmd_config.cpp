#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/commands.h"
#include "cli/controller_session.h"
#include "cli/printable_text.h"
#include "identity/config_form.h"
#include "identity/device_identity.h"
#include "texts/texts.h"

namespace veltro::cli {

namespace {

// A band box is named by its label without the range text.
std::string BandKey(const std::string& label) {
    return label.substr(0, label.find('('));
}

nlohmann::ordered_json FormJson(ConfigForm& form) {
    nlohmann::ordered_json j;
    j["caption"] = form.Caption();
    j["layout"] = form.PerBandLayout() ? "per-band" : "five-group";
    nlohmann::ordered_json bands = nlohmann::ordered_json::array();
    for (const auto& box : form.Boxes()) {
        bands.push_back({{"key", BandKey(box.label)}, {"label", box.label}, {"on", box.checked}});
    }
    j["bands"] = bands;
    const auto number = [](const ConfigForm::NumberField& f) {
        return f.visible ? nlohmann::ordered_json(f.text) : nlohmann::ordered_json(nullptr);
    };
    const auto option = [](const ConfigForm::OptionBox& o) {
        return o.visible ? nlohmann::ordered_json(o.checked) : nlohmann::ordered_json(nullptr);
    };
    j["timezone"] = number(form.TimeZone());
    j["daystart"] = number(form.DayStart());
    j["dayend"] = number(form.DayEnd());
    j["12h"] = option(form.TwelveHour());
    j["frequency"] = option(form.Frequency());
    return j;
}

void PrintForm(ConfigForm& form) {
    std::printf("%s\n", form.Caption().c_str());
    for (const auto& box : form.Boxes()) {
        std::printf("  %-28s %s\n", box.label.c_str(), box.checked ? "on" : "off");
    }
    const auto number = [](const char* key, const ConfigForm::NumberField& f) {
        if (f.visible) std::printf("  %-28s %s  (%s)\n", key, f.text.c_str(), f.label.c_str());
    };
    number("timezone", form.TimeZone());
    number("daystart", form.DayStart());
    number("dayend", form.DayEnd());
    const auto option = [](const char* key, const ConfigForm::OptionBox& o) {
        if (o.visible)
            std::printf("  %-28s %s  (%s)\n", key, o.checked ? "on" : "off", o.text.c_str());
    };
    option("12h", form.TwelveHour());
    option("frequency", form.Frequency());
}

bool ParseSwitch(const std::string& value, bool* on) {
    if (value == "on" || value == "1" || value == "yes") return *on = true, true;
    if (value == "off" || value == "0" || value == "no") return *on = false, true;
    return false;
}

// Applies one KEY=VALUE to the dialog as a user would; the reason when it cannot.
std::string Apply(ConfigForm& form, const std::string& assignment) {
    const auto eq = assignment.find('=');
    if (eq == std::string::npos) return "expected KEY=VALUE, got " + assignment;
    const std::string key = assignment.substr(0, eq), value = assignment.substr(eq + 1);
    ConfigForm::NumberField* number = key == "timezone"   ? &form.TimeZone()
                                      : key == "daystart" ? &form.DayStart()
                                      : key == "dayend"   ? &form.DayEnd()
                                                          : nullptr;
    if (number) {
        if (!number->visible) return key + " is not offered by this device and cannot be set";
        number->text = value;
        return {};
    }
    bool on = false;
    if (!ParseSwitch(value, &on)) return key + ": the value must be on or off";
    ConfigForm::OptionBox* option = key == "12h"         ? &form.TwelveHour()
                                    : key == "frequency" ? &form.Frequency()
                                                         : nullptr;
    if (option) {
        if (!option->visible) return key + " is not offered by this device and cannot be set";
        option->checked = on;
        return {};
    }
    for (auto& box : form.Boxes()) {
        if (BandKey(box.label) == key) {
            box.checked = on;
            return {};
        }
    }
    return "unknown setting " + key + " (see config show)";
}

int RunConfigShow(CliContext& context, ControllerSession& session) {
    bool shown = false;
    session.View().configDialog = [&](ConfigForm& form) {
        shown = true;
        if (context.options.json) {
            std::printf("%s\n", JsonLine(FormJson(form)).c_str());
        } else {
            PrintForm(form);
        }
        return false;  // showing never writes
    };
    session.Dialog().Configure();
    // The dialog was shown and cancelled, which is how showing ends; anything else is a
    // refusal (no usable record, a newer record) or a declined question.
    const auto outcome = session.Dialog().LastOutcome(Operation::Configure);
    if (!outcome) return Fail(context, "not shown");
    if (outcome->kind == OutcomeKind::Declined) return shown ? kExitDone : kExitDeclined;
    return ExitWith(context, *outcome);
}

int RunConfigSet(CliContext& context, ControllerSession& session,
                 const std::vector<std::string>& assignments) {
    std::string problem;
    session.View().configDialog = [&](ConfigForm& form) {
        for (const auto& assignment : assignments) {
            problem = Apply(form, assignment);
            if (!problem.empty()) return false;
        }
        problem = form.Accept();
        return problem.empty();
    };
    session.Dialog().Configure();
    if (!problem.empty()) return Fail(context, problem);
    const auto outcome = session.Dialog().LastOutcome(Operation::Configure);
    return outcome ? ExitWith(context, *outcome) : Fail(context, "not configured");
}

}  // namespace

int RunConfig(CliContext& context) {
    auto args = context.options.args;
    if (args.empty() || (args[0] != "show" && args[0] != "set") ||
        (args[0] == "show" && args.size() != 1) || (args[0] == "set" && args.size() < 2)) {
        return Fail(context, "usage: config show | config set KEY=VALUE...", kExitUsage);
    }
    ControllerSession session(context);
    if (!session.StartAndIdentify()) return kExitFailed;
    if (args[0] == "show") return RunConfigShow(context, session);
    return RunConfigSet(context, session, std::vector<std::string>(args.begin() + 1, args.end()));
}

}  // namespace veltro::cli
