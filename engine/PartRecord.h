#pragma once
// The record a kept part file carries after the file's bytes, so that a later download can
// continue it: which file it is and which of its bytes are written. Two slots of fixed size
// take turns, each with a sequence number and a checksum, so that a slot torn by a crash or a
// power loss is found out and the other one stands.
#include "engine/ByteRange.h"
#include "platform/core/CString.h"

#include <QByteArray>

#include <cstddef>
#include <optional>
#include <vector>

struct PartRecord {
    CString strAddress; // the address as typed, its password masked
    ULONGLONG nFileSize = 0;
    CString strValidator;           // the strong validator the ranges were asked with (If-Range)
    std::vector<ByteRange> written; // in the file's order, none touching another

    friend bool operator==(const PartRecord&, const PartRecord&) = default;
};

constexpr std::size_t kRecordSlotBytes = 64 * 1024;
// The record's size at the part file's end: its two slots.
constexpr std::size_t kRecordTrailerBytes = 2 * kRecordSlotBytes;

// How many written ranges a slot holds beside record's address and validator; 0 when those
// alone do not fit.
std::size_t RecordRangeCapacity(const PartRecord& record);
// The slot's bytes for record under nSequence: at most kRecordSlotBytes. The caller has cut
// its ranges to RecordRangeCapacity.
QByteArray EncodeRecordSlot(const PartRecord& record, ULONGLONG nSequence);
// The newer of the two slots whose checksums hold, from the record's bytes (kRecordTrailerBytes),
// with its sequence number; nothing when neither holds, or when it does not describe a file
// of nFileSize bytes with ranges inside it.
struct RecordSlot {
    PartRecord record;
    ULONGLONG nSequence = 0;
};
std::optional<RecordSlot> DecodeRecord(const QByteArray& bytes, ULONGLONG nFileSize);

// The largest nMax of the ranges, in the file's order: a record that cannot claim every
// written range claims fewer bytes, never one not written.
std::vector<ByteRange> LargestRanges(std::vector<ByteRange> ranges, std::size_t nMax);
