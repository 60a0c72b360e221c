#pragma once
// A Dictionary structured field (RFC 8941), such as Repr-Digest, read by the standard's own
// parsing algorithm: every member is checked for its form, but only byte sequences are kept,
// the one kind of value the engine reads.
#include <QByteArray>

#include <map>
#include <optional>
#include <string>
#include <string_view>

// Each member's key, and the member's bytes when its value is a byte sequence (nothing for
// any other value: a number, a token, an inner list…). A later member of the same key
// replaces an earlier one, as the standard says.
using StructuredDictionary = std::map<std::string, std::optional<QByteArray>>;

// The field value read as a dictionary; nothing when it is not one as a whole.
std::optional<StructuredDictionary> ParseStructuredDictionary(std::string_view text);
