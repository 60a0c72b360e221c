#pragma once
// Whether a server's answer to a ranged GET is the range that was asked for, of the file
// version the size probe saw, judged at its headers so that a wrong answer is stopped before
// its body is taken; and, when it is not, why, in the words of FailureReason.
#include "engine/ByteRange.h"
#include "engine/FileVersion.h"
#include "engine/ProbedFile.h"
#include "platform/core/WinHttpRequest.h"

#include <QStringList>

#include <optional>

// The status of an answer that carries the range asked for.
constexpr LONG kPartialContent = 206;
// The status of an answer that carries the whole file, whatever range was asked for.
constexpr LONG kOk = 200;

// The judgement of one answer.
struct RangeVerdict {
    bool bTaken = false;
    // Of an answer taken, the body's bytes: the range's length, or none for a body that runs
    // to its end, as one of a file whose size is not known may.
    std::optional<ULONGLONG> nBodyBytes;
    CString strRefusal; // why it was refused; empty when taken
    // The status when the answer was refused for its status alone (a 503, say, of the same
    // version), so that a caller can tell a busy server from a wrong answer; else 0.
    LONG nRefusedStatus = 0;
    bool bOtherVersion = false; // refused as an answer of another version of the file

    // The verdict as a request's response check gives it: the body bytes it may store (all
    // that come, for a body that runs to its end), or -1 to refuse it.
    LONGLONG BodyAllowance() const;
};

// The refusal of an answer of another version of the file: "服务器上的文件已改变：" and what
// changed ("ETag "a" → "b"").
RangeVerdict ChangedVersion(const QStringList& changes);

// Whether an answer with this status can carry the range: 206 always; 200 only when the
// range is the whole file, since a server without ranges answers every GET with 200 and the
// whole file, which is then exactly what was asked for.
bool IsRangeStatus(LONG nStatus, const ByteRange& range, ULONGLONG nFileSize);

// Takes the answer when its status can carry the range (IsRangeStatus), a "Content-Range"
// is equal to the range (required with 206, optional with 200), a "Content-Length", when
// present, equals the range's length, and, unless the range is the whole file, the answer is
// of the probed version (IsSameVersion). An answer for the whole file is one version by
// itself, so it may be a newer one. Otherwise refuses it, saying why by its first failed
// condition; a changed version is named before a status, since a server that honours
// If-Range answers a changed file with 200 and the new file.
// A file of unknown size (Serving::UnknownLength) is taken from a 200 answer of the probed
// version, as long as it runs, or as its Content-Length says.
RangeVerdict JudgeRangeAnswer(const IResponseHead& head, const AskedRange& range,
                              const ProbedFile& file);

// Whether an answer to a ranged GET carries the whole file instead, of the probed version and
// size: a server that ignores ranges, whose one answer can carry the whole download.
bool IsWholeFileAnswer(const IResponseHead& head, const ProbedFile& file);
