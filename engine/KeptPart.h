#pragma once
// A download's part file beside its target, as the controller uses it. It is
// "NAME.torvane.part",
// kept when the download stops before it is whole, with a record after the file's bytes of
// which bytes are written; a later download of the same address continues it when the server
// still has the very same file: the same size and the same strong validator. Where something
// else has that name, the download writes an unnamed file of its own instead, which nothing
// can continue.
#include "engine/PartRecord.h"
#include "engine/ProbedFile.h"
#include "engine/WrittenRanges.h"
#include "platform/core/CFile.h"

#include <chrono>
#include <memory>
#include <optional>

class KeptPart {
  public:
    using Clock = std::chrono::steady_clock;

    // How often the record moves on, each time after the bytes it will claim are on the disk:
    // what a power loss or a kill may cost, against a sync of the file each time.
    static constexpr std::chrono::seconds kRecordInterval{1};
    // It moves on sooner once this many bytes per connection were written since it last did,
    // so that on a fast link too a kill costs a few MiB per connection at most.
    static constexpr ULONGLONG kRecordBytesPerConnection = 2 * 1024 * 1024;

    // The part file for strTarget of the file the probe saw at strUrl, fetched through
    // nConnections connections.
    KeptPart(const CString& strTarget, const CString& strUrl, const ProbedFile& file,
             UINT nConnections);

    // Opens the part file: continued when its record names this very file, else started
    // over, and its room reserved. False, with strReason, when the folder cannot take it or
    // another download is writing it.
    bool Open(CString& strReason);

    // The open file, shared with the workers.
    const std::shared_ptr<CFile>& File() const { return m_pFile; }
    // What is written, added to by the workers as their writes return.
    const std::shared_ptr<WrittenRanges>& Written() const { return m_pWritten; }
    // The bytes the part file had when it was opened.
    ULONGLONG BytesKept() const { return m_nKeptAtOpen; }

    // Moves the record on when kRecordInterval has passed since it last did, or its bytes per
    // connection were written. False, with strReason, when the file refused it: its bytes may
    // not be on the disk.
    bool RecordProgress(Clock::time_point now, CString& strReason);
    // For a download that stopped before it was whole, once no worker writes any more: the
    // last record, then the part file stays when a later download can continue it, and goes
    // otherwise (bStillCurrent false: the server has another version of the file now). The
    // share kept, in percent; nothing when the part file is gone.
    std::optional<int> Stop(bool bStillCurrent);
    // For a whole download: drops the record and gives the file the target's name. Why it
    // could not, or empty.
    CString Publish();

  private:
    // The size to reserve room for: none for a file whose size is not known.
    ULONGLONG FileSizeOrZero() const;
    bool IsContinuable() const;
    bool OpenUnnamed(CString& strReason);
    // Continues or starts over a kept part file, then reserves the room: false, with
    // strReason, when the folder lacks it.
    bool Reserve(CString& strReason);
    void ContinueOrStartOver();
    std::optional<RecordSlot> ReadRecord(ULONGLONG nLength);
    bool WriteRecord(CString& strReason);
    void Discard() noexcept;

    const CString m_strTarget;
    const ProbedFile m_file;
    const ULONGLONG m_nRecordBytes; // written since the last record that move it on
    PartRecord m_identity;          // the record's address, size and validator for this download
    std::shared_ptr<CFile> m_pFile;
    std::shared_ptr<WrittenRanges> m_pWritten = std::make_shared<WrittenRanges>();
    bool m_bKept = false; // a named part file, rather than an unnamed one
    ULONGLONG m_nKeptAtOpen = 0;
    ULONGLONG m_nSequence = 0;      // of the last record written
    ULONGLONG m_nRecordedBytes = 0; // the bytes the last record claims
    Clock::time_point m_nextRecord = Clock::now() + kRecordInterval;
};
