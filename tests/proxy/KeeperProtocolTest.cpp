// What a copy and the keeper say to each other: each message read back as it was written;
// a message of another version, one cut short and one with words missing or added read as
// nothing, never as a message of this version; and a message read whole from a socket up to
// its empty line, or not at all when the peer hangs up before it, while another version's
// line is read at once though its writer waits.
#include "platform/proxy/KeeperProtocol.h"
#include "platform/core/Descriptor.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace {

constexpr char kStamp[] = "9f86d081884c7d65";
const KeeperStart kStart{kStamp,
                         {"Upstream none \"example.com\"", "Upstream http alice:pw@proxy:3128"}};
const KeeperAnswer kReady{true, 4242, "torvane:0123abcd", kStamp, ""};
const KeeperAnswer kFailed{false, -1, "", "", "Could not create listening sockets"};

// The message without its last characters, as a peer gone in its midst leaves it.
std::string WithoutLast(const std::string& message, std::size_t n) {
    return message.substr(0, message.size() - n);
}

struct StartCase {
    const char* name;
    std::string message;
    std::optional<KeeperStart> start;
};

class StartMessages : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartMessages, ReadAsWritten) {
    EXPECT_EQ(ParseKeeperStart(GetParam().message), GetParam().start);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, StartMessages,
    ::testing::Values(
        StartCase{"Written", FormatKeeperStart(kStart), kStart},
        StartCase{"WithoutProxy", FormatKeeperStart({kStamp, {}}), KeeperStart{kStamp, {}}},
        StartCase{"Exact",
                  "torvane-proxy-keeper/1 start 9f86d081884c7d65\nUpstream http proxy:1\n\n",
                  KeeperStart{kStamp, {"Upstream http proxy:1"}}},
        StartCase{"OtherVersion",
                  "torvane-proxy-keeper/2 start 9f86d081884c7d65\nUpstream http proxy:1\n\n",
                  std::nullopt},
        StartCase{"Cut", WithoutLast(FormatKeeperStart(kStart), 20), std::nullopt},
        StartCase{"CutBeforeItsEnd", "torvane-proxy-keeper/1 start 9f86d081884c7d65\n",
                  std::nullopt},
        StartCase{"NoStamp", "torvane-proxy-keeper/1 start\n\n", std::nullopt},
        StartCase{"AnAnswer", FormatKeeperAnswer(kReady), std::nullopt}),
    [](const ::testing::TestParamInfo<StartCase>& param) { return param.param.name; });

struct AnswerCase {
    const char* name;
    std::string message;
    std::optional<KeeperAnswer> answer;
};

class AnswerMessages : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerMessages, ReadAsWritten) {
    EXPECT_EQ(ParseKeeperAnswer(GetParam().message), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, AnswerMessages,
    ::testing::Values(
        AnswerCase{"Ready", FormatKeeperAnswer(kReady), kReady},
        AnswerCase{"Failed", FormatKeeperAnswer(kFailed), kFailed},
        AnswerCase{"FailedOnTwoLines", FormatKeeperAnswer({false, -1, "", "", "first\nsecond"}),
                   KeeperAnswer{false, -1, "", "", "first second"}},
        AnswerCase{"Exact",
                   "torvane-proxy-keeper/1 ready 4242 torvane:0123abcd 9f86d081884c7d65\n\n",
                   kReady},
        // A keeper of the version before this one answered "ready <port> <pid> ...".
        AnswerCase{"OtherVersion", "torvane-proxy-keeper/0 ready 4242 torvane:0123abcd 9f86d0\n\n",
                   std::nullopt},
        AnswerCase{"Unversioned", "ready 8888 4242 0123abcd 9f86d081884c7d65\n", std::nullopt},
        AnswerCase{"Cut", WithoutLast(FormatKeeperAnswer(kReady), 30), std::nullopt},
        AnswerCase{"CutBeforeItsEnd", WithoutLast(FormatKeeperAnswer(kReady), 1), std::nullopt},
        AnswerCase{"WordMissing", "torvane-proxy-keeper/1 ready 4242 torvane:0123abcd\n\n",
                   std::nullopt},
        AnswerCase{"WordAdded",
                   "torvane-proxy-keeper/1 ready 8888 4242 torvane:0123abcd 9f86d0\n\n",
                   std::nullopt},
        AnswerCase{"AStart", FormatKeeperStart(kStart), std::nullopt}),
    [](const ::testing::TestParamInfo<AnswerCase>& param) { return param.param.name; });

// What the peer sends, whether it then hangs up, and what is read of it.
struct ReadCase {
    const char* name;
    std::string sent;
    bool bHangsUp;
    std::optional<std::string> read;
};

class MessageReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(MessageReads, EndAtTheEmptyLine) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const Descriptor reader(fds[0]);
    Descriptor writer(fds[1]);
    ASSERT_TRUE(SendKeeperMessage(writer.Get(), GetParam().sent));
    if (GetParam().bHangsUp) {
        writer.Reset();
    }
    EXPECT_EQ(ReadKeeperMessage(reader.Get(), std::chrono::seconds(5)), GetParam().read);
}

INSTANTIATE_TEST_SUITE_P(
    Reads, MessageReads,
    ::testing::Values(ReadCase{"Whole", "torvane-proxy-keeper/1 a\nc\n\n", false,
                               "torvane-proxy-keeper/1 a\nc\n\n"},
                      ReadCase{"FollowedByMore", "torvane-proxy-keeper/1 a\n\nb\n\n", false,
                               "torvane-proxy-keeper/1 a\n\n"},
                      ReadCase{"Cut", "torvane-proxy-keeper/1 a\nc\n", true, std::nullopt},
                      ReadCase{"Nothing", "", true, std::nullopt},
                      // An older keeper answers with one line and keeps the connection.
                      ReadCase{"OtherVersionsLine", "ready 8888 4242 s3cret stamp\n", false,
                               "ready 8888 4242 s3cret stamp\n"}),
    [](const ::testing::TestParamInfo<ReadCase>& param) { return param.param.name; });

} // namespace
