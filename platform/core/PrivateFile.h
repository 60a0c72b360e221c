#pragma once
// Small files the copies of the program share in the proxy's folder and that no one else may
// read (the proxy's secret, the stamp of its settings): of mode 0600, replaced whole.
#include <cstddef>
#include <optional>
#include <string>

// Puts text in the file at path, replacing what was there: a new file renamed over the old,
// so that a reader sees one text or the other, whole. False, with the reason in strError,
// when it cannot.
bool WritePrivateFile(const std::string& path, const std::string& text, std::string& strError);

// The file's text, up to nMaxBytes; nullopt unless it is a regular file of this user that
// no one else may read.
std::optional<std::string> ReadPrivateFile(const std::string& path, std::size_t nMaxBytes);
