#pragma once
// Optional arguments and the response body of the request object: an absent value, a text,
// or an array of bytes. A byte array is shared, never copied, when the variant is copied.
#include "platform/core/CString.h"

#include <memory>
#include <variant>
#include <vector>

// A body from 128 KiB up is a mapping of its own that goes back to the system when freed
// (MallocThreshold.h).
using ByteArray = std::vector<BYTE>;

class _variant_t {
  public:
    // The absent argument.
    _variant_t() = default;
    _variant_t(const wchar_t* psz) : m_value(CString(psz)) {}
    explicit _variant_t(CString str) : m_value(std::move(str)) {}
    explicit _variant_t(std::shared_ptr<const ByteArray> bytes) : m_value(std::move(bytes)) {}

    bool IsMissing() const { return std::holds_alternative<std::monostate>(m_value); }
    // The text held, or null when this is not a text.
    const CString* Text() const { return std::get_if<CString>(&m_value); }

    // The byte array's element count and data; 0 and null when this holds no array.
    DWORD ByteCount() const;
    const BYTE* ByteData() const;

  private:
    std::variant<std::monostate, CString, std::shared_ptr<const ByteArray>> m_value;
};

inline const _variant_t vtMissing;

inline DWORD _variant_t::ByteCount() const {
    const auto* bytes = std::get_if<std::shared_ptr<const ByteArray>>(&m_value);
    return bytes != nullptr && *bytes ? static_cast<DWORD>((*bytes)->size()) : 0;
}

inline const BYTE* _variant_t::ByteData() const {
    const auto* bytes = std::get_if<std::shared_ptr<const ByteArray>>(&m_value);
    return bytes != nullptr && *bytes ? (*bytes)->data() : nullptr;
}
