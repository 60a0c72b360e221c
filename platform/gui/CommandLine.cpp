/*
 * Sorts the program's arguments into one action and carries it out. ParseCommandLine only
 * classifies; TakeCommandLine then stores the address for the application object or prints text.
 * An empty result means carry on, a number is the exit status. The application object has to exist
 * beforehand, or the address does not reach it.
 */
#include "platform/gui/CommandLine.h"

#include "platform/gui/CWinApp.h"
#include "platform/gui/Resources.h"

#include <QString>

#include <cstdio>
#include <string_view>

namespace {

constexpr int kExitMisuse = 2; // as the shell's built-ins and most tools give it

// The storage behind m_lpCmdLine, which the dialog reads when it opens.
std::wstring g_strCmdLine;

std::string Usage() {
    const std::string strName = AfxGetVersionInfo().pszInternalName;
    return "Usage: " + strName + " [URL]\n" +
           "Opens the download dialog with URL in its address box (its own default address\n"
           "when none is given).\n"
           "  --help     show this help and exit\n"
           "  --version  show the version and exit\n";
}

// nStatus once text is out on stream; 1 when it could not be written (a full disk).
int Print(const std::string& text, std::FILE* stream, int nStatus) {
    // Output is buffered, so a failed write may show only at the flush.
    const bool bWritten = std::fputs(text.c_str(), stream) >= 0 && std::fflush(stream) == 0;
    return bWritten ? nStatus : 1;
}

bool IsAddress(std::string_view argument) {
    // The empty test comes first because front() on an empty view is undefined.
    return !argument.empty() && argument.front() != '-';
}

} // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const argv[]) {
    // Also covers an argc of 0, so argv[1] is read only when it exists.
    if (argc <= 1) {
        return {};
    }
    const std::string_view argument = argv[1];
    // Checked before the options, so "--help" followed by another argument is misuse.
    if (argc > 2) {
        return {CommandLineAction::ShowMisuse, {}};
    }
    if (argument == "--help") {
        return {CommandLineAction::ShowHelp, {}};
    }
    if (argument == "--version") {
        return {CommandLineAction::ShowVersion, {}};
    }
    // Catches an empty argument and unknown options such as "-x".
    if (!IsAddress(argument)) {
        return {CommandLineAction::ShowMisuse, {}};
    }
    return {CommandLineAction::Run, QString::fromLocal8Bit(argv[1]).toStdWString()};
}

std::optional<int> TakeCommandLine(int argc, const char* const argv[]) {
    const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    switch (parsed.action) {
    case CommandLineAction::Run:
        // Copied to static storage because parsed ends with this call, while m_lpCmdLine keeps a
        // bare pointer.
        g_strCmdLine = parsed.strAddress;
        if (CWinApp* pApp = AfxGetApp()) {
            pApp->m_lpCmdLine = g_strCmdLine.c_str();
        }
        return std::nullopt;
    case CommandLineAction::ShowHelp:
        return Print(Usage(), stdout, 0);
    case CommandLineAction::ShowVersion: {
        const VersionInfo& version = AfxGetVersionInfo();
        return Print(std::string(version.pszInternalName) + " " + version.pszFileVersion + "\n",
                     stdout, 0);
    }
    case CommandLineAction::ShowMisuse:
        break;
    }
    return Print(Usage(), stderr, kExitMisuse);
}
