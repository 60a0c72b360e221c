#pragma once
// Reading the dates of HTTP headers ("Date", "Last-Modified").
#include "platform/core/CString.h"

#include <cstdint>
#include <optional>

// The seconds since 1970 that an HTTP date names, read as curl reads it (the three formats
// HTTP allows, and the variants servers send); nothing when the text is no date.
std::optional<std::int64_t> ParseHttpDate(const CString& strDate);
