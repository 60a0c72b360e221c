#pragma once
// A download's part file beside its target, as the controller uses it. Its kind is decided
// once, when it is opened:
// - recorded: "NAME.torvane.part", with a record after the file's bytes of which bytes are
//   written, kept when the download stops before it is whole; a later download of the same
//   address continues it when the server still has the very same file: the same size and the
//   same strong validator;
// - named without a record: "NAME.torvane.part" for a file that no later download could
//   continue (no strong validator, no size, no ranges, or an address too long for a record),
//   removed when the download stops;
// - unnamed: where something else has that name, a file of the download's own, which nothing
//   can continue.
#include "engine/PartRecord.h"
#include "engine/ProbedFile.h"
#include "platform/core/CFile.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class RangeScheduler;

enum class PartKind { Unnamed, NamedWithoutRecord, Recorded };

class PartFile {
  public:
    using Clock = std::chrono::steady_clock;

    // How often the record moves on, each time after the bytes it will claim are on the disk:
    // what a power loss or a kill may cost, against a sync of the file each time.
    static constexpr std::chrono::seconds kRecordInterval{1};
    // It moves on sooner once this many bytes per connection were written since it last did,
    // so that on a fast link too a kill costs a few MiB per connection at most.
    static constexpr ULONGLONG kBytesPerConnectionBetweenRecords = 2 * 1024 * 1024;

    // The part file for strTarget of the file the probe saw at strUrl, fetched through
    // nConnections connections.
    PartFile(const CString& strTarget, const CString& strUrl, const ProbedFile& file,
             UINT nConnections);

    // Opens the part file, decides its kind, continues it when its record names this very
    // file (else starts it over), and reserves its room: what is missing of the file, and the
    // record's. False, with strReason, when the folder cannot take it or another download is
    // writing it; a part file kept by an earlier download then stays as it was.
    bool Open(CString& strReason);

    PartKind Kind() const { return m_kind; }
    // The open file, shared with the workers.
    const std::shared_ptr<CFile>& File() const { return m_pFile; }
    // The ranges an earlier download of this very file wrote, which this one continues from,
    // in the file's order; none unless the part file is recorded.
    const std::vector<ByteRange>& KeptRanges() const { return m_kept; }

    // Moves the record on to what record says is written, when kRecordInterval has passed
    // since it last did or its bytes per connection were written. False, with strReason,
    // when the file refused it: its bytes may not be on the disk.
    bool RecordProgress(const RangeScheduler& record, Clock::time_point now, CString& strReason);
    // For a download that stopped before it was whole, once no worker writes any more: the
    // last record, then the part file stays when a later download can continue it (recorded,
    // bContinuable, and with bytes to continue from), and goes otherwise. The share kept, in
    // percent; nothing when the part file is gone.
    std::optional<int> Stop(const RangeScheduler& record, bool bContinuable);
    // For a whole download: drops the record and gives the file the target's name. Why it
    // could not, or empty.
    CString Publish();

  private:
    // The size to reserve room for: none for a file whose size is not known.
    ULONGLONG FileSizeOrZero() const;
    // Whether a record could name this download's file: a later download can continue it.
    bool CanBeRecorded() const;
    bool OpenUnnamed(CString& strReason);
    // Continues or starts over a kept part file, then reserves the room: false, with
    // strReason, when the folder lacks it.
    bool Reserve(CString& strReason);
    void ContinueOrStartOver();
    std::optional<RecordSlot> ReadRecord(ULONGLONG nLength);
    bool WriteRecord(const RangeScheduler& record, CString& strReason);
    void Discard() noexcept;

    const CString m_strTarget;
    const ProbedFile m_file;
    const ULONGLONG m_nBytesBetweenRecords; // written since the last record, that move it on
    PartRecord m_identity; // the record's address, size and validator for this download
    PartKind m_kind = PartKind::Unnamed;
    std::shared_ptr<CFile> m_pFile;
    std::vector<ByteRange> m_kept;
    ULONGLONG m_nSequence = 0;      // of the last record written
    ULONGLONG m_nBytesRecorded = 0; // the bytes the last record claims
    Clock::time_point m_nextRecord = Clock::now() + kRecordInterval;
};
