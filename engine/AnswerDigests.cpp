/*
 * Gathers the digests an answer's headers state for the whole file. Each header name is paired
 * with its parser, and Read sends what it finds to either the stated or the unreadable list.
 * Content-MD5 goes through the same step, but only after a check of the status and Content-Range.
 * A request object is first wrapped as a response head, so both entry points share one path.
 */
#include "engine/AnswerDigests.h"

#include "engine/DigestFields.h"

#include <optional>

namespace {

constexpr LONG kWholeFileStatus = 200;

using DigestParser = std::optional<StatedDigests> (*)(const QString&);

struct DigestHeader {
    const char* pszName;
    DigestParser parse;
};

constexpr DigestHeader kWholeFileHeaders[] = {
    {"Repr-Digest", ParseReprDigest},
    {"Digest", ParseDigestList},
    {"x-goog-hash", ParseDigestList},
};

constexpr DigestHeader kBodyHeader{"Content-MD5", ParseContentMd5};

bool CarriesWholeFile(const IResponseHead& head) {
    CString strIgnored;
    return head.Status() == kWholeFileStatus && !head.Header("Content-Range", strIgnored);
}

// A response held by a request object, seen as a response check sees one.
class HeldResponseHead final : public IResponseHead {
  public:
    explicit HeldResponseHead(IWinHttpRequestPtr pHttpReq) : m_pHttpReq(std::move(pHttpReq)) {}

    LONG Status() const override { return m_pHttpReq->GetStatus(); }
    bool Header(const char* pszName, CString& strValue) const override {
        // GetResponseHeader signals a missing header by throwing, which becomes a plain false
        // here.
        try {
            strValue = m_pHttpReq->GetResponseHeader(CString(QString::fromLatin1(pszName)));
            return true;
        } catch (const _com_error&) {
            return false; // the answer lacks it
        }
    }

  private:
    IWinHttpRequestPtr m_pHttpReq;
};

void Read(const IResponseHead& head, const DigestHeader& header, AnswerDigests& answer) {
    CString strValue;
    // An absent header leaves both lists as they were.
    if (!head.HeaderLines(header.pszName, strValue)) {
        return;
    }
    const QString strText = strValue.ToQString().trimmed();
    // Success can still mean an empty map: "crc32c=AAAAAA==" names no algorithm the engine
    // computes, so it is stated with no digests, not unreadable.
    if (std::optional<StatedDigests> digests = header.parse(strText)) {
        answer.stated.push_back(std::move(*digests));
    } else {
        answer.unreadable << QStringLiteral("%1: %2").arg(QLatin1String(header.pszName), strText);
    }
}

} // namespace

AnswerDigests ReadAnswerDigests(const IResponseHead& head) {
    AnswerDigests answer;
    for (const DigestHeader& header : kWholeFileHeaders) {
        Read(head, header, answer);
    }
    if (CarriesWholeFile(head)) {
        Read(head, kBodyHeader, answer);
    }
    return answer;
}

AnswerDigests ReadAnswerDigests(IWinHttpRequestPtr pHttpReq) {
    // The temporary wrapper lives until the call returns, and the result keeps no reference to it.
    return ReadAnswerDigests(HeldResponseHead(std::move(pHttpReq)));
}
