/*
 * Hands the header text as UTF-8 to curl's parser and turns its -1 into an empty optional.
 */
#include "platform/core/HttpDate.h"

#include <curl/curl.h>

#include <string>

std::optional<std::int64_t> ParseHttpDate(const CString& strDate) {
    const std::string text = strDate.ToUtf8();
    const time_t nSeconds = curl_getdate(text.c_str(), nullptr);
    if (nSeconds == -1) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(nSeconds);
}
