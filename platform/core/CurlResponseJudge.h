#pragma once
// The response check of one Send: it judges the final response once, at the end of its
// headers (interim answers and followed redirects pass by), and bounds the body it lets in.
#include "platform/core/CString.h"
#include "platform/core/WinHttpRequest.h"

#include <curl/curl.h>

#include <cstddef>
#include <string_view>
#include <utility>

// The value of a header of the last response received so far; false when it has none.
bool FindCurlHeader(CURL* pCurl, const char* pszName, CString& strValue);
// Every line of that header, joined by ", "; false when it has none.
bool FindCurlHeaderLines(CURL* pCurl, const char* pszName, CString& strValue);

// Whether a header line is a response's status line ("HTTP/1.1 404 Not Found").
bool IsStatusLine(std::string_view line);
// The reason phrase of a status line ("Not Found"); empty when it has none (HTTP/2).
CString ReasonPhrase(std::string_view statusLine);

class CurlResponseJudge {
  public:
    // The check the next Send runs; null lets every body up to 2^31 - 1 bytes in.
    void SetCheck(ResponseCheck check) { m_check = std::move(check); }
    // Forgets the last Send's verdict; the check stays. bKeepsBody: the next body is kept in
    // memory rather than handed on as it arrives.
    void Restart(bool bKeepsBody);

    // At the blank line that ends a header block, whose status line had strStatusText for
    // reason phrase: false when the response is refused. On acceptance a body that is kept
    // is reserved at the allowed size, so it never moves as it grows.
    bool AtHeaderEnd(CURL* pCurl, const CString& strStatusText, ByteArray& body);
    // Whether a body of nTotal bytes may be held; false refuses the rest of the response.
    bool AllowsBody(std::size_t nTotal);

    // Refused by the check, or for a body longer than it allowed.
    bool Refused() const { return m_bRefused; }
    // Refused for a body longer than the check allowed: AllowedBytes() came and more followed.
    bool Overran() const { return m_bOverran; }
    std::size_t AllowedBytes() const { return m_nAllowedBytes; }
    // A check was set, yet no final response reached it.
    bool MissedFinalResponse() const { return m_check && !m_bJudged; }

  private:
    bool JudgeFinalResponse(CURL* pCurl, LONG nStatus, const CString& strStatusText,
                            ByteArray& body);

    ResponseCheck m_check;
    std::size_t m_nAllowedBytes = 0;
    bool m_bKeepsBody = true;
    bool m_bJudged = false;
    bool m_bRefused = false;
    bool m_bOverran = false;
};
