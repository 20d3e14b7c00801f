#pragma once

// The numbers of the window's resources and controls, shared by veltro.rc and the code, so they
// are plain macros that the resource compiler reads too. The controls of the main window keep
// the numbers the window's tests and the Qt window's use.

#define VELTRO_DIALOG_ABOUT 100
#define VELTRO_DIALOG_MAIN 102
#define VELTRO_DIALOG_CONFIG 200

#define VELTRO_ICON_MAIN 128
#define VELTRO_ICON_CLOSE 129
#define VELTRO_ICON_UPDATE 130
#define VELTRO_ICON_OPEN 131
#define VELTRO_ICON_CONFIGURE 142
#define VELTRO_BITMAP_BANNER 144

#define VELTRO_ID_CONFIGURE 1000
#define VELTRO_ID_UPDATE 1002
#define VELTRO_ID_OPEN 1006
#define VELTRO_ID_PROGRESS 1007
#define VELTRO_ID_CLOSE 1008
#define VELTRO_ID_GROUP_PROGRESS 1011
#define VELTRO_ID_GROUP_FILE 1012
#define VELTRO_ID_BANNER 1031
#define VELTRO_ID_STATUS_LINE 1032

#define VELTRO_ID_ABOUT_LINE 1040

#define VELTRO_ID_TIME_ZONE_EDIT 1025
#define VELTRO_ID_TIME_ZONE_LABEL 1026
#define VELTRO_ID_DAY_START_LABEL 1027
#define VELTRO_ID_DAY_START_EDIT 1028
#define VELTRO_ID_DAY_END_LABEL 1029
#define VELTRO_ID_DAY_END_EDIT 1030
#define VELTRO_ID_TWELVE_HOUR 1033
#define VELTRO_ID_FREQUENCY 1034

// Commands of the main window's system menu (the low four bits are the system's): the about box,
// then the entries added below the window's own (the demo's plug and unplug), one step apart.
#define VELTRO_COMMAND_ABOUT 0x10
#define VELTRO_COMMAND_FIRST_ENTRY 0x100
#define VELTRO_COMMAND_ENTRY_STEP 0x10

// The class the main dialog is registered under, by which a second start finds the first.
#define VELTRO_MAIN_CLASS "UPDATE_FLASH_CLASS"
// The progress bar that draws its text on itself.
#define VELTRO_PROGRESS_CLASS "VeltroTextProgress"
