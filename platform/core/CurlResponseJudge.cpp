#include "platform/core/CurlResponseJudge.h"

#include <QStringList>

#include <algorithm>
#include <limits>

namespace {

// A kept body is an array with a 32-bit element count: never more than 2^31 - 1 bytes.
constexpr std::size_t kMaxBodyBytes = std::numeric_limits<LONG>::max();

// A response whose headers have arrived, as a response check sees it.
class CurlResponseHead final : public IResponseHead {
  public:
    CurlResponseHead(CURL* pCurl, LONG nStatus, CString strStatusText)
        : m_pCurl(pCurl), m_nStatus(nStatus), m_strStatusText(std::move(strStatusText)) {}

    LONG Status() const override { return m_nStatus; }
    CString StatusText() const override { return m_strStatusText; }
    bool Header(const char* pszName, CString& strValue) const override {
        return FindCurlHeader(m_pCurl, pszName, strValue);
    }
    bool HeaderLines(const char* pszName, CString& strValue) const override {
        return FindCurlHeaderLines(m_pCurl, pszName, strValue);
    }
    CString Url() const override {
        char* pszUrl = nullptr;
        if (curl_easy_getinfo(m_pCurl, CURLINFO_EFFECTIVE_URL, &pszUrl) != CURLE_OK ||
            pszUrl == nullptr) {
            return {};
        }
        return CString(QString::fromUtf8(pszUrl));
    }

  private:
    CURL* m_pCurl = nullptr;
    LONG m_nStatus = 0;
    CString m_strStatusText;
};

// An answer libcurl follows rather than returns: a redirect status with a place to go.
bool IsFollowedRedirect(CURL* pCurl, long nStatus) {
    const bool bRedirect =
        nStatus == 301 || nStatus == 302 || nStatus == 303 || nStatus == 307 || nStatus == 308;
    CString strLocation;
    return bRedirect && FindCurlHeader(pCurl, "Location", strLocation);
}

} // namespace

bool FindCurlHeader(CURL* pCurl, const char* pszName, CString& strValue) {
    curl_header* pHeader = nullptr;
    if (curl_easy_header(pCurl, pszName, 0, CURLH_HEADER, -1, &pHeader) != CURLHE_OK) {
        return false;
    }
    strValue = CString(QString::fromLatin1(pHeader->value));
    return true;
}

bool FindCurlHeaderLines(CURL* pCurl, const char* pszName, CString& strValue) {
    curl_header* pHeader = nullptr;
    QStringList values;
    for (std::size_t nIndex = 0;
         curl_easy_header(pCurl, pszName, nIndex, CURLH_HEADER, -1, &pHeader) == CURLHE_OK;
         ++nIndex) {
        values << QString::fromLatin1(pHeader->value);
    }
    if (values.isEmpty()) {
        return false;
    }
    strValue = CString(values.join(QStringLiteral(", ")));
    return true;
}

bool IsStatusLine(std::string_view line) {
    return line.starts_with("HTTP/");
}

CString ReasonPhrase(std::string_view statusLine) {
    // The version, the code, then the phrase, which may hold spaces of its own.
    const QString strLine =
        QString::fromLatin1(statusLine.data(), qsizetype(statusLine.size())).trimmed();
    return CString(strLine.section(QLatin1Char(' '), 2).trimmed());
}

void CurlResponseJudge::Restart(bool bKeepsBody) {
    m_bKeepsBody = bKeepsBody;
    m_nAllowedBytes = kMaxBodyBytes;
    m_bJudged = false;
    m_bRefused = false;
    m_bOverran = false;
}

bool CurlResponseJudge::AtHeaderEnd(CURL* pCurl, const CString& strStatusText, ByteArray& body) {
    long nStatus = 0;
    if (!m_check || m_bJudged ||
        curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &nStatus) != CURLE_OK) {
        return !m_bRefused;
    }
    if (nStatus < 200 || IsFollowedRedirect(pCurl, nStatus)) {
        return true; // an interim answer or a redirect: the final response is still to come
    }
    return JudgeFinalResponse(pCurl, static_cast<LONG>(nStatus), strStatusText, body);
}

bool CurlResponseJudge::JudgeFinalResponse(CURL* pCurl, LONG nStatus, const CString& strStatusText,
                                           ByteArray& body) {
    m_bJudged = true;
    try {
        const LONGLONG nAllowed = m_check(CurlResponseHead(pCurl, nStatus, strStatusText));
        m_bRefused = nAllowed < 0;
        if (!m_bRefused) {
            m_nAllowedBytes = static_cast<std::size_t>(nAllowed);
            if (m_bKeepsBody) {
                // The whole allowance at once, so the body is never moved as it grows.
                m_nAllowedBytes = std::min(m_nAllowedBytes, kMaxBodyBytes);
                body.reserve(m_nAllowedBytes);
            }
        }
    } catch (...) { // nothing may cross libcurl; an answer that cannot be judged is refused
        m_bRefused = true;
    }
    return !m_bRefused;
}

bool CurlResponseJudge::AllowsBody(std::size_t nTotal) {
    if (m_check && !m_bJudged) {
        m_bRefused = true; // no body byte is stored before the check has passed
        return false;
    }
    if (nTotal > m_nAllowedBytes) {
        m_bRefused = m_bJudged;
        m_bOverran = m_bJudged;
        return false;
    }
    return true;
}
