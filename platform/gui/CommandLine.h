#pragma once
// The program's command line: `torvane [URL]`, `torvane --help`, `torvane --version`. It is
// read before anything of the program starts (its proxy, Qt), so a mistake is told on
// standard error before any window. Qt's own options are not among it: Qt reads its
// settings from the environment too (QT_QPA_PLATFORM, QT_SCALE_FACTOR...).
#include <optional>
#include <string>

enum class CommandLineAction { Run, ShowHelp, ShowVersion, ShowMisuse };

struct ParsedCommandLine {
    CommandLineAction action = CommandLineAction::Run;
    std::wstring strAddress; // Run: the address given, or empty when none was
};

// argv[0] is the program. An address is one argument that is not empty and does not start
// with '-'; the dialog judges it further as if it had been typed.
ParsedCommandLine ParseCommandLine(int argc, const char* const argv[]);

// Acts on the command line: the address becomes the application object's m_lpCmdLine and
// nothing is returned, so the program runs; the help or the version is printed on standard
// output (status 0); any other command line prints the usage on standard error (status 2).
std::optional<int> TakeCommandLine(int argc, const char* const argv[]);
