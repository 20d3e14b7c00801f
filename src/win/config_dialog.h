#pragma once

#include <windows.h>

#include "identity/config_form.h"

namespace veltro::win {

// The configuration dialog over one ConfigForm, modal over owner: the band check boxes made from
// the form in its one or two columns, the three numbers and the option boxes in the template's
// controls. Where a long record has more bands than the columns have room for, the controls
// below them move down and the dialog grows. OK hands the controls back to the form and lets it
// check and write; a refusal is shown and the dialog stays open. True when it ended with OK.
bool RunConfigDialog(HWND owner, ConfigForm& form);

}  // namespace veltro::win
