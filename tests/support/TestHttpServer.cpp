/*
 * An HTTP server for tests that serves one content and, by Mode, answers correctly or misbehaves
 * in a chosen way. For each connection the listener calls Serve, which repeats ServeOne: it reads
 * a head, records the request, picks the content's version and lets Respond, and for ranges
 * RespondToRange, send the answer. Settings, counters and recorded requests are guarded by
 * m_mutex, and m_changed wakes whoever waits for a change in them. The waits made while answering
 * also end once m_bStopping is set, so that destruction is not held up.
 */
#include "tests/support/TestHttpServer.h"

#include "tests/support/ContentDigests.h"
#include "tests/support/LoopbackSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <sys/socket.h>
#include <utility>

namespace {

constexpr std::size_t kMaxHeadBytes = 64 * 1024;
// What an endless body sends at most past the range before it falls silent: far more than
// the socket buffers between a client and the server hold.
constexpr std::size_t kEndlessBytes = 64 * 1024 * 1024;
constexpr std::size_t kEndlessChunk = 64 * 1024;
// Stated by HugeLengthRange in place of the true length, while only the range's own bytes are
// sent.
constexpr const char* kHugeLength = "1610612736";

// Both ends are inclusive: "bytes=0-99" is first 0 and last 99, 100 bytes. Without last, the range
// runs to the end of the content.
struct ByteRange {
    std::size_t first = 0;
    std::optional<std::size_t> last;
};

// Each line in headers must bring its own CRLF, as Header gives it; the blank line that ends the
// head is added here.
std::string Head(const std::string& status, const std::string& headers) {
    return "HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n";
}

// An answer after which the connection takes the next request.
std::string KeptOpenHead(const std::string& status, const std::string& headers) {
    return "HTTP/1.1 " + status + "\r\n" + headers + "\r\n";
}

std::string Header(const std::string& name, const std::string& value) {
    return name + ": " + value + "\r\n";
}

std::string Length(std::size_t n) {
    return Header("Content-Length", std::to_string(n));
}

std::string RangeHeader(std::size_t first, std::size_t last, std::size_t size) {
    return Header("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) +
                                       "/" + std::to_string(size));
}

// An empty field leaves its header out. The digest lines are appended as they stand, so they need
// their own line ends.
std::string ValidatorHeaders(const TestHttpServer::Version& version) {
    std::string headers;
    if (!version.etag.empty()) {
        headers += Header("ETag", version.etag);
    }
    if (!version.lastModified.empty()) {
        headers += Header("Last-Modified", version.lastModified);
    }
    if (!version.date.empty()) {
        headers += Header("Date", version.date);
    }
    return headers + version.digestHeaders;
}

std::string Lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return text;
}

std::string HeaderValue(const std::string& head, const std::string& name) {
    const std::string lowered = Lowered(head);
    // The leading line end keeps "Range" from matching inside "If-Range". Lowering keeps the
    // length, so a position found in the lowered copy also holds in head.
    const std::size_t at = lowered.find("\r\n" + Lowered(name) + ":");
    if (at == std::string::npos) {
        return {};
    }
    // The 3 covers the CRLF before the name and the colon after it. A missing header and an empty
    // one both give an empty string.
    const std::size_t start = head.find_first_not_of(' ', at + name.size() + 3);
    return head.substr(start, head.find("\r\n", start) - start);
}

std::optional<ByteRange> ParseRange(const std::string& value) {
    unsigned long long first = 0;
    unsigned long long last = 0;
    char tail = 0;
    // tail catches anything after the range: "bytes=0-99" fills two fields and is taken, while
    // "bytes=0-1,5-9" fills three here and two in the next pattern, and is rejected.
    if (std::sscanf(value.c_str(), "bytes=%llu-%llu%c", &first, &last, &tail) == 2) {
        return ByteRange{first, last};
    }
    if (std::sscanf(value.c_str(), "bytes=%llu-%c", &first, &tail) == 1) {
        return ByteRange{first, std::nullopt};
    }
    return std::nullopt;
}

// "/r3/file.bin" is three hops into a redirect chain to "/file.bin".
std::pair<int, std::string> RedirectHop(const std::string& path) {
    int hop = 0;
    int consumed = 0;
    // %n does not count as a field, so 1 means the number was read. "/r3/file.bin" sets consumed
    // to 3, where the slash is, and gives 3 and "/file.bin"; "/r3" alone has no slash there and
    // counts as hop 0.
    if (std::sscanf(path.c_str(), "/r%d%n", &hop, &consumed) == 1 &&
        path[static_cast<std::size_t>(consumed)] == '/') {
        return {hop, path.substr(static_cast<std::size_t>(consumed))};
    }
    return {0, path};
}

} // namespace

TestHttpServer::TestHttpServer(std::string content, Mode mode)
    : m_mode(mode),
      m_pVersion(std::make_shared<const Version>(Version{std::move(content), {}, {}, {}})),
      m_listener([this](int fd) { Serve(fd); }) {}

// The listener, destroyed next, then wakes the clients blocked in recv or send and joins them.
TestHttpServer::~TestHttpServer() {
    {
        // Set under the mutex, so that a thread which has just found the flag false cannot miss
        // the notification that follows.
        std::lock_guard lock(m_mutex);
        m_bStopping = true;
    }
    m_changed.notify_all();
}

std::string TestHttpServer::Url(const std::string& path) const {
    // path follows the port directly, so it must begin with a slash.
    return "http://127.0.0.1:" + std::to_string(Port()) + path;
}

void TestHttpServer::SetMode(Mode mode) {
    std::lock_guard lock(m_mutex);
    m_mode = mode;
}

void TestHttpServer::SetRedirectHops(int nHops) {
    std::lock_guard lock(m_mutex);
    m_nRedirectHops = nHops;
}

void TestHttpServer::SetRedirectTarget(std::string url) {
    std::lock_guard lock(m_mutex);
    m_redirectTarget = std::move(url);
}

// In RedirectAway mode GETs go to this target when it is not empty; other requests, and GETs
// without it, go to the one from SetRedirectTarget.
void TestHttpServer::SetGetRedirectTarget(std::string url) {
    std::lock_guard lock(m_mutex);
    m_getRedirectTarget = std::move(url);
}

void TestHttpServer::SetRangeFailureStatus(std::string status) {
    std::lock_guard lock(m_mutex);
    m_rangeFailureStatus = std::move(status);
}

// The value is sent as it stands, so it need not be a number. The separate flag lets even an empty
// value replace the real size.
void TestHttpServer::SetHeadContentLength(std::string value) {
    std::lock_guard lock(m_mutex);
    m_headContentLength = std::move(value);
    m_bHeadLengthSet = true;
}

// Set this before the requests come: a GET already waiting looks at the number again only when
// m_changed is next notified.
void TestHttpServer::SetGetsToGather(std::size_t n) {
    std::lock_guard lock(m_mutex);
    m_nGetsToGather = n;
}

// A Version is not changed once shared: a new one takes its place, with content and digest lines
// carried over, so an answer under way keeps the one it began with.
void TestHttpServer::SetValidators(std::string etag, std::string lastModified, std::string date) {
    std::lock_guard lock(m_mutex);
    m_pVersion = std::make_shared<const Version>(Version{m_pVersion->content, std::move(etag),
                                                         std::move(lastModified), std::move(date),
                                                         m_pVersion->digestHeaders});
}

void TestHttpServer::SetDigestHeaders(std::string lines) {
    std::lock_guard lock(m_mutex);
    Version version = *m_pVersion;
    version.digestHeaders = std::move(lines);
    m_pVersion = std::make_shared<const Version>(std::move(version));
}

void TestHttpServer::SetRangeContentMd5(bool bStated) {
    std::lock_guard lock(m_mutex);
    m_bRangeContentMd5 = bStated;
}

// nGet counts the GETs served before the change, from the server's start: with 2, the first two
// GETs see the old version and the third sees next. Refused GETs count too.
void TestHttpServer::ReplaceAtGet(Version next, std::size_t nGet) {
    std::lock_guard lock(m_mutex);
    m_pNext = std::make_shared<const Version>(std::move(next));
    m_nReplaceAtGet = nGet;
}

void TestHttpServer::SetHonoursIfRange(bool bHonours) {
    std::lock_guard lock(m_mutex);
    m_bHonoursIfRange = bHonours;
}

void TestHttpServer::Replace(Version next) {
    std::lock_guard lock(m_mutex);
    m_pVersion = std::make_shared<const Version>(std::move(next));
    // A replacement still waiting from ReplaceAtGet is dropped, or it would later displace this
    // one.
    m_pNext = nullptr;
}

std::shared_ptr<const TestHttpServer::Version> TestHttpServer::VersionFor(const Request& request) {
    std::lock_guard lock(m_mutex);
    if (request.method == "GET") {
        // Compared before this GET is counted, so m_nGets is the number of earlier GETs. A HEAD
        // neither counts nor triggers the change, but sees whichever version is current.
        if (m_pNext != nullptr && m_nGets >= m_nReplaceAtGet) {
            m_pVersion = std::exchange(m_pNext, nullptr);
        }
        ++m_nGets;
    }
    return m_pVersion;
}

// A strong ETag or a date names a version; a weak ETag never matches.
bool TestHttpServer::IsIfRangeMet(const Request& request, const Version& version) const {
    {
        std::lock_guard lock(m_mutex);
        if (!m_bHonoursIfRange || request.ifRange.empty()) {
            return true;
        }
    }
    // rfind from position 0 tests only the beginning. With the ETag W/"v1", an If-Range of the
    // same text is not met, and Respond then sends the whole content.
    const bool bStrongETag = !version.etag.empty() && version.etag.rfind("W/", 0) != 0;
    return (bStrongETag && request.ifRange == version.etag) ||
           (!version.lastModified.empty() && request.ifRange == version.lastModified);
}

// The caller's own GET is already recorded and counts. With 3 to gather, two GETs wait here and
// the third frees them all; later ones pass at once, since the count only grows.
bool TestHttpServer::WaitForGathering() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] {
        const auto nGets =
            std::count_if(m_requests.begin(), m_requests.end(),
                          [](const Request& request) { return request.method == "GET"; });
        return static_cast<std::size_t>(nGets) >= m_nGetsToGather || m_bStopping;
    });
    return !m_bStopping;
}

std::vector<TestHttpServer::Request> TestHttpServer::Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::size_t TestHttpServer::GetCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(
        std::count_if(m_requests.begin(), m_requests.end(),
                      [](const Request& request) { return request.method == "GET"; }));
}

std::vector<std::string> TestHttpServer::SortedRanges() const {
    std::vector<std::string> ranges;
    // Requests takes the lock itself and returns a copy, so the loop runs without holding it.
    for (const Request& request : Requests()) {
        if (request.method == "GET") {
            ranges.push_back(request.range);
        }
    }
    // The order is that of text, not of numbers: "bytes=100-199" comes before "bytes=20-29", and
    // GETs without a range, as empty strings, come first.
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

// Counts requests of every method since the start, refused ones included; false when timeout
// passes first.
bool TestHttpServer::WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_requests.size() >= n; });
}

bool TestHttpServer::WaitForCutAnswers(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_nCutAnswers >= n; });
}

std::size_t TestHttpServer::CutAnswers() const {
    std::lock_guard lock(m_mutex);
    return m_nCutAnswers;
}

void TestHttpServer::NoteCutAnswer() {
    {
        std::lock_guard lock(m_mutex);
        ++m_nCutAnswers;
    }
    // Notified after the lock is released, so a woken thread can take it at once.
    m_changed.notify_all();
}

// The digest covers the bytes passed in, which is the range's body and not the whole content.
std::string TestHttpServer::BodyMd5Header(const std::string& body) const {
    std::lock_guard lock(m_mutex);
    return m_bRangeContentMd5 ? Header("Content-MD5", Base64Digest(QCryptographicHash::Md5, body))
                              : std::string();
}

// A send succeeds once the system has taken the bytes, so an answer small enough for the socket
// buffers may go uncounted even if the client never reads it.
void TestHttpServer::SendAnswer(int fd, const std::string& answer) {
    if (!SendAll(fd, answer)) {
        NoteCutAnswer();
    }
}

// EndlessRange passes a head without a Content-Length, so nothing tells the client where the body
// ends. After the range come up to 1024 fillers of 64 KiB, then the connection stays open and
// silent until the server stops.
void TestHttpServer::SendEndlessBody(int fd, const std::string& head, const std::string& body) {
    if (!SendAll(fd, head + body)) {
        NoteCutAnswer();
        return;
    }
    const std::string filler(kEndlessChunk, 'x');
    for (std::size_t sent = 0; sent < kEndlessBytes; sent += filler.size()) {
        if (!SendAll(fd, filler)) {
            NoteCutAnswer();
            return;
        }
    }
    WaitUntilStopping();
}

void TestHttpServer::SendChunked(int fd, const Version& version, bool bWhole) {
    std::string answer =
        Head("200 OK", Header("Transfer-Encoding", "chunked") + ValidatorHeaders(version));
    constexpr std::size_t kChunk = 16 * 1024;
    for (std::size_t first = 0; first < version.content.size(); first += kChunk) {
        const std::string chunk = version.content.substr(first, kChunk);
        char size[32];
        // Chunk sizes are in hexadecimal: 40000 bytes go out as chunks of 4000, 4000 and 1c40.
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        answer += size + chunk + "\r\n";
    }
    // The zero-sized chunk is what marks a complete body; without it the closing connection shows
    // the client a cut one.
    if (bWhole) {
        answer += "0\r\n\r\n";
    }
    SendAnswer(fd, answer);
}

void TestHttpServer::SendTrickle(int fd, const std::string& content) {
    if (!SendAll(fd, Head("200 OK", Length(content.size())))) {
        return;
    }
    for (const char byte : content) {
        // The wait comes before each byte, so the whole body takes at least its size times
        // kTrickleGap. Neither a stop nor a lost client counts as a cut answer here.
        if (!WaitUnlessStopping(kTrickleGap) || !SendAll(fd, &byte, 1)) {
            return;
        }
    }
}

void TestHttpServer::SendPaced(int fd, const std::string& head, const std::string& body) {
    // Announced before anything is sent, so that the range from 0, held in WaitForLaterRange, can
    // fail while this body is still on its way.
    NoteLaterRange();
    if (!SendAll(fd, head)) {
        NoteCutAnswer();
        return;
    }
    const bool bSent = m_links.SendPaced(
        fd, body.data(), body.size(), kPaceRate,
        [this](std::chrono::milliseconds time) { return WaitUnlessStopping(time); });
    if (!bSent) {
        NoteCutAnswer();
    }
}

std::size_t TestHttpServer::PacedBytesSent() const {
    return m_links.BodyBytesSent();
}

void TestHttpServer::NoteLaterRange() {
    {
        std::lock_guard lock(m_mutex);
        ++m_nLaterRanges;
    }
    m_changed.notify_all();
}

bool TestHttpServer::WaitForLaterRange() {
    std::unique_lock lock(m_mutex);
    // The count is not reset, so once a later range has come, further ranges from 0 no longer
    // wait.
    m_changed.wait(lock, [this] { return m_nLaterRanges > 0 || m_bStopping; });
    return !m_bStopping;
}

// The flag stays set after a wait has seen it, so one call frees the ranges held now and those
// that come afterwards.
void TestHttpServer::ReleaseHeld() {
    {
        std::lock_guard lock(m_mutex);
        m_bReleased = true;
    }
    m_changed.notify_all();
}

TestHttpServer::Mode TestHttpServer::CurrentMode() const {
    std::lock_guard lock(m_mutex);
    return m_mode;
}

bool TestHttpServer::WaitForRelease() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_bReleased || m_bStopping; });
    return !m_bStopping;
}

void TestHttpServer::WaitUntilStopping() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_bStopping; });
}

bool TestHttpServer::WaitUnlessStopping(std::chrono::milliseconds time) {
    std::unique_lock lock(m_mutex);
    // wait_for returns the predicate's value, so the result is true when the full time passed and
    // false when the server is stopping.
    return !m_changed.wait_for(lock, time, [this] { return m_bStopping; });
}

void TestHttpServer::Serve(int fd) {
    {
        std::lock_guard lock(m_mutex);
        ++m_nConnections;
    }
    // Goes on as long as ServeOne returns true, which means the whole answer was sent under a head
    // that keeps the connection open.
    while (ServeOne(fd)) {
    }
}

bool TestHttpServer::ServeOne(int fd) {
    const std::string head = ReadRequestHead(fd, kMaxHeadBytes);
    const std::size_t methodEnd = head.find(' ');
    // If no space was found, npos + 1 wraps to 0 and the search is still well defined; the
    // condition below then rejects the head. For "GET /a HTTP/1.1" the spaces are at 3 and 6,
    // which gives the path "/a".
    const std::size_t pathEnd = head.find(' ', methodEnd + 1);
    if (!head.empty() && methodEnd != std::string::npos && pathEnd != std::string::npos) {
        Request request{
            head.substr(0, methodEnd),       head.substr(methodEnd + 1, pathEnd - methodEnd - 1),
            HeaderValue(head, "Range"),      head,
            HeaderValue(head, "If-Range"),   HeaderValue(head, "Host"),
            std::chrono::steady_clock::now()};
        // A proxy sends the absolute form; keep only the path.
        if (request.path.rfind("http://", 0) == 0) {
            const std::size_t slash = request.path.find('/', 7);
            request.path = slash == std::string::npos ? "/" : request.path.substr(slash);
        }
        {
            std::lock_guard lock(m_mutex);
            // Must come before Respond, because RefusalFor and WaitForGathering count this request
            // among the recorded ones.
            m_requests.push_back(request);
        }
        m_changed.notify_all();
        // Held through the whole answer, so a replacement made meanwhile does not free the content
        // being sent.
        const std::shared_ptr<const Version> pVersion = VersionFor(request);
        return Respond(fd, request, *pVersion);
    }
    return false;
}

// Takes effect for plain 200 answers to HEAD and for ranges in Normal mode; the other answers
// still close the connection.
void TestHttpServer::SetKeepAlive(bool bKeepAlive) {
    std::lock_guard lock(m_mutex);
    m_bKeepAlive = bKeepAlive;
}

bool TestHttpServer::IsKeepingAlive() const {
    std::lock_guard lock(m_mutex);
    return m_bKeepAlive;
}

// n covers all requests of this method since the server started, not since this call.
void TestHttpServer::RefuseFirst(std::string method, std::size_t n, Refusal refusal) {
    std::lock_guard lock(m_mutex);
    m_refusedMethod = std::move(method);
    m_nToRefuse = n;
    m_refusal = std::move(refusal);
}

std::optional<TestHttpServer::Refusal> TestHttpServer::RefusalFor(const Request& request) const {
    std::lock_guard lock(m_mutex);
    if (request.method != m_refusedMethod) {
        return std::nullopt;
    }
    // This request is among those recorded already.
    const auto nSoFar = static_cast<std::size_t>(
        std::count_if(m_requests.begin(), m_requests.end(),
                      [&](const Request& seen) { return seen.method == m_refusedMethod; }));
    // With n = 2 and requests coming one after another, the first two see counts 1 and 2 and are
    // refused; the third sees 3 and passes.
    return nSoFar <= m_nToRefuse ? std::optional<Refusal>(m_refusal) : std::nullopt;
}

std::size_t TestHttpServer::Connections() const {
    std::lock_guard lock(m_mutex);
    return m_nConnections;
}

// The order of the checks decides which setting wins: a refusal comes before any mode and before
// gathering, and redirects come before the split into HEAD and GET. True is returned only when the
// connection may carry another request.
bool TestHttpServer::Respond(int fd, const Request& request, const Version& version) {
    if (const std::optional<Refusal> refusal = RefusalFor(request)) {
        if (refusal->bReset) {
            // Lingering for zero seconds makes the close send a reset instead of an orderly end.
            const linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            return false;
        }
        const std::string retryAfter =
            refusal->retryAfter.empty() ? "" : Header("Retry-After", refusal->retryAfter);
        SendAll(fd, Head(refusal->status, retryAfter + Length(0)));
        return false;
    }
    if (request.method == "GET" && !WaitForGathering()) {
        return false;
    }
    // Read once, after the gathering, so a change made while GETs wait there applies to them, and
    // one answer does not mix two modes.
    const Mode mode = CurrentMode();
    if (mode == Mode::RedirectAway) {
        std::string location;
        {
            std::lock_guard lock(m_mutex);
            const bool bGetTarget = request.method == "GET" && !m_getRedirectTarget.empty();
            location = bGetTarget ? m_getRedirectTarget : m_redirectTarget;
        }
        SendAll(fd, Head("302 Found", Header("Location", location) + Length(0)));
        return false;
    }
    if (mode == Mode::NotFound) {
        SendAll(fd, Head("404 Not Found", Length(0)));
        return false;
    }
    // An interim answer: there is no return here, and the final answer follows on the same
    // connection.
    if (mode == Mode::EarlyHints) {
        SendAll(fd, "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n");
    }
    if (mode == Mode::Redirect) {
        const auto [hop, target] = RedirectHop(request.path);
        int nHops = 0;
        {
            std::lock_guard lock(m_mutex);
            nHops = m_nRedirectHops;
        }
        // With two hops, "/f" leads to "/r1/f" and that to "/r2/f", which is answered because 2 is
        // not below 2.
        if (hop < nHops) {
            const std::string location = "/r" + std::to_string(hop + 1) + target;
            SendAll(fd, Head("302 Found", Header("Location", location) + Length(0)));
            return false;
        }
    }
    if (request.method == "HEAD") {
        std::string length;
        {
            std::lock_guard lock(m_mutex);
            length =
                m_bHeadLengthSet ? m_headContentLength : std::to_string(version.content.size());
        }
        if (mode == Mode::RefuseHead || mode == Mode::RefuseHeadIgnoreRanges) {
            SendAll(fd, Head("405 Method Not Allowed", Length(0)));
        } else if (mode == Mode::HeadForbidden) {
            SendAll(fd, Head("403 Forbidden", Length(0)));
        } else if (mode == Mode::HeadWithoutLength || mode == Mode::Chunked ||
                   mode == Mode::ChunkedCut) {
            // In the chunked modes the GET states no length either, so HEAD agrees with it.
            SendAll(fd, Head("200 OK", ""));
        } else {
            const std::string headers =
                Header("Content-Length", length) + ValidatorHeaders(version);
            if (IsKeepingAlive()) {
                return SendAll(fd, KeptOpenHead("200 OK", headers));
            }
            SendAll(fd, Head("200 OK", headers));
        }
        return false;
    }
    if (request.method != "GET") {
        SendAll(fd, Head("501 Not Implemented", Length(0)));
        return false;
    }
    if (mode == Mode::TrickleBody) {
        SendTrickle(fd, version.content);
        return false;
    }
    if (mode == Mode::Chunked || mode == Mode::ChunkedCut) {
        SendChunked(fd, version, mode == Mode::Chunked);
        return false;
    }
    // Requiring a non-empty If-Range keeps an ETag or date that is not set, and so empty, from
    // matching.
    if (mode == Mode::NotModifiedOnIfRange && !request.range.empty() && !request.ifRange.empty() &&
        (request.ifRange == version.etag || request.ifRange == version.lastModified)) {
        SendAll(fd, Head("304 Not Modified", ValidatorHeaders(version)));
        return false;
    }
    if (mode == Mode::IgnoreRanges || mode == Mode::RefuseHeadIgnoreRanges) {
        const std::string head =
            Head("200 OK", Length(version.content.size()) + ValidatorHeaders(version));
        // The callback lets a wait during sending end early, returning false when the server
        // stops.
        if (!m_links.Answer(fd, head, version.content, [this](std::chrono::milliseconds time) {
                return WaitUnlessStopping(time);
            })) {
            NoteCutAnswer();
        }
        return false;
    }
    if (request.range.empty() || !IsIfRangeMet(request, version)) {
        SendAnswer(fd, Head("200 OK", Length(version.content.size()) + ValidatorHeaders(version)) +
                           version.content);
        return false;
    }
    return RespondToRange(fd, request.range, mode, version);
}

bool TestHttpServer::RespondToRange(int fd, const std::string& rangeText, Mode mode,
                                    const Version& version) {
    const std::optional<ByteRange> range = ParseRange(rangeText);
    const std::size_t size = version.content.size();
    // Also turns down every range of an empty content, so size - 1 below cannot wrap, and leaves a
    // range of at least one byte.
    if (!range || range->first >= size || (range->last && *range->last < range->first)) {
        SendAll(fd, Head("416 Range Not Satisfiable",
                         Header("Content-Range", "bytes */" + std::to_string(size)) + Length(0)));
        return false;
    }
    // In the other modes such a range is served, shortened to the content's end further down.
    if (range->last && *range->last >= size &&
        (mode == Mode::RefusePastEnd || mode == Mode::BadRequestPastEnd)) {
        SendAll(fd,
                mode == Mode::RefusePastEnd
                    ? Head("416 Range Not Satisfiable",
                           Header("Content-Range", "bytes */" + std::to_string(size)) + Length(0))
                    : Head("400 Bad Request", Length(0)));
        return false;
    }
    const bool bFirst = range->first == 0;
    const bool bFailFirst = mode == Mode::FailFirstHoldLater || mode == Mode::FailHeldRanges ||
                            mode == Mode::FailFirstPaceLater;
    // The range from 0 fails only once a later one has been reported, so the client has another
    // transfer open at that moment.
    if (bFailFirst && bFirst && !WaitForLaterRange()) {
        return false;
    }
    if (mode == Mode::FailRanges || (mode == Mode::FailLaterRanges && !bFirst) ||
        (bFailFirst && bFirst)) {
        std::string status;
        {
            std::lock_guard lock(m_mutex);
            status = m_rangeFailureStatus;
        }
        SendAll(fd, Head(status, Length(0)));
        return false;
    }
    // In the modes that fail the first range only later ranges get this far, so bFailFirst alone
    // holds them; FailFirstPaceLater is left out because it sends at once, slowly.
    const bool bHeld = mode == Mode::HoldRanges ||
                       (bFailFirst && mode != Mode::FailFirstPaceLater) ||
                       (mode == Mode::HoldLaterRanges && !bFirst);
    // Reported before the wait for release: the other way round, the range from 0 would not fail
    // until the test released this one.
    if (bHeld && bFailFirst) {
        NoteLaterRange();
    }
    if (bHeld && !WaitForRelease()) {
        return false;
    }
    if (mode == Mode::FailHeldRanges) {
        SendAll(fd, Head("500 Internal Server Error", Length(0)));
        return false;
    }
    std::size_t first = range->first;
    // For 1000 bytes, both "bytes=900-" and "bytes=900-1099" end at 999.
    std::size_t last = std::min(range->last.value_or(size - 1), size - 1);
    // Moves the range by one byte, and Content-Range states the moved one. Of 1000 bytes, 0-99
    // becomes 1-100, and 900-999, with no room after it, becomes 899-998.
    if (mode == Mode::WrongRange) {
        const bool bForward = last + 1 < size;
        first = bForward ? first + 1 : first - 1;
        last = bForward ? last + 1 : last - 1;
    }
    std::size_t count = last - first + 1;
    std::string body = version.content.substr(first, count);
    if (mode == Mode::ShiftedBody) {
        // The headers stay right while every byte moves one place: "abcd" is sent as "bcda".
        std::rotate(body.begin(), body.begin() + 1, body.end());
    }
    if (mode == Mode::ShortBody || mode == Mode::ShortBodyNoLength) {
        // Only the count shrinks: for 0-99, Content-Range still says 0-99 while Content-Length,
        // where it is sent, says 99.
        count -= 1;
    }
    if (mode == Mode::FailFirstPaceLater) {
        SendPaced(fd, Head("206 Partial Content", RangeHeader(first, last, size) + Length(count)),
                  body);
        return false;
    }
    if (mode == Mode::EndlessRange) {
        SendEndlessBody(fd, Head("206 Partial Content", RangeHeader(first, last, size)), body);
        return false;
    }
    std::string lengthHeader =
        mode == Mode::HugeLengthRange ? Header("Content-Length", kHugeLength) : Length(count);
    if (mode == Mode::ShortBodyNoLength) {
        lengthHeader.clear(); // the body ends where the connection closes
    }
    const std::string status = mode == Mode::OkWithRange ? "200 OK" : "206 Partial Content";
    // The digest is taken over the full body, even in modes that send less of it.
    const std::string head = Head(status, RangeHeader(first, last, size) + lengthHeader +
                                              ValidatorHeaders(version) + BodyMd5Header(body));
    if (mode == Mode::StallMidBody || mode == Mode::ResetMidBody) {
        SendAll(fd, head);
        // The head promises count bytes and half of them follow, 50 of 100. The connection then
        // either stays silent until the server stops or is reset.
        SendAll(fd, body.data(), count / 2);
        if (mode == Mode::StallMidBody) {
            WaitUntilStopping();
            return false;
        }
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        return false;
    }
    if (mode == Mode::Normal && IsKeepingAlive()) {
        // True, and so another request on this connection, only if everything was sent. A failure
        // here is not counted as a cut answer.
        return SendAll(fd,
                       KeptOpenHead(status, RangeHeader(first, last, size) + lengthHeader +
                                                ValidatorHeaders(version) + BodyMd5Header(body)) +
                           body);
    }
    if (mode == Mode::Normal) {
        const bool bSent = m_links.Answer(fd, head, body, [this](std::chrono::milliseconds time) {
            return WaitUnlessStopping(time);
        });
        if (!bSent) {
            NoteCutAnswer();
        }
        return false;
    }
    // The modes left over end here; count leaves off the last byte in the two short-body modes.
    SendAnswer(fd, head + body.substr(0, count));
    return false;
}
