/*
 * Reads one header field value as a dictionary in a single left-to-right pass without
 * backtracking. The parser's only state is a view of the unread text, which each step shortens
 * from the front, so the steps must run in the grammar's order. Control goes from the member loop
 * to a key, then a value, then its parameters, and a false from any of them ends the whole parse
 * with no result. Values other than byte sequences are checked and dropped.
 */
#include "engine/StructuredDictionary.h"

#include <cctype>

namespace {

// The steps of the standard's parsing algorithms over one field value. Each Parse* step
// consumes what it reads and answers false when the text breaks the syntax.
class DictionaryParser {
  public:
    explicit DictionaryParser(std::string_view text) : m_text(text) {}

    // Empty or blank text gives an empty dictionary, not a failure. Members read before a syntax
    // error are thrown away with the rest.
    std::optional<StructuredDictionary> Dictionary() {
        DiscardWhitespace();
        StructuredDictionary members;
        while (!m_text.empty()) {
            std::string key;
            // Declared afresh for each member, so a value without bytes cannot inherit those of
            // the member before.
            std::optional<QByteArray> bytes;
            if (!ParseKey(key) || !ParseMemberValue(bytes)) {
                return std::nullopt;
            }
            members[key] = bytes;
            DiscardWhitespace();
            if (m_text.empty()) {
                break;
            }
            // After a member only a comma may follow: "a=1 b=2" fails here.
            if (!Consume(',')) {
                return std::nullopt;
            }
            DiscardWhitespace();
            if (m_text.empty()) { // a trailing comma
                return std::nullopt;
            }
        }
        return members;
    }

  private:
    static bool IsLowerAlpha(char ch) { return ch >= 'a' && ch <= 'z'; }
    // The cast matters: std::isalpha is undefined for a negative char, which a byte above 0x7F can
    // be.
    static bool IsAlpha(char ch) { return std::isalpha(static_cast<unsigned char>(ch)) != 0; }
    static bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
    static bool IsTokenChar(char ch) {
        static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~:/";
        return IsAlpha(ch) || IsDigit(ch) || kSymbols.find(ch) != std::string_view::npos;
    }
    static bool IsBase64Char(char ch) {
        return IsAlpha(ch) || IsDigit(ch) || ch == '+' || ch == '/' || ch == '=';
    }

    // The '\0' at the end of the text matches none of the characters the callers test for, so they
    // need no separate check for emptiness.
    char Next() const { return m_text.empty() ? '\0' : m_text.front(); }
    bool Consume(char ch) {
        if (m_text.empty() || m_text.front() != ch) {
            return false;
        }
        m_text.remove_prefix(1);
        return true;
    }
    // Inside inner lists and parameters only spaces may be skipped; tabs are accepted only around
    // members.
    void DiscardSpaces() {
        while (Next() == ' ') {
            m_text.remove_prefix(1);
        }
    }
    void DiscardWhitespace() {
        while (Next() == ' ' || Next() == '\t') {
            m_text.remove_prefix(1);
        }
    }
    // Takes characters while they pass isPart.
    template <typename IsPart> std::string_view TakeWhile(IsPart isPart) {
        std::size_t n = 0;
        while (n < m_text.size() && isPart(m_text[n])) {
            ++n;
        }
        const std::string_view taken = m_text.substr(0, n);
        m_text.remove_prefix(n);
        return taken;
    }

    // The check of the first character also guarantees that the key is not empty. "Abc" and "1a"
    // fail, "a1" passes.
    bool ParseKey(std::string& key) {
        if (!IsLowerAlpha(Next()) && Next() != '*') {
            return false;
        }
        key = TakeWhile([](char ch) {
            return IsLowerAlpha(ch) || IsDigit(ch) || ch == '_' || ch == '-' || ch == '.' ||
                   ch == '*';
        });
        return true;
    }

    // "=value", or nothing for a true boolean; then the member's parameters.
    bool ParseMemberValue(std::optional<QByteArray>& bytes) {
        if (!Consume('=')) {
            return ParseParameters();
        }
        // Byte sequences inside an inner list are not reported, so such a member keeps an empty
        // optional.
        if (Next() == '(') {
            return ParseInnerList();
        }
        return ParseBareItem(bytes) && ParseParameters();
    }

    bool ParseInnerList() {
        Consume('(');
        for (;;) {
            DiscardSpaces();
            if (Consume(')')) {
                return ParseParameters();
            }
            std::optional<QByteArray> ignored;
            if (!ParseBareItem(ignored) || !ParseParameters()) {
                return false;
            }
            // Items need a space between them: "(1 2)" passes, "(1\"a\")" does not. Text that ends
            // before the ")" fails here too, or in ParseBareItem after a space.
            if (Next() != ' ' && Next() != ')') {
                return false;
            }
        }
    }

    bool ParseParameters() {
        while (Consume(';')) {
            DiscardSpaces();
            std::string key;
            if (!ParseKey(key)) {
                return false;
            }
            // A parameter's bytes go here so that they cannot overwrite the member's own:
            // "a=1;b=:AQ==:" leaves a without bytes. A parameter without "=" is valid as well.
            std::optional<QByteArray> ignored;
            if (Consume('=') && !ParseBareItem(ignored)) {
                return false;
            }
        }
        return true;
    }

    bool ParseBareItem(std::optional<QByteArray>& bytes) {
        const char ch = Next();
        if (ch == '-' || IsDigit(ch)) {
            return ParseNumber();
        }
        if (ch == '"') {
            return ParseString();
        }
        if (ch == '*' || IsAlpha(ch)) {
            TakeWhile(IsTokenChar);
            return true;
        }
        if (ch == ':') {
            return ParseByteSequence(bytes);
        }
        if (ch == '?') {
            m_text.remove_prefix(1);
            return Consume('0') || Consume('1');
        }
        return false;
    }

    // An integer of at most 15 digits, or a decimal of at most 12 digits, a dot and 1 to 3.
    bool ParseNumber() {
        Consume('-');
        // All the digits are taken before they are counted, so a sixteenth makes the number fail
        // instead of being left over as text.
        const std::size_t nWhole = TakeWhile(IsDigit).size();
        if (nWhole == 0 || nWhole > 15) {
            return false;
        }
        if (!Consume('.')) {
            return true;
        }
        const std::size_t nFraction = TakeWhile(IsDigit).size();
        // The limit of 12 can be applied only once a dot is seen: 1234567890123 passes as an
        // integer, but 1234567890123.5 fails.
        return nWhole <= 12 && nFraction >= 1 && nFraction <= 3;
    }

    bool ParseString() {
        Consume('"');
        while (!m_text.empty()) {
            const char ch = m_text.front();
            m_text.remove_prefix(1);
            if (ch == '"') {
                return true;
            }
            // A backslash must be followed by a quote or another backslash, which is consumed here
            // so that an escaped quote does not end the string.
            if (ch == '\\' && !Consume('"') && !Consume('\\')) {
                return false;
            }
            // Where char is signed, bytes from 0x80 up are negative and fail the first test; where
            // it is unsigned, they fail the second.
            if (ch < 0x20 || ch > 0x7E) {
                return false;
            }
        }
        return false;
    }

    bool ParseByteSequence(std::optional<QByteArray>& bytes) {
        Consume(':');
        const std::string_view encoded = TakeWhile(IsBase64Char);
        if (!Consume(':')) {
            return false;
        }
        const auto decoded =
            QByteArray::fromBase64Encoding(QByteArray(encoded.data(), qsizetype(encoded.size())),
                                           QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            return false;
        }
        // An empty sequence "::" still sets the optional, to an empty array, which keeps it
        // distinct from a value of another kind.
        bytes = decoded.decoded;
        return true;
    }

    // Only a view: the caller's text must outlive the parser.
    std::string_view m_text;
};

} // namespace

std::optional<StructuredDictionary> ParseStructuredDictionary(std::string_view text) {
    return DictionaryParser(text).Dictionary();
}
