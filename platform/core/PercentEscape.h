#pragma once
// Percent-escapes ("%" and two hex digits) in URLs and in the user information of proxy
// settings. Header only, without Qt: the local proxy's reading of the user's proxy variables
// uses it too, and links nothing of this layer.
#include <cstddef>
#include <string>
#include <string_view>

// The value of a hex digit; -1 for any other character.
inline int HexValue(char ch) {
    if (ch >= '0' && ch <= '9') {
        return ch - '0';
    }
    if (ch >= 'A' && ch <= 'F') {
        return ch - 'A' + 10;
    }
    return ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
}

// Whether the character at nAt of text is a "%" that begins an escape: two hex digits follow.
inline bool IsPercentEscape(std::string_view text, std::size_t nAt) {
    return text[nAt] == '%' && nAt + 2 < text.size() && HexValue(text[nAt + 1]) >= 0 &&
           HexValue(text[nAt + 2]) >= 0;
}

// text with every escape ("%" and two hex digits) decoded to its byte; a "%" that begins
// none stays as it is, as curl and browsers leave it.
inline std::string PercentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsPercentEscape(text, i)) {
            decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}
