// Every way a download fails, driven as the dialog drives the engine: one message, its text
// the usual one, its informative text the cause with the detail as it came (the status line,
// libcurl's text, the system's error with the path, the validators), and the same reason on
// standard error in one line with the address.
#include "platform/core/CFile.h"
#include "tests/engine/DownloadFixture.h"
#include "tests/support/EngineThreads.h"
#include "tests/support/ScopedHttpSettings.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/TlsFront.h"

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Mode = TestHttpServer::Mode;

class FailureReasons;

// What a scenario leaves: the download's outcome and the address it was started with.
struct Attempt {
    DownloadOutcome outcome;
    std::string url;
};

struct ReasonCase {
    const char* name;
    Attempt (*scenario)(FailureReasons& test);
    // What the reason must hold; "{folder}" stands for the test's folder.
    std::vector<std::string> keys;
    // What it holds instead through the proxy, where that differs: the proxy answers for
    // an origin it cannot reach.
    std::vector<std::string> keysThroughProxy = {};
};

// Failures name the row, not its bytes.
void PrintTo(const ReasonCase& c, std::ostream* pStream) {
    *pStream << c.name;
}

class FailureReasons : public DownloadFixture, public ::testing::WithParamInterface<ReasonCase> {
  public:
    using DownloadFixture::Download;
    using DownloadFixture::Finish;
    using DownloadFixture::Folder;
    using DownloadFixture::PathIn;
    using DownloadFixture::Start;

  protected:
    ~FailureReasons() override {
        SetNextWriteErrorForTests(0);
        SetNextPublishErrorForTests(0);
    }
};

// A server in one mode, every connection under way before the first answer.
template <Mode kMode, UINT kThreads> Attempt Serve(FailureReasons& test) {
    TestHttpServer server(MakeContent(50'000), kMode);
    server.SetGetsToGather(kThreads);
    return {test.Download(server.Url(), test.Folder(), kThreads), server.Url()};
}

Attempt Stalled(FailureReasons& test) {
    const ScopedStallLimit limit(std::chrono::seconds(1));
    return Serve<Mode::StallMidBody, 2>(test);
}

Attempt Replaced(FailureReasons& test) {
    TestHttpServer server(MakeContent(10'000));
    server.SetValidators("\"v1\"", "");
    server.ReplaceAtGet({MakeContent(10'000), "\"v2\"", "", ""}, 0);
    return {test.Download(server.Url(), test.Folder(), 3), server.Url()};
}

Attempt NothingListening(FailureReasons& test) {
    std::string url;
    {
        const TestHttpServer gone("");
        url = gone.Url();
    } // nothing listens on its port any more
    return {test.Download(url, test.Folder(), 2), url};
}

Attempt UntrustedCertificate(FailureReasons& test) {
    TestHttpServer server(MakeContent(10'000));
    const TlsFront front(MakeSelfSigned("IP:127.0.0.1"), server.Port());
    return {test.Download(front.Url(), test.Folder(), 3), front.Url()};
}

// Saved into folder, a name inside the test's folder, where "plain" is a file.
template <const char* kFolder> Attempt SavedInto(FailureReasons& test) {
    TestHttpServer server(MakeContent(100));
    WriteFileBytes(test.PathIn("plain"), "a file, not a folder");
    return {test.Download(server.Url(), test.PathIn(kFolder), 3), server.Url()};
}
constexpr char kMissing[] = "missing";
constexpr char kPlain[] = "plain";

Attempt LongName(FailureReasons& test) {
    TestHttpServer server(MakeContent(100));
    const std::string url = server.Url("/" + std::string(300, 'n'));
    return {test.Download(url, test.Folder(), 3), url};
}

Attempt Nameless(FailureReasons& test) {
    TestHttpServer server(MakeContent(100));
    const std::string url = server.Url("/dir/");
    return {test.Download(url, test.Folder(), 3), url};
}

// The file fails once every range has been asked for: at a write, or when it is closed.
template <bool kAtClose> Attempt FileThatFails(FailureReasons& test) {
    constexpr UINT kThreads = 3;
    TestHttpServer server(MakeContent(30'000), Mode::HoldRanges);
    TestHost host(server.Url(), test.Folder(), kThreads);
    if (!test.Start(host)) {
        ADD_FAILURE() << "could not start the controller";
        return {};
    }
    if (server.WaitForRequests(1 + kThreads, kEngineWaitLimit)) {
        kAtClose ? SetNextPublishErrorForTests(EDQUOT) : SetNextWriteErrorForTests(ENOSPC);
    }
    server.ReleaseHeld();
    return {test.Finish(host), server.Url()};
}

const ReasonCase kCases[] = {
    {"NotFound", Serve<Mode::NotFound, 3>, {"服务器回答：404 Not Found"}},
    {"ChunkedCut", Serve<Mode::ChunkedCut, 1>, {"连接中断：", "-）（已重试 5 次）"}},
    {"LaterRangesFail",
     Serve<Mode::FailLaterRanges, 4>,
     {"服务器回答：500 Internal Server Error", "bytes="}},
    // The others are called off because of it: the first failure is the one named.
    {"FirstFailureWins",
     Serve<Mode::FailFirstHoldLater, 3>,
     {"服务器回答：500 Internal Server Error（范围 bytes=0-"}},
    {"LengthBeyondTheRange", Serve<Mode::HugeLengthRange, 3>, {"Content-Length: 1610612736"}},
    {"EndlessBody",
     Serve<Mode::EndlessRange, 2>,
     {"服务器的回答无效：the body went past the ", " bytes expected"}},
    {"WrongRange", Serve<Mode::WrongRange, 3>, {"Content-Range: bytes"}},
    {"ShortBody", Serve<Mode::ShortBodyNoLength, 3>, {"服务器发来的数据不足", "bytes="}},
    {"Reset", Serve<Mode::ResetMidBody, 3>, {"连接中断：", "bytes="}},
    {"Stalled", Stalled, {"服务器停止发送：no byte arrived for 1000 ms", "bytes="}},
    {"Replaced", Replaced, {"服务器上的文件已改变：ETag \"v1\" → \"v2\""}},
    {"NothingListening",
     NothingListening,
     {"无法连接：", "Couldn't connect to server"},
     {"服务器回答：500 Unable to connect"}},
    {"CertificateUntrusted", UntrustedCertificate, {"安全连接失败：", "certificate"}},
    {"FolderMissing",
     SavedInto<kMissing>,
     {"无法创建文件：No such file or directory", "{folder}/missing/file.bin"}},
    {"FolderIsAFile", SavedInto<kPlain>, {"Not a directory", "{folder}/plain/file.bin"}},
    {"NameTooLong", LongName, {"无法创建文件：File name too long", "{folder}/nnnn"}},
    {"AddressEndsInSlash", Nameless, {"地址里没有文件名：", "/dir/"}},
    {"WriteFails",
     FileThatFails<false>,
     {"写入文件失败：No space left on device", "{folder}/file.bin", "bytes="}},
    {"CloseFails", FileThatFails<true>, {"保存文件失败：Disk quota exceeded", "{folder}/file.bin"}},
};

std::string Resolved(std::string key, const std::string& folder) {
    const std::string placeholder = "{folder}";
    if (const std::size_t at = key.find(placeholder); at != std::string::npos) {
        key.replace(at, placeholder.size(), folder);
    }
    return key;
}

// The lines of text that are this program's failure lines.
std::vector<std::string> FailureLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (line.starts_with("torvane: ")) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST_P(FailureReasons, NameTheCauseUnderTheOneMessageAndOnStandardError) {
    const ReasonCase& c = GetParam();
    ::testing::internal::CaptureStderr();
    const Attempt run = c.scenario(*this);
    const std::string standardError = ::testing::internal::GetCapturedStderr();

    ExpectOneErrorMessage(run.outcome);
    ASSERT_EQ(run.outcome.messages.size(), 1u);
    const std::string& reason = run.outcome.messages[0].informativeText;
    RecordProperty("reason", reason); // in the XML report: what each row shows
    const bool bProxyKeys = IsThroughProxy() && !c.keysThroughProxy.empty();
    for (const std::string& key : bProxyKeys ? c.keysThroughProxy : c.keys) {
        EXPECT_NE(reason.find(Resolved(key, Folder())), std::string::npos)
            << "key: " << key << "\nreason: " << reason;
    }
    EXPECT_EQ(FailureLines(standardError),
              std::vector<std::string>{"torvane: " + run.url + ": " + reason})
        << standardError;
}

// The address's password stays out of the box and of standard error.
TEST_F(DownloadFixture, PasswordInTheAddressIsShownAsStars) {
    TestHttpServer server("", Mode::NotFound);
    const std::string url =
        "http://anna:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/file.bin";

    ::testing::internal::CaptureStderr();
    const DownloadOutcome outcome = Download(url, Folder(), 2);
    const std::string standardError = ::testing::internal::GetCapturedStderr();

    ExpectOneErrorMessage(outcome);
    EXPECT_EQ(FailureLines(standardError),
              std::vector<std::string>{
                  "torvane: http://anna:***@127.0.0.1:" + std::to_string(server.Port()) +
                  "/file.bin: 服务器回答：404 Not Found"})
        << standardError;
}

INSTANTIATE_TEST_SUITE_P(Rows, FailureReasons, ::testing::ValuesIn(kCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
