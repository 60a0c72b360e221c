// Download sites that spread their load over mirrors: a redirector sends each request to one
// of two mirrors whose validators differ. Every range is asked of the mirror the size probe
// ended at, and of the typed address only when that mirror refuses it.
#include "tests/engine/DownloadFixture.h"
#include "tests/support/TestHttpServer.h"

#include <set>
#include <string>
#include <vector>

namespace {

using Mode = TestHttpServer::Mode;

constexpr UINT kConnections = 4;

struct MirrorCase {
    const char* name;
    const char* firstRefusal; // the first mirror's answer to every range; null: it serves them
    bool bSecondInStep;       // the second mirror's validators are the first's, else its own
    bool bSecondHasOtherBytes;
    bool bTypedAddressAsked; // whether ranges go on to the typed address
    bool bSucceeds;
};

class Mirrors : public DownloadFixture, public ::testing::WithParamInterface<MirrorCase> {};

// The redirector sends the size probe to the first mirror and every GET to the second.
TEST_P(Mirrors, GiveOneMirrorsFileOrTheError) {
    const MirrorCase& c = GetParam();
    const std::string content = MakeContent(40'000);
    const char* const kFirstDate = "Mon, 07 Dec 2026 10:00:00 GMT";
    TestHttpServer first(content);
    first.SetValidators("\"m1\"", kFirstDate);
    // Every range reaches the first mirror before any of them is answered.
    first.SetGetsToGather(kConnections);
    if (c.firstRefusal != nullptr) {
        first.SetMode(Mode::FailRanges);
        first.SetRangeFailureStatus(c.firstRefusal);
    }
    TestHttpServer second(c.bSecondHasOtherBytes ? Inverted(content) : content);
    if (c.bSecondInStep) {
        second.SetValidators("\"m1\"", kFirstDate);
    } else {
        second.SetValidators("\"m2\"", "Tue, 08 Dec 2026 10:00:00 GMT");
    }
    TestHttpServer redirector("", Mode::RedirectAway);
    redirector.SetRedirectTarget(first.Url("/pub/file.bin"));
    redirector.SetGetRedirectTarget(second.Url("/pub/file.bin"));

    const DownloadOutcome outcome =
        Download(redirector.Url("/get/file.bin"), Folder(), kConnections);

    if (c.bSucceeds) {
        ExpectSuccess(outcome);
        EXPECT_EQ(Sha256Hex(ReadFileBytes(PathIn("file.bin"))), Sha256Hex(content));
    } else {
        // The first refused range fails the download, and the others are called off.
        ExpectOneErrorMessage(outcome);
    }
    // Every planned range reached the first mirror first. A busy machine may add ranges (the
    // back half of a slow one), so their number is not fixed; but no range goes to the typed
    // address without the first mirror's refusal of it, and each goes on to the second.
    const std::vector<std::string> ranges = first.SortedRanges();
    const std::set<std::string> firstAsked(ranges.begin(), ranges.end());
    for (const std::string& planned : PlannedRangeHeaders(content.size(), kConnections)) {
        EXPECT_EQ(firstAsked.count(planned), 1U) << planned;
    }
    for (const std::string& range : redirector.SortedRanges()) {
        EXPECT_EQ(firstAsked.count(range), 1U) << range << " asked of the typed address first";
    }
    EXPECT_EQ(redirector.GetCount() > 0, c.bTypedAddressAsked);
    if (c.bSucceeds && c.bTypedAddressAsked) {
        EXPECT_GE(redirector.GetCount(), kConnections);
    }
    EXPECT_LE(second.GetCount(), redirector.GetCount());
}

INSTANTIATE_TEST_SUITE_P(
    Redirector, Mirrors,
    ::testing::Values(
        MirrorCase{"SameBytesOtherETag", nullptr, false, false, false, true},
        MirrorCase{"OtherBytesOtherETag", nullptr, false, true, false, true},
        // A mirror that gave the probe a link for one use, or for a while, refuses the ranges:
        // the typed address leads to a mirror in step with it.
        MirrorCase{"Unauthorized", "401 Unauthorized", true, false, true, true},
        MirrorCase{"Forbidden", "403 Forbidden", true, false, true, true},
        MirrorCase{"NotFound", "404 Not Found", true, false, true, true},
        MirrorCase{"MethodNotAllowed", "405 Method Not Allowed", true, false, true, true},
        MirrorCase{"Gone", "410 Gone", true, false, true, true},
        // Behind the typed address now lies another version: refused, never mixed in.
        MirrorCase{"ForbiddenOtherVersionBehind", "403 Forbidden", false, true, true, false},
        // A server error says nothing about the link: tried again there, never elsewhere.
        MirrorCase{"ServerError", "500 Internal Server Error", true, false, false, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
