#pragma once
// An HTTP/1.1 server on 127.0.0.1 for tests. It serves one content at any path, honours
// HEAD, single byte ranges (206 with Content-Range, 416 past the end) and If-Range, answers
// every request with "Connection: close" unless asked to keep connections open, and can
// misbehave on purpose. The content can be replaced by another version mid-download. It
// records every request. The destructor returns promptly even while clients are stalled.
#include "tests/support/LinkConditions.h"
#include "tests/support/LoopbackListener.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TestHttpServer {
  public:
    enum class Mode {
        Normal,
        FailRanges,        // every ranged GET: 500 (or SetRangeFailureStatus)
        FailLaterRanges,   // ranged GETs not starting at byte 0: 500
        IgnoreRanges,      // ranged GETs: 200 with the whole content
        HeadWithoutLength, // HEAD answers without Content-Length
        RefuseHead,        // HEAD answers 405
        ShortBody,         // 206 claiming the asked range, one byte short (consistent length)
        WrongRange,        // 206 with the range shifted one byte later, as Content-Range says
        StallMidBody,      // ranged GETs: headers and half the body, then silence
        ResetMidBody,      // ranged GETs: headers and half the body, then a TCP reset
        Redirect,          // every request is sent through RedirectHops() 302 redirects
        HoldRanges,        // ranged GETs wait until ReleaseHeld(), then are served normally
        // In the three Fail-first modes the range from byte 0 answers 500 only once a later
        // range is under way (held, or its body begun), so the failure finds it running.
        FailFirstHoldLater, // the range from byte 0: 500; later ranges held as in HoldRanges
        RedirectAway,       // every request: 302 to the URL given to SetRedirectTarget()
        OkWithRange,        // ranged GETs: 200 with the asked Content-Range, length and bytes
        EndlessRange,       // 206 with the asked Content-Range, no length, and bytes without end
        HugeLengthRange,    // 206 with the asked Content-Range, Content-Length 1610612736
        EarlyHints,         // a 103 interim answer before each answer of Normal mode
        FailHeldRanges,     // the range from byte 0: 500; later ranges held, then 500
        TrickleBody,        // GETs: 200 headers at once, then one body byte every kTrickleGap
        FailFirstPaceLater, // the range from byte 0: 500; later ranges 206, paced as below
        RefusePastEnd,      // ranged GETs ending past the last byte: 416, as some servers do
        BadRequestPastEnd,  // ranged GETs ending past the last byte: 400, as some servers do
        HoldLaterRanges,    // the range from byte 0 served; later ranges held as in HoldRanges
        ShortBodyNoLength,  // 206 with the asked Content-Range, no length, one byte short, close
        NotFound,           // every request: 404 Not Found
        // Ranged GETs whose If-Range names the served ETag or Last-Modified: 304 without a
        // body, as Ruby's WEBrick answers (it takes If-Range for If-None-Match).
        NotModifiedOnIfRange,
        HeadForbidden, // HEAD answers 403, as links signed for GET alone do; GETs as in Normal
        // A generated file: HEAD without Content-Length, every GET 200 and the whole content
        // in chunks, whatever range it asked for; ChunkedCut closes before the last chunk.
        Chunked,
        ChunkedCut,
        // HEAD answers 405, and every GET 200 with the whole content and its length.
        RefuseHeadIgnoreRanges,
        // Ranged GETs: 206 with the asked Content-Range and length, whose body is the content
        // one byte further on (its first byte moved to its end): well formed, wrong bytes.
        ShiftedBody,
    };

    // Slower than one byte a second, as a server starved of bandwidth may be.
    static constexpr std::chrono::milliseconds kTrickleGap{1500};
    // A paced body's rate in bytes a second (6.4 MB/s), so a range of megabytes takes a good
    // part of a second or more.
    static constexpr std::size_t kPaceRate = 64 * 1024 * 100;

    // One version of the served file: its bytes and the validators that its answers carry
    // (each header left out when empty).
    struct Version {
        std::string content;
        std::string etag;
        std::string lastModified;
        std::string date; // the Date header of its answers
        // Header lines that state its digests ("Repr-Digest: …\r\n"), sent with the
        // validators (ContentDigests.h makes them).
        std::string digestHeaders = {};
    };

    struct Request {
        std::string method;
        std::string path;
        std::string range;   // the Range header's value, empty when absent
        std::string head;    // the whole request head as received
        std::string ifRange; // the If-Range header's value, empty when absent
        std::string host;    // the Host header's value
        std::chrono::steady_clock::time_point arrival;
    };

    // How a busy or failing server turns a request away: a status line with an optional
    // Retry-After, or a TCP reset before any answer.
    struct Refusal {
        std::string status; // "503 Service Unavailable"
        std::string retryAfter;
        bool bReset = false;
    };

    explicit TestHttpServer(std::string content, Mode mode = Mode::Normal);
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;
    ~TestHttpServer();

    std::string Url(const std::string& path = "/file.bin") const;
    std::uint16_t Port() const { return m_listener.Port(); }

    void SetMode(Mode mode);
    // Number of redirects in Redirect mode (default 1).
    void SetRedirectHops(int nHops);
    // Where RedirectAway sends every request: any URL, of any scheme.
    void SetRedirectTarget(std::string url);
    // Where RedirectAway sends GETs instead, as a redirector over mirrors may (empty: the
    // same target as every other request).
    void SetGetRedirectTarget(std::string url);
    // The status line of the failures of FailRanges, FailLaterRanges and of the range from
    // byte 0 in the Fail-first modes (default "500 Internal Server Error").
    void SetRangeFailureStatus(std::string status);
    // Makes HEAD answer with this Content-Length text instead of the content's size.
    void SetHeadContentLength(std::string value);
    // Answers no GET until n GETs have arrived, so that every connection of a download is
    // under way before the first answer (a failure, say) reaches the client (default 0).
    void SetGetsToGather(std::size_t n);
    // Gives the content validators, sent with every HEAD answer and every 200 or 206 of a GET,
    // and the Date those answers carry (each left out when empty).
    void SetValidators(std::string etag, std::string lastModified, std::string date = {});
    // Gives the header lines that state the content's digests, sent as its validators are.
    void SetDigestHeaders(std::string lines);
    // Whether every 206 carries a Content-MD5 of its own body, as RFC 1864 defines it
    // (default false).
    void SetRangeContentMd5(bool bStated);
    // Replaces the content with next, as a re-upload in place does, when GET number nGet
    // (counted from 0) arrives: that GET and every request after it are answered from next.
    void ReplaceAtGet(Version next, std::size_t nGet);
    // Replaces the content with next now, as a re-upload between two downloads does.
    void Replace(Version next);
    // Whether a ranged GET whose If-Range names neither the served version's strong ETag nor
    // its Last-Modified date is answered 200 with the whole content, as HTTP asks (default),
    // or with its range regardless, as a server that ignores If-Range does.
    void SetHonoursIfRange(bool bHonours);
    // Whether the HEAD answers and the ranged GETs of Normal mode leave their connection open
    // for the next request, as most servers do (default: every answer closes it). Those GETs
    // then go out at once, whatever the links say.
    void SetKeepAlive(bool bKeepAlive);
    // Turns away the first n requests of method ("HEAD" or "GET") as refusal says, whatever
    // the mode; later ones are answered as the mode says.
    void RefuseFirst(std::string method, std::size_t n, Refusal refusal);
    // The connections accepted so far.
    std::size_t Connections() const;

    // How the links carry the bodies of ranged GETs in Normal mode, and of every GET in the
    // modes that ignore ranges: rates, faults, a limit.
    LinkConditions& Links() { return m_links; }
    const LinkConditions& Links() const { return m_links; }

    std::vector<Request> Requests() const;
    // The number of GETs received.
    std::size_t GetCount() const;
    // The Range headers of the GETs received, sorted, so tests need not depend on arrival order.
    std::vector<std::string> SortedRanges() const;
    // Waits until at least n requests have arrived; false when the timeout passes first.
    bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;
    // Lets held ranged GETs (HoldRanges) go on.
    void ReleaseHeld();
    // Waits until at least n answers with a body could not be sent whole because the client
    // closed the connection; false when the timeout passes first.
    bool WaitForCutAnswers(std::size_t n, std::chrono::milliseconds timeout) const;
    std::size_t CutAnswers() const;
    // Body bytes that paced answers handed to the connection, all of them together (they go
    // out through the links, which count them).
    std::size_t PacedBytesSent() const;

  private:
    void Serve(int fd);
    // Reads and answers one request; true when the connection takes another.
    bool ServeOne(int fd);
    // The version a request is answered from, replacing the content first when it is due.
    std::shared_ptr<const Version> VersionFor(const Request& request);
    bool IsIfRangeMet(const Request& request, const Version& version) const;
    // Both true when the answer left the connection open for another request.
    bool Respond(int fd, const Request& request, const Version& version);
    bool RespondToRange(int fd, const std::string& range, Mode mode, const Version& version);
    bool IsKeepingAlive() const;
    // The refusal due to this request, if RefuseFirst named it.
    std::optional<Refusal> RefusalFor(const Request& request) const;
    // The Content-MD5 line of a 206 with this body, when SetRangeContentMd5 asks for one.
    std::string BodyMd5Header(const std::string& body) const;
    // Sends a body answer and counts it when the client cut it short.
    void SendAnswer(int fd, const std::string& answer);
    void SendEndlessBody(int fd, const std::string& head, const std::string& body);
    void SendTrickle(int fd, const std::string& content);
    // The content as chunks, with the last, empty chunk only when bWhole.
    void SendChunked(int fd, const Version& version, bool bWhole);
    void SendPaced(int fd, const std::string& head, const std::string& body);
    // Counts a later range as under way, for the Fail-first modes.
    void NoteLaterRange();
    // Waits until a later range is under way or the destructor runs; true in the first case.
    bool WaitForLaterRange();
    // Waits until SetGetsToGather's number of GETs have arrived or the destructor runs.
    bool WaitForGathering();
    void NoteCutAnswer();
    // Blocks until ReleaseHeld() or the destructor; true when released.
    bool WaitForRelease();
    void WaitUntilStopping();
    // Waits for the time given or the destructor; true when the time passed.
    bool WaitUnlessStopping(std::chrono::milliseconds time);
    Mode CurrentMode() const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    Mode m_mode = Mode::Normal;
    std::shared_ptr<const Version> m_pVersion; // answers in progress hold theirs
    std::shared_ptr<const Version> m_pNext;    // null: no replacement due
    std::size_t m_nReplaceAtGet = 0;
    std::size_t m_nGets = 0;
    bool m_bHonoursIfRange = true;
    bool m_bKeepAlive = false;
    std::string m_refusedMethod;
    std::size_t m_nToRefuse = 0;
    Refusal m_refusal;
    std::size_t m_nConnections = 0;
    bool m_bRangeContentMd5 = false;
    int m_nRedirectHops = 1;
    std::string m_redirectTarget;
    std::string m_getRedirectTarget;
    std::string m_rangeFailureStatus = "500 Internal Server Error";
    std::string m_headContentLength; // empty: the content's size
    bool m_bHeadLengthSet = false;
    bool m_bReleased = false;
    bool m_bStopping = false; // wakes held and stalled answers
    std::size_t m_nCutAnswers = 0;
    std::size_t m_nLaterRanges = 0;
    std::size_t m_nGetsToGather = 0;
    std::vector<Request> m_requests;
    LinkConditions m_links;
    // Last: its threads use everything above, so it starts after it and stops before it.
    LoopbackListener m_listener;
};
