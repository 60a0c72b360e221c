#include "platform/proxy/KeeperProtocol.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>

namespace {

constexpr char kVersion[] = "torvane-proxy-keeper/1";
constexpr char kStart[] = "start";
constexpr char kReady[] = "ready";
constexpr char kFailed[] = "failed";
constexpr char kEnd[] = "\n\n";
// More than any message: tinyproxy's lines for a proxy and the hosts of no_proxy.
constexpr std::size_t kMessageLimit = 64 * 1024;

// A line break would end a line early, or the message.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// The message's lines without its empty line; nullopt when it does not end with one.
std::optional<std::vector<std::string>> Lines(const std::string& message) {
    if (!message.ends_with(kEnd)) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    std::istringstream text(message.substr(0, message.size() - 2));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The words of the first line after this version's name, and that line's remainder;
// nullopt for a message of another version.
std::optional<std::istringstream> Heading(const std::vector<std::string>& lines) {
    std::istringstream heading(lines.empty() ? std::string() : lines.front());
    std::string version;
    if (!(heading >> version) || version != kVersion) {
        return std::nullopt;
    }
    return heading;
}

// True once the first line is whole and names another version: its writer may never send
// the empty line this version ends a message with.
bool IsForeign(const std::string& message) {
    return message.ends_with("\n") && !message.starts_with(std::string(kVersion) + " ");
}

} // namespace

std::string FormatKeeperStart(const KeeperStart& start) {
    std::string message = std::string(kVersion) + " " + kStart + " " + OneLine(start.stamp) + "\n";
    for (const std::string& line : start.upstreamLines) {
        message += OneLine(line) + "\n";
    }
    return message + "\n";
}

std::optional<KeeperStart> ParseKeeperStart(const std::string& message) {
    const std::optional<std::vector<std::string>> lines = Lines(message);
    std::optional<std::istringstream> heading = lines ? Heading(*lines) : std::nullopt;
    KeeperStart start;
    std::string word;
    if (!heading || !(*heading >> word >> start.stamp) || word != kStart ||
        !(*heading >> std::ws).eof()) {
        return std::nullopt;
    }
    start.upstreamLines.assign(lines->begin() + 1, lines->end());
    return start;
}

std::string FormatKeeperAnswer(const KeeperAnswer& answer) {
    const std::string heading = std::string(kVersion) + " ";
    if (!answer.bReady) {
        return heading + kFailed + " " + OneLine(answer.strReason) + kEnd;
    }
    return heading + kReady + " " + std::to_string(answer.proxyPid) + " " + answer.credentials +
           " " + answer.stamp + kEnd;
}

std::optional<KeeperAnswer> ParseKeeperAnswer(const std::string& message) {
    const std::optional<std::vector<std::string>> lines = Lines(message);
    std::optional<std::istringstream> heading = lines ? Heading(*lines) : std::nullopt;
    std::string word;
    if (!heading || lines->size() != 1 || !(*heading >> word)) {
        return std::nullopt;
    }
    KeeperAnswer answer;
    if (word == kFailed) {
        std::getline(*heading >> std::ws, answer.strReason);
        return answer;
    }
    answer.bReady = word == kReady &&
                    *heading >> answer.proxyPid >> answer.credentials >> answer.stamp &&
                    (*heading >> std::ws).eof() && answer.proxyPid > 0;
    return answer.bReady ? std::optional(answer) : std::nullopt;
}

std::optional<std::string> ReadKeeperMessage(int fd, std::chrono::milliseconds limit) {
    std::string message;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!message.ends_with(kEnd) && !IsForeign(message) && message.size() < kMessageLimit) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            return std::nullopt;
        }
        // A byte at a time up to the empty line: what follows it is the next reader's.
        char c = 0;
        if (::recv(fd, &c, 1, 0) != 1) {
            return std::nullopt;
        }
        message.push_back(c);
    }
    return message.ends_with(kEnd) || IsForeign(message) ? std::optional(message) : std::nullopt;
}

bool SendKeeperMessage(int fd, const std::string& message) {
    std::size_t done = 0;
    while (done < message.size()) {
        const ssize_t n = ::send(fd, message.data() + done, message.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}
