/*
 * Builds the command line program's help text from fixed strings. These are a table of commands,
 * each with a name, a synopsis and an indented description ending in an example, plus blocks for
 * the options, the one-program lock and the exit codes. Usage joins them all in a fixed order.
 * CommandUsage picks one command from the table by exact name and prefixes it with the program's
 * usage line.
 */
#include "cli/usage.h"

#include <array>

namespace veltro::cli {

namespace {

// One command's help. name is what CommandUsage compares against and synopsis is its argument
// line. Each line of text is already indented by two blanks and ends in a newline, so entries
// concatenate with no separators.
struct CommandHelp {
    const char* name;
    const char* synopsis;
    const char* text;
};

// The size in the type is the count Usage and CommandUsage walk, so adding a command means raising
// it along with the new entry. The order here is the order Usage lists the commands in.
constexpr std::array<CommandHelp, 9> kCommands{{
    {"probe", "probe",
     "  Open the device; print its firmware version and capacity.\n"
     "  example: veltro-cli probe\n"},
    {"dump", "dump --selector 0|1 --block B [--count N]",
     "  Read N blocks (default 1, at most 65536) from block B of memory 0 or 1 and print them in\n"
     "  hex. Numbers are decimal or 0x-prefixed.\n"
     "  example: veltro-cli dump --selector 1 --block 0x10 --count 2\n"},
    {"info", "info",
     "  Identify the device as the window does; print the caption and the device record. Exits 1\n"
     "  when a value could not be read (with --json: \"unread\", \"error\", \"detail\").\n"
     "  A device whose last update began and did not finish says so (\"updateInterrupted\").\n"
     "  example: veltro-cli --json info\n"},
    {"config", "config show | config set KEY=VALUE...",
     "  show: the radar settings as the configuration dialog shows them, each line a KEY, its\n"
     "  value and the dialog's text; never writes or asks.\n"
     "  set: change them with the dialog's rules and messages, then write them. KEY is a band\n"
     "  (its key as config show lists it: x, ku, k, ka, laser for band groups, k1..k4, ka1..ka5\n"
     "  for numbered bands; or its label, with or without the range), timezone, daystart,\n"
     "  dayend or frequency; VALUE is on/off (also 1/0, yes/no) for switches and a number for\n"
     "  the rest. A device that never saw its radar asks first (see --yes/--no).\n"
     "  example: veltro-cli config set x=off ka2=on timezone=8\n"},
    {"update", "update FILE | update --online",
     "  FILE: write a local update file, as the update button does with a chosen file.\n"
     "  --online: version check, package download, unpacking and writing.\n"
     "  example: veltro-cli update --online --version-host A=127.0.0.1:8080\n"},
    {"check", "check",
     "  Version check only: print the network version and the package URL.\n"
     "  example: veltro-cli check\n"},
    {"eject", "eject",
     "  Eject the device's USB disk (through udisks2).\n"
     "  example: veltro-cli eject\n"},
    {"devices", "devices",
     "  List the connected devices, one line each: the node to give --device, the USB IDs, the\n"
     "  USB interface and whether this user may open it (\"may open\" or \"no access\"). Only\n"
     "  the interface each device is updated through is listed; nothing is opened.\n"
     "  example: veltro-cli --json devices\n"},
    {"vup",
     "vup info FILE | vup pack OUT [--area0..4 F] [--model KEY=FILE[:RESERVED]]...\n"
     "                [--brand TEXT] [--basic-table] [--short]",
     "  info: describe an update file. pack: build one from region files (no device needed).\n"
     "  example: veltro-cli vup pack out.vup --area0 a0.bin --model W73=w73.bin\n"},
}};

// Printed as one block; the description column is aligned by blanks inside the strings themselves,
// so a longer option name needs the padding of its line adjusted by hand.
constexpr const char* kOptions =
    "Options (before or after the command):\n"
    "  --device PATH      use the device at this hidraw node (see the devices command); needed\n"
    "                     when several devices are connected\n"
    "  --sim DIR          use the simulated device whose state folder is DIR (made with the\n"
    "                     factory state when missing, saved back at exit)\n"
    "  --record FILE      write every report on the link to FILE (JSON lines)\n"
    "  --replay FILE      play a recorded capture back as the device; the program's reports\n"
    "                     must be the recorded ones (not with --sim or --record)\n"
    "  --version-host ROW=HOST[:PORT]\n"
    "                     use HOST for version server ROW (A to E) in this run; repeatable\n"
    "  --yes, --no        answer every question; without either a terminal is asked and\n"
    "                     anything else counts as no\n"
    "  --json             print exactly one JSON document on stdout (failures as \"error\" and\n"
    "                     \"detail\", what a done operation left behind as \"warning\");\n"
    "                     progress as JSON lines on stderr\n"
    "  -v, --verbose      every report on the link, whole and decoded, and the window's status\n"
    "                     texts, on stderr\n"
    "  -h, --help         this help; help COMMAND or COMMAND --help for one command\n"
    "  --version          the program's version and build brand; with -v also the versions of\n"
    "                     hidapi and libcurl it runs with\n";

constexpr const char* kOneProgram =
    "One program at a time uses a device: the program that opens it locks it (its hidraw node,\n"
    "or the state folder of --sim) until it ends, and another one is refused at once with the\n"
    "name and process ID of the program that has it (exit status 1, nothing written).\n";

constexpr const char* kExitCodes =
    "Exit status:\n"
    "  0  done\n"
    "  1  refused or failed (the reason is printed on stderr, or as \"error\" with --json)\n"
    "  2  wrong usage (found before the device is opened), several devices and no --device\n"
    "  3  the user declined a question\n"
    "  130  cancelled by SIGINT (Ctrl-C); 143 by SIGTERM, 129 by SIGHUP (\"cancelled\" is\n"
    "       printed on stderr, or as \"error\" with --json)\n";

// Puts two blanks before the synopsis to match the indent of the text under it; for probe this
// gives "  probe", a newline, then "  Open the device; ...".
std::string Entry(const CommandHelp& c) {
    return std::string("  ") + c.synopsis + "\n" + c.text;
}

}  // namespace

// Sections go header, options, commands, the lock note, then exit codes. kOptions, kOneProgram and
// kExitCodes end with their own newline, so only the blank separator lines are added here.
std::string Usage() {
    std::string text =
        "Usage: veltro-cli [OPTIONS] COMMAND [ARGS]\n"
        "Update and configure the radar detector over USB, with the desktop window's rules and\n"
        "messages.\n\n";
    text += kOptions;
    text += "\nCommands:\n";
    for (const CommandHelp& c : kCommands) text += Entry(c);
    // The help command is appended by hand after the table, so it appears in the full usage, but
    // CommandUsage finds no entry for it and returns empty.
    text += "  help [COMMAND]\n  Print this help, or one command's.\n\n";
    text += kOneProgram;
    text += "\n";
    text += kExitCodes;
    return text;
}

std::string CommandUsage(const std::string& command) {
    for (const CommandHelp& c : kCommands) {
        // substr(2) drops the two blanks Entry puts before the synopsis, so probe gives "Usage:
        // veltro-cli [OPTIONS] probe" followed by its indented text. The match is whole and
        // case-sensitive, so "Probe" or "pro" give empty.
        if (command == c.name) return "Usage: veltro-cli [OPTIONS] " + Entry(c).substr(2);
    }
    return {};
}

}  // namespace veltro::cli
