// A file replaced on the server while it is downloaded, as when a release is re-uploaded in
// place: the download never ends as a success with bytes of two versions in the file.
#include "tests/engine/DownloadFixture.h"
#include "tests/support/TestHttpServer.h"

#include <limits>
#include <tuple>

namespace {

constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kSize = 10'000;

struct ServerCase {
    const char* name;
    std::size_t nReplaceAtGet; // the GET (from 0) that version 2 first answers; kNever: none
    bool bHonoursIfRange;
    const char* etag1; // the validators of each version, "" for none
    const char* etag2;
    const char* lastModified1;
    const char* lastModified2;
    const char* ifRange;   // what every GET must carry as If-Range, "" for none
    bool bMixUndetectable; // nothing tells the versions apart: the known limit
    const char* date;      // the Date of every answer, by which a date is strong or not
};

const char* const kMonday = "Mon, 07 Dec 2026 10:00:00 GMT";
const char* const kTuesday = "Tue, 08 Dec 2026 10:00:00 GMT";
const char* const kWednesday = "Wed, 09 Dec 2026 10:00:00 GMT";

const ServerCase kServers[] = {
    {"Unchanged", kNever, true, "\"v1\"", "", kMonday, "", "\"v1\"", false, ""},
    {"ReplacedRightAfterHead", 0, true, "\"v1\"", "\"v2\"", kMonday, kTuesday, "\"v1\"", false, ""},
    {"ReplacedAfterFirstGet", 1, true, "\"v1\"", "\"v2\"", kMonday, kTuesday, "\"v1\"", false, ""},
    {"IgnoresIfRange", 1, false, "\"v1\"", "\"v2\"", kMonday, kTuesday, "\"v1\"", false, ""},
    {"WeakETagOnly", 1, true, "W/\"v1\"", "W/\"v2\"", "", "", "", false, ""},
    {"WeakETagAndDate", 1, true, "W/\"v1\"", "W/\"v2\"", kMonday, kTuesday, "", false, kWednesday},
    {"StrongDateOnly", 1, true, "", "", kMonday, kTuesday, kMonday, false, kWednesday},
    {"DateAsNewAsTheAnswer", 1, true, "", "", kMonday, kTuesday, "", false, kMonday},
    {"NoValidator", 1, true, "", "", "", "", "", true, ""},
};

class ReplacedFile : public DownloadFixture,
                     public ::testing::WithParamInterface<std::tuple<ServerCase, UINT>> {};

TEST_P(ReplacedFile, IsNeverReportedWholeWithBytesOfTwoVersions) {
    const auto& [c, nThreads] = GetParam();
    const std::string version1 = MakeContent(kSize);
    const std::string version2 = Inverted(version1);
    TestHttpServer server(version1);
    server.SetValidators(c.etag1, c.lastModified1, c.date);
    server.SetHonoursIfRange(c.bHonoursIfRange);
    if (c.nReplaceAtGet != kNever) {
        server.ReplaceAtGet({version2, c.etag2, c.lastModified2, c.date}, c.nReplaceAtGet);
    }

    const DownloadOutcome outcome = Download(server.Url(), Folder(), nThreads);

    const std::string saved = ReadFileBytes(PathIn("file.bin"));
    const bool bOneVersion = saved == version1 || saved == version2;
    // One connection asks for the whole file, which any one answer holds in one version; a
    // file that did not change is no reason to fail; and without validators nothing can tell.
    const bool bMustSucceed = nThreads == 1 || c.nReplaceAtGet == kNever || c.bMixUndetectable;
    if (bMustSucceed || outcome.messages.empty()) {
        ExpectSuccess(outcome);
    } else {
        ExpectOneErrorMessage(outcome);
    }
    if (outcome.messages.empty()) {
        EXPECT_TRUE(bOneVersion || c.bMixUndetectable) << "reported whole with two versions";
    }
    for (const TestHttpServer::Request& request : server.Requests()) {
        if (request.method == "GET") {
            EXPECT_EQ(request.ifRange, c.ifRange) << request.range;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ReplacedFile,
                         ::testing::Combine(::testing::ValuesIn(kServers),
                                            ::testing::Values(1U, 2U, 4U, 10U)),
                         [](const auto& testInfo) {
                             return std::string(std::get<0>(testInfo.param).name) + "_" +
                                    std::to_string(std::get<1>(testInfo.param)) + "Connections";
                         });

} // namespace
