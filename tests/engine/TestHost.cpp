/*
 * Turns UTF-8 strings into the CString inputs CHeadlessHost takes, and its progress text back into
 * UTF-8 for checks.
 */
#include "tests/engine/TestHost.h"

namespace {
CString Text(const std::string& text) {
    return CString(QString::fromStdString(text));
}
} // namespace

TestHost::TestHost(const std::string& strUrl, const std::string& strFolder, UINT nThreadCount)
    : CHeadlessHost(Text(strUrl), Text(strFolder), nThreadCount) {}

std::string TestHost::Progress() {
    return GetProgress().ToUtf8();
}
