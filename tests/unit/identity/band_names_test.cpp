/*
 * Pins which names IsBandNameOfAnyLayout accepts. These are every key, bare label and ranged label
 * that any layout's boxes can carry, plus the numbered forms. Near misses of each kind are
 * refused.
 */
#include "identity/band_names.h"

#include <gtest/gtest.h>

namespace veltro {
namespace {

// The command line judges a band's name before any device is opened, so every name any layout
// shows must pass, and anything else must not.
TEST(BandNames, EveryLayoutsNamesPassAndNothingElse) {
    // Keys are lower-case ASCII, numbered with no leading zero. Labels add the 频段 suffix, written
    // in upper case or mixed case. A label may then carry a range in parentheses, with each edge
    // written to three decimals.
    for (const char* name : {"x",
                             "ku",
                             "k",
                             "ka",
                             "laser",
                             "k4",
                             "ka5",
                             "x2",
                             "laser2",
                             "ka12",
                             "X频段",
                             "KU频段",
                             "K频段",
                             "KA频段",
                             "雷射频段",
                             "K1频段",
                             "KA5频段",
                             "Ku频段",
                             "Ka频段",
                             "Ka9频段",
                             "雷射2频段",
                             "X频段(10.480~10.720)",
                             "Ka3频段(34.600~35.450)",
                             "雷射1频段(1.001~1.001)"}) {
        EXPECT_TRUE(IsBandNameOfAnyLayout(name)) << name;
    }
    // Refused forms include: a bare upper-case key without the suffix, and the number 0 or a
    // leading zero. Also refused are surrounding spaces, two keys run together, and the suffix
    // alone or followed by text. A range is refused if an edge lacks three decimals or the
    // parenthesis is unclosed. So is a range on a key, or one with no name before it.
    for (const char* name : {"",
                             "X",
                             "KA",
                             "Ka",
                             "bogus",
                             "ka0",
                             "k01",
                             "kax",
                             "laser-1",
                             " x",
                             "x ",
                             "xku",
                             "KA0频段",
                             "KA频段x",
                             "频段",
                             "KA",
                             "timezone",
                             "X频段(10.48~10.720)",
                             "X频段(10.480~10.720",
                             "X频段()",
                             "X频段(~)",
                             "x(10.480~10.720)",
                             "(10.480~10.720)"}) {
        EXPECT_FALSE(IsBandNameOfAnyLayout(name)) << name;
    }
}

}  // namespace
}  // namespace veltro
