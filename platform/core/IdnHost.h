#pragma once
// International host names in the form DNS and HTTP carry them.
#include <optional>
#include <string>

// The IDNA (punycode) form of a host name written in UTF-8 ("例子.test" is
// "xn--fsqu00a.test"), converted as curl converts it under a UTF-8 locale, whatever the
// locale of this process; an ASCII name as it is; nothing when the name has no such form.
// libcurl converts by the locale's encoding, so under LANG=C, or in a process that never
// sets a locale, it refuses every such name.
std::optional<std::string> AsciiHostName(const std::string& utf8Host);
