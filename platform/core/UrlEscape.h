#pragma once
// A URL as people type or paste it, made fit for a request line, as browsers and the request
// component this layer stands in for do: in the path, query and fragment, the characters a URL may
// not carry raw (space, " < > \ ^ ` { | } and every byte past ASCII, taken as UTF-8) go out
// percent-escaped; a "%" followed by two hex digits is already an escape and stays, a lone
// "%" becomes "%25". Reserved characters (/ ? # & = : @ ; + …) are left alone. A host beyond
// ASCII goes out in its IDNA form ("例子.test" as "xn--fsqu00a.test"), whatever the locale.
#include "platform/core/PercentEscape.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

// Empty when the URL holds a control character anywhere: C0 (CR, LF, tab, …), DEL, or C1
// (U+0080 to U+009F, such as NEL, U+0085). Escaping would make a C1 one harmless on the
// wire, but it would then be saved raw in the file name, which is never to hold one. Empty
// too when the host has no IDNA form.
std::optional<std::string> EscapedUrl(const QString& strUrl);
