/*
 * Runs the config command. show prints the device's settings dialog as aligned text or one JSON
 * line; set fills the same dialog from KEY=VALUE assignments and lets the controller's Configure
 * write the record. CheckConfig validates the words before the device is opened, which is why
 * Apply and ParseSwitch can ignore malformed input. RunConfig starts a session without network,
 * identifies the device and then dispatches to show or set.
 */
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/commands.h"
#include "cli/controller_session.h"
#include "cli/printable_text.h"
#include "identity/band_names.h"
#include "identity/config_form.h"
#include "identity/configure_rules.h"
#include "identity/device_identity.h"
#include "identity/settings_record.h"

namespace veltro::cli {

namespace {

// A name that some device's dialog offers: the fixed ones, or any layout's band names.
bool IsSettingKey(const std::string& key) {
    for (const char* fixed : {"timezone", "daystart", "dayend", "12h", "frequency"}) {
        if (key == fixed) return true;
    }
    // A band name is accepted here if any layout has it; whether this device offers it is found
    // out later, in Apply.
    return IsBandNameOfAnyLayout(key);
}

// A number field as a number when it holds one; what the dialog holds otherwise.
nlohmann::ordered_json NumberJson(const std::string& text) {
    unsigned long value = 0;
    // "-5" becomes -5; "-" alone fails because ParseNumber refuses the empty rest, and is returned
    // as text.
    if (!text.empty() && text[0] == '-' && ParseNumber(text.substr(1), &value)) {
        return -static_cast<long long>(value);
    }
    if (ParseNumber(text, &value)) return value;
    // Empty or non-numeric text stays a JSON string.
    return text;
}

nlohmann::ordered_json FormJson(ConfigForm& form) {
    nlohmann::ordered_json j;
    j["caption"] = form.Caption();
    j["layout"] = form.PerBandLayout() ? "per-band" : "five-group";
    nlohmann::ordered_json bands = nlohmann::ordered_json::array();
    for (const auto& box : form.Boxes()) {
        bands.push_back({{"key", box.key}, {"label", box.label}, {"on", box.checked}});
    }
    j["bands"] = bands;
    const auto number = [](const ConfigForm::NumberField& f) {
        // Hidden fields become null, so every key is present in the JSON whatever the device
        // offers.
        return f.visible ? NumberJson(f.text) : nlohmann::ordered_json(nullptr);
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
    // Every line is KEY VALUE (TEXT): what config set takes, then what the dialog shows.
    for (const auto& box : form.Boxes()) {
        std::printf("  %-10s %-3s  (%s)\n", box.key.c_str(), box.checked ? "on" : "off",
                    box.label.c_str());
    }
    const auto number = [](const char* key, const ConfigForm::NumberField& f) {
        // Unlike the JSON, hidden fields are left out of the text entirely.
        if (f.visible) std::printf("  %-10s %-3s  (%s)\n", key, f.text.c_str(), f.label.c_str());
    };
    number("timezone", form.TimeZone());
    number("daystart", form.DayStart());
    number("dayend", form.DayEnd());
    const auto option = [](const char* key, const ConfigForm::OptionBox& o) {
        if (o.visible)
            std::printf("  %-10s %-3s  (%s)\n", key, o.checked ? "on" : "off", o.text.c_str());
    };
    option("12h", form.TwelveHour());
    option("frequency", form.Frequency());
}

bool ParseSwitch(const std::string& value, bool* on) {
    // The comma expression stores the switch and then returns true; any other word leaves *on
    // untouched.
    if (value == "on" || value == "1" || value == "yes") return *on = true, true;
    if (value == "off" || value == "0" || value == "no") return *on = false, true;
    return false;
}

// Applies one KEY=VALUE to the dialog as a user would; the reason when it cannot.
std::string Apply(ConfigForm& form, const std::string& assignment) {
    const auto eq = assignment.find('=');  // checked before the device was opened
    const std::string key = assignment.substr(0, eq), value = assignment.substr(eq + 1);
    ConfigForm::NumberField* number = key == "timezone"   ? &form.TimeZone()
                                      : key == "daystart" ? &form.DayStart()
                                      : key == "dayend"   ? &form.DayEnd()
                                                          : nullptr;
    if (number) {
        if (!number->visible) return key + " is not offered by this device and cannot be set";
        // The text is put in as given; whether it is a valid number is judged by form.Accept.
        number->text = value;
        return {};
    }
    bool on = false;
    ParseSwitch(value, &on);  // checked before the device was opened
    ConfigForm::OptionBox* option = key == "12h"         ? &form.TwelveHour()
                                    : key == "frequency" ? &form.Frequency()
                                                         : nullptr;
    if (option) {
        if (!option->visible) return key + " is not offered by this device and cannot be set";
        option->checked = on;
        return {};
    }
    // Any other key is a band name; FindBox gives null when this device's layout has no such band.
    if (ConfigForm::BandBox* box = form.FindBox(key)) {
        box->checked = on;
        return {};
    }
    return key + " is not a band of this device (see config show)";
}

// Showing is reading: the dialog's refusals hold, but its question before a change does not.
int RunConfigShow(CliContext& context, ControllerSession& session) {
    const DeviceInfo& device = session.Core().Device();
    // The dialog's refusals apply to showing too, so a device that cannot be configured cannot be
    // shown either.
    const std::string refusal = ConfigureRefusal(session.Core().IsConnected(), device);
    if (!refusal.empty())
        return Fail(context, refusal, kExitFailed, "the device's settings record");
    // The form gets a copy of the settings block, leaving device.settingsBlock as it was.
    Block record = device.settingsBlock;
    ConfigForm form(ConfigInputsFor(device, &record));
    if (context.options.json) {
        std::printf("%s\n", JsonLine(FormJson(form)).c_str());
    } else {
        PrintForm(form);
    }
    return kExitDone;
}

int RunConfigSet(CliContext& context, ControllerSession& session,
                 const std::vector<std::string>& assignments) {
    std::string problem;
    // The view's dialog hook answers for the user: assignments are applied in order, the first
    // problem stops it and returns false, and otherwise form.Accept decides.
    session.View().configDialog = [&](ConfigForm& form) {
        for (const auto& assignment : assignments) {
            problem = Apply(form, assignment);
            if (!problem.empty()) return false;
        }
        problem = form.Accept();
        return problem.empty();
    };
    session.Core().Configure();
    session.WaitFor(Operation::Configure);
    // A problem from the hook is reported before any outcome the controller recorded.
    if (!problem.empty()) return Fail(context, problem);
    const auto outcome = session.Core().LastOutcome(Operation::Configure);
    // No recorded outcome for Configure ends as "not configured".
    return outcome ? ExitWith(context, *outcome) : Fail(context, "not configured");
}

}  // namespace

std::string CheckConfig(const Arguments& args) {
    if (args.size() == 1 && args[0] == "show") return {};
    if (args.size() < 2 || args[0] != "set") return "config takes show, or set KEY=VALUE...";
    for (auto it = args.begin() + 1; it != args.end(); ++it) {
        const auto eq = it->find('=');
        // An empty key such as "=on" is refused along with a missing "=".
        if (eq == std::string::npos || eq == 0) return "config set: expected KEY=VALUE, got " + *it;
        const std::string key = it->substr(0, eq);
        if (!IsSettingKey(key)) return "config set: unknown setting " + key;
        bool on = false;
        const bool number = key == "timezone" || key == "daystart" || key == "dayend";
        // Number values are not checked here; only switches must read on/off, 1/0 or yes/no.
        if (!number && !ParseSwitch(it->substr(eq + 1), &on)) {
            return "config set: " + key + " takes on or off";
        }
    }
    return {};
}

int RunConfig(CliContext& context) {
    const auto& args = context.options.args;
    ControllerSession session(context, ControllerSession::Network::Off);
    if (!session.StartAndIdentify()) return kExitFailed;
    // Anything other than show is handled as set, with the words after the first as assignments.
    if (args[0] == "show") return RunConfigShow(context, session);
    return RunConfigSet(context, session, std::vector<std::string>(args.begin() + 1, args.end()));
}

}  // namespace veltro::cli
