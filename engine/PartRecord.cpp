/*
 * Turns a part file's record into the bytes of a slot and back, believing nothing it reads until a
 * digest agrees. Encoding writes the magic, sequence, size, two length-prefixed texts and the
 * ranges, then a SHA-256 over all of that. DecodeSlot reads the same fields in the same order, so
 * a change to one side has to be made to the other. DecodeRecord decodes both halves of the
 * trailer, picks one by sequence and checks its ranges last. Encoding checks no size itself, so
 * the range list has to be cut beforehand.
 */
#include "engine/PartRecord.h"

#include <QCryptographicHash>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr std::array<char, 8> kMagic{'T', 'V', 'P', 'A', 'R', 'T', '0', '1'};
constexpr std::size_t kDigestBytes = 32; // SHA-256
// Start and end of a range, 8 bytes each.
constexpr std::size_t kRangeBytes = 16;
// The magic, the sequence, the size, the two texts' lengths and the range count.
constexpr std::size_t kFixedBytes = kMagic.size() + 8 + 8 + 4 + 4 + 4 + kDigestBytes;

QByteArray Digest(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Least significant byte first, whatever the machine's own order: 0x0102 at width 4 is stored as
// 02 01 00 00. SlotReader::Number undoes exactly this.
void PutNumber(QByteArray& bytes, ULONGLONG nValue, std::size_t nWidth) {
    for (std::size_t i = 0; i < nWidth; ++i) {
        bytes.append(static_cast<char>((nValue >> (8 * i)) & 0xFF));
    }
}

void PutText(QByteArray& bytes, const CString& strText) {
    const QByteArray utf8 = strText.ToQString().toUtf8();
    // The prefix counts UTF-8 bytes, not characters, because SlotReader::Text moves ahead by it.
    PutNumber(bytes, static_cast<ULONGLONG>(utf8.size()), 4);
    bytes.append(utf8);
}

// Reads the slot's fields in order; every read past the slot's end fails the whole slot.
class SlotReader {
  public:
    explicit SlotReader(const QByteArray& bytes)
        : m_pBytes(bytes.constData()), m_nSize(static_cast<std::size_t>(bytes.size())) {}

    bool Number(ULONGLONG& nValue, std::size_t nWidth) {
        if (!Has(nWidth)) {
            return false;
        }
        nValue = 0;
        for (std::size_t i = 0; i < nWidth; ++i) {
            // The cast keeps a byte such as 0xFF at 255; as a signed char it would be -1 and spill
            // into the higher bytes.
            nValue |= ULONGLONG{static_cast<unsigned char>(m_pBytes[m_nPos + i])} << (8 * i);
        }
        m_nPos += nWidth;
        return true;
    }
    bool Text(CString& strText) {
        ULONGLONG nLength = 0;
        if (!Number(nLength, 4) || !Has(nLength)) {
            return false;
        }
        strText = CString(QString::fromUtf8(m_pBytes + m_nPos, static_cast<qsizetype>(nLength)));
        m_nPos += nLength;
        return true;
    }
    std::size_t Position() const { return m_nPos; }

  private:
    // The subtraction cannot wrap, because Number and Text move m_nPos only after this check has
    // passed.
    bool Has(ULONGLONG nBytes) const { return nBytes <= m_nSize - m_nPos; }

    const char* m_pBytes;
    std::size_t m_nSize;
    std::size_t m_nPos = 0;
};

// Ranges in the file's order, none touching another, all inside the file.
bool AreWellFormed(const std::vector<ByteRange>& ranges, ULONGLONG nFileSize) {
    ULONGLONG nNext = 0;
    for (const ByteRange& range : ranges) {
        // After 0-9 nNext is 11, so 10-19 fails and 11-19 passes. An empty list is well formed,
        // and a file of 0 bytes admits no range.
        if (range.nStart < nNext || range.nEnd < range.nStart || range.nEnd >= nFileSize) {
            return false;
        }
        nNext = range.nEnd + 2; // a touching one would have been joined
    }
    return true;
}

std::optional<RecordSlot> DecodeSlot(const QByteArray& slot) {
    if (!slot.startsWith(QByteArray(kMagic.data(), kMagic.size()))) {
        return std::nullopt;
    }
    SlotReader reader(slot);
    RecordSlot decoded;
    ULONGLONG nMagic = 0;
    ULONGLONG nRanges = 0;
    // The magic is read again only to move the reader past it. The count is capped at 65536 / 16 =
    // 4096, so an impossible one is turned away before any range is read.
    if (!reader.Number(nMagic, kMagic.size()) || !reader.Number(decoded.nSequence, 8) ||
        !reader.Number(decoded.record.nFileSize, 8) || !reader.Text(decoded.record.strAddress) ||
        !reader.Text(decoded.record.strValidator) || !reader.Number(nRanges, 4) ||
        nRanges > kRecordSlotBytes / kRangeBytes) {
        return std::nullopt;
    }
    for (ULONGLONG i = 0; i < nRanges; ++i) {
        ByteRange range;
        if (!reader.Number(range.nStart, 8) || !reader.Number(range.nEnd, 8)) {
            return std::nullopt;
        }
        decoded.record.written.push_back(range);
    }
    // Where the body ends is known only once its fields are read, so the digest is compared last
    // and nothing decoded above counts until it matches. Bytes after the digest are ignored, since
    // a slot's content may be shorter than its 64 KiB.
    const auto nBody = static_cast<qsizetype>(reader.Position());
    constexpr auto nDigest = static_cast<qsizetype>(kDigestBytes);
    if (slot.size() < nBody + nDigest || slot.sliced(nBody, nDigest) != Digest(slot.first(nBody))) {
        return std::nullopt;
    }
    return decoded;
}

} // namespace

std::size_t RecordRangeCapacity(const PartRecord& record) {
    const std::size_t nTexts =
        static_cast<std::size_t>(record.strAddress.ToQString().toUtf8().size() +
                                 record.strValidator.ToQString().toUtf8().size());
    // At least a few ranges, or the record is not worth keeping.
    constexpr std::size_t kFewRanges = 16;
    // The fixed part is 68 bytes and 16 ranges take 256, so texts of more than 65212 bytes
    // together give 0. Texts of 100 bytes leave 65368, room for 4085 ranges.
    if (kFixedBytes + nTexts + kFewRanges * kRangeBytes > kRecordSlotBytes) {
        return 0;
    }
    return (kRecordSlotBytes - kFixedBytes - nTexts) / kRangeBytes;
}

QByteArray EncodeRecordSlot(const PartRecord& record, ULONGLONG nSequence) {
    QByteArray bytes(kMagic.data(), kMagic.size());
    PutNumber(bytes, nSequence, 8);
    PutNumber(bytes, record.nFileSize, 8);
    PutText(bytes, record.strAddress);
    PutText(bytes, record.strValidator);
    PutNumber(bytes, record.written.size(), 4);
    for (const ByteRange& range : record.written) {
        PutNumber(bytes, range.nStart, 8);
        PutNumber(bytes, range.nEnd, 8);
    }
    return bytes + Digest(bytes);
}

std::optional<RecordSlot> DecodeRecord(const QByteArray& bytes, ULONGLONG nFileSize) {
    if (bytes.size() != static_cast<qsizetype>(kRecordTrailerBytes)) {
        return std::nullopt;
    }
    std::optional<RecordSlot> newest;
    for (std::size_t i = 0; i < 2; ++i) {
        constexpr auto nSlot = static_cast<qsizetype>(kRecordSlotBytes);
        const auto slot = DecodeSlot(bytes.sliced(static_cast<qsizetype>(i) * nSlot, nSlot));
        // A slot that fails to decode takes no part, so one torn write leaves the other slot in
        // force. On equal sequences the first slot stays.
        if (slot && (!newest || slot->nSequence > newest->nSequence)) {
            newest = slot;
        }
    }
    // Judged after the choice: when the newer slot does not fit this file, the older one is not
    // tried instead.
    if (!newest || newest->record.nFileSize != nFileSize ||
        !AreWellFormed(newest->record.written, nFileSize)) {
        return std::nullopt;
    }
    return newest;
}

std::vector<ByteRange> LargestRanges(std::vector<ByteRange> ranges, std::size_t nMax) {
    if (ranges.size() > nMax) {
        // Puts the nMax longest ranges in front, in no particular order, without sorting the whole
        // list.
        std::nth_element(
            ranges.begin(), ranges.begin() + static_cast<std::ptrdiff_t>(nMax), ranges.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.Length() > b.Length(); });
        ranges.resize(nMax);
        // Back into the file's order, which AreWellFormed demands on reading. Lengths 5, 1, 9 cut
        // to two leave 5, then 9.
        std::sort(ranges.begin(), ranges.end(),
                  [](const ByteRange& a, const ByteRange& b) { return a.nStart < b.nStart; });
    }
    return ranges;
}
