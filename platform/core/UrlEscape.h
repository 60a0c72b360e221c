#pragma once
// A URL as people type or paste it, made fit for a request line, as browsers and the request
// component this layer stands in for do: in the path, query and fragment, the characters a URL may
// not carry raw (space, " < > \ ^ ` { | } and every byte past ASCII, taken as UTF-8) go out
// percent-escaped; a "%" followed by two hex digits is already an escape and stays, a lone
// "%" becomes "%25". Reserved characters (/ ? # & = : @ ; + …) and the host are left alone.
#include <QString>

#include <optional>
#include <string>

// Empty when the URL holds a control character (CR, LF, tab, DEL, …) anywhere.
std::optional<std::string> EscapedUrl(const QString& strUrl);
