#pragma once

// The configuration dialog's logic, without any widget: what the dialog shows for a radar
// settings record, and how the user's answers are checked and written back. The Qt dialog and
// the command line's `config show/set` are thin views over it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "build_settings.h"
#include "identity/brands.h"
#include "identity/device_info.h"
#include "identity/settings_record.h"

namespace veltro {

struct ConfigInputs {
    std::string captionPrefix;  // "配置"
    std::uint32_t firmwareVersion = 0;
    std::int32_t settingsLayout = 0;    // 1, 2 or 3; the caller refuses records without a layout
    const Block* brandBlock = nullptr;  // the device's brand block (GBK); null reads as no brand
    // infoBlock + 4 when the info block is valid, else null: its bytes 4-7 hold the model key
    // and 8-11 the program version.
    const std::uint8_t* versionRecord = nullptr;
    Block* record = nullptr;  // the working copy; must not be null
    std::span<const std::uint8_t> buildBrand = settings::kBuildBrand;
};

// The inputs of the dialog for an identified device, working on record (a copy of its settings
// record). The device and the record must outlive the form.
ConfigInputs ConfigInputsFor(const DeviceInfo& device, Block* record);

// One form per opening of the dialog: the constructor lays out everything from the record as it
// is now, and only Accept() writes to it. Cancel is simply dropping the form.
class ConfigForm {
  public:
    static constexpr int kFirstBandId = 100;

    // The view changes `checked` of boxes and `text` of number fields; the rest is the form's.
    struct BandBox {
        int id;                 // 100 + index
        std::string key;        // ASCII, from the box's place in the record: "x", "ka3", "laser"
        std::string bareLabel;  // the label without its range: "KA3频段"
        std::string label;      // as shown
        bool checked;
        int column;  // 0 first column, 1 second
        int row;     // position within its column

        // A user may name a box by its key, its label without the range, or its whole label.
        bool IsCalled(std::string_view name) const {
            return name == key || name == bareLabel || name == label;
        }
    };
    struct NumberField {
        bool visible = false;  // hides the label and the edit together
        std::string label;
        std::string text;
    };
    struct OptionBox {
        bool visible = false;
        std::string text;
        bool checked = false;
    };

    explicit ConfigForm(const ConfigInputs& in);

    const std::string& Caption() const { return caption; }  // UTF-8
    bool PerBandLayout() const { return perBand; }

    std::vector<BandBox>& Boxes() { return boxes; }
    const std::vector<BandBox>& Boxes() const { return boxes; }
    // The box a user named (see BandBox::IsCalled); null when this form has none so called.
    BandBox* FindBox(std::string_view name);
    NumberField& TimeZone() { return timeZone; }
    const NumberField& TimeZone() const { return timeZone; }
    NumberField& DayStart() { return dayStart; }
    const NumberField& DayStart() const { return dayStart; }
    NumberField& DayEnd() { return dayEnd; }
    const NumberField& DayEnd() const { return dayEnd; }
    OptionBox& TwelveHour() { return twelveHour; }  // never visible
    const OptionBox& TwelveHour() const { return twelveHour; }
    OptionBox& Frequency() { return frequency; }
    const OptionBox& Frequency() const { return frequency; }

    // The OK button. Checks the visible numbers (all must be integers, then each in its range,
    // in the dialog's order); on the first problem returns its message and writes nothing.
    // Otherwise writes bands, flags and the visible numbers into the record and returns "".
    std::string Accept();

  private:
    SettingsView View() const { return SettingsView(*in.record, in.settingsLayout); }
    bool BuildBrandIs(brand::Bytes named) const;
    void BuildCaption(const std::string& modelKey, std::uint32_t programVersion);
    void BuildPerBandBoxes();
    void BuildFiveGroupBoxes();
    void BuildFrequencyBox();
    void BuildNumberFields();
    void WriteBands();
    void WriteFlags();

    ConfigInputs in;
    std::string caption;
    bool perBand = false;
    std::vector<BandBox> boxes;
    NumberField timeZone;
    NumberField dayStart;
    NumberField dayEnd;
    OptionBox twelveHour;
    OptionBox frequency;
};

}  // namespace veltro
