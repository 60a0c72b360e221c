/*
 * Manages a part file whose PartKind is settled in Open and steers all later steps: a recorded
 * file carries a trailer of two record slots after its bytes, a named one without record and an
 * unnamed one do not. Reserve takes up or clears old content and sets the length. The written
 * ranges belong to the caller's RangeScheduler, which RecordProgress and Stop read, while m_kept
 * holds only what an earlier run left. Stop or Publish ends the use.
 */
#include "engine/PartFile.h"

#include "engine/DownloadState.h"
#include "engine/FailureLine.h"
#include "engine/FailureReason.h"
#include "engine/ProgressText.h"
#include "engine/RangeScheduler.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>

namespace {

// A line on standard error about the part file: what was found and what is done instead.
void PrintPartLine(const CString& strPath, const QString& strWhat) {
    std::fprintf(stderr, "torvane: %s: %s\n", strPath.ToUtf8().c_str(),
                 strWhat.toUtf8().constData());
    std::fflush(stderr);
}

// Why the file for strTarget could not be created: the room the folder lacks, or the
// system's error with the path.
CString CreateFailureReason(int nOsError, const CString& strTarget, ULONGLONG nFileSize) {
    const CString strFolder(QFileInfo(strTarget.ToQString()).path());
    if (nOsError == ENOSPC) {
        try {
            return DiskRoomReason(nFileSize, FreeBytesIn(strFolder), strFolder);
        } catch (const CFileException&) { // the room unknown: the system's words below
        }
    }
    return FileFailureReason(CString(L"无法创建文件"), nOsError, strTarget);
}

} // namespace

// An unknown size becomes 0 in the identity, which CanBeRecorded refuses. The address is stored as
// MaskPasswords returns it, and later compared in that form.
PartFile::PartFile(const CString& strTarget, const CString& strUrl, const ProbedFile& file,
                   UINT nConnections)
    : m_strTarget(strTarget), m_file(file),
      m_nBytesBetweenRecords(kBytesPerConnectionBetweenRecords * nConnections),
      m_identity{
          MaskPasswords(strUrl), file.FileSize().value_or(0), IfRangeValue(file.Version()), {}} {}

ULONGLONG PartFile::FileSizeOrZero() const {
    return m_file.FileSize().value_or(0);
}

// Says nothing about whether the file has a name: Open asks only after the named open succeeded.
// An empty validator rules a record out, since a later run could not tell whether the server's
// file is still the same.
bool PartFile::CanBeRecorded() const {
    return m_file.HowServed() == Serving::Ranges && m_identity.nFileSize > 0 &&
           !m_identity.strValidator.IsEmpty() && RecordRangeCapacity(m_identity) > 0;
}

bool PartFile::Open(CString& strReason) {
    m_pFile = std::make_shared<CFile>();
    CFileException error(0);
    if (m_pFile->Open(m_strTarget, CFile::kKeptPart, &error)) {
        // Settled before Reserve, which needs the kind to choose the length and to decide whether
        // old bytes may stay.
        m_kind = CanBeRecorded() ? PartKind::Recorded : PartKind::NamedWithoutRecord;
        return Reserve(strReason);
    }
    // The named file is locked by another download. Any other error leads to an unnamed file, but
    // here that would fetch the same target twice at once.
    if (error.OsError() == EWOULDBLOCK) {
        strReason = CString(QStringLiteral("另一个下载正在写入 %1，请等它结束后再试")
                                .arg(CFile::KeptPartPath(m_strTarget).ToQString()));
        return false;
    }
    m_kind = PartKind::Unnamed;
    if (!OpenUnnamed(strReason)) {
        return false;
    }
    // With ENAMETOOLONG no file stands in the way, so no line is printed about one.
    if (error.OsError() != ENAMETOOLONG) {
        PrintPartLine(CFile::KeptPartPath(m_strTarget),
                      QStringLiteral("不使用这个文件（%1）：这次下载另写一个文件，不能续传")
                          .arg(SystemErrorText(error.OsError())));
    }
    return Reserve(strReason);
}

bool PartFile::OpenUnnamed(CString& strReason) {
    // A fresh object replaces the one whose named open failed.
    m_pFile = std::make_shared<CFile>();
    CFileException error(0);
    if (!m_pFile->Open(m_strTarget, CFile::kUnnamedPart, &error)) {
        strReason = CreateFailureReason(error.OsError(), m_strTarget, FileSizeOrZero());
        return false;
    }
    return true;
}

bool PartFile::Reserve(CString& strReason) {
    try {
        // A named file without record goes through this too: its kind fails the test there, so
        // anything an earlier run left is cut away.
        if (m_kind != PartKind::Unnamed) {
            ContinueOrStartOver();
        }
        // Room already held (the kept bytes, and what an earlier run reserved) is not asked
        // for again: a continued download needs room for what is missing only.
        m_pFile->SetLength(FileSizeOrZero() +
                           (m_kind == PartKind::Recorded ? kRecordTrailerBytes : 0));
    } catch (const CFileException& e) {
        // With 600 of 1000 bytes kept, the message names 400 as the room needed. After a start
        // over m_kept is empty and the whole size is named.
        strReason =
            CreateFailureReason(e.OsError(), m_strTarget, FileSizeOrZero() - BytesIn(m_kept));
        // A failure to reserve must not cost the bytes of an earlier run; a file that had none is
        // removed.
        if (!m_kept.empty()) {
            m_pFile->Close(); // what was kept stays for another try
        } else {
            Discard();
        }
        return false;
    }
    return true;
}

void PartFile::ContinueOrStartOver() {
    const ULONGLONG nLength = m_pFile->GetLength();
    if (nLength == 0) {
        return; // new, or killed before it had anything
    }
    const std::optional<RecordSlot> slot = ReadRecord(nLength);
    // Address, size and validator must all match, or ranges fetched now could be joined with bytes
    // of another file.
    if (slot && m_kind == PartKind::Recorded && slot->record.strAddress == m_identity.strAddress &&
        slot->record.nFileSize == m_identity.nFileSize &&
        slot->record.strValidator == m_identity.strValidator) {
        m_kept = slot->record.written;
        m_nSequence = slot->nSequence;
        // Starting from the kept bytes measures the next record against them, and lets Stop keep
        // the file even when this run added nothing.
        m_nBytesRecorded = BytesIn(m_kept);
        return;
    }
    PrintPartLine(m_pFile->GetFilePath(),
                  slot ? QStringLiteral("上次的下载不是服务器上现在的这个文件，重新下载")
                       : QStringLiteral("记录缺失或已损坏，重新下载"));
    // Clears the old bytes together with their record; Reserve then sets the full length again.
    m_pFile->SetLength(0);
}

std::optional<RecordSlot> PartFile::ReadRecord(ULONGLONG nLength) {
    // A shorter file cannot hold a trailer, and the unsigned subtraction below would wrap.
    if (nLength < kRecordTrailerBytes) {
        return std::nullopt;
    }
    QByteArray bytes(static_cast<qsizetype>(kRecordTrailerBytes), '\0');
    // The trailer is the end of the file, so its start also gives the file size that DecodeRecord
    // is told.
    if (m_pFile->ReadAt(nLength - kRecordTrailerBytes, bytes.data(),
                        static_cast<UINT>(bytes.size())) != bytes.size()) {
        return std::nullopt;
    }
    return DecodeRecord(bytes, nLength - kRecordTrailerBytes);
}

bool PartFile::RecordProgress(const RangeScheduler& record, Clock::time_point now,
                              CString& strReason) {
    // Either trigger is enough: the time has come, or enough bytes were written since the last
    // record. Only when both are lacking does the call return early, and that counts as success.
    if (m_kind != PartKind::Recorded ||
        (now < m_nextRecord && record.WrittenBytes() < m_nBytesRecorded + m_nBytesBetweenRecords)) {
        return true;
    }
    // Set before the write, so a failed one is not tried again at once on account of the time.
    m_nextRecord = now + kRecordInterval;
    return WriteRecord(record, strReason);
}

bool PartFile::WriteRecord(const RangeScheduler& record, CString& strReason) {
    PartRecord slotRecord = m_identity;
    // The ranges are read before the flush, so what is written during it stays unclaimed. Ranges
    // beyond the record's capacity are left out, and a later run fetches them again.
    slotRecord.written = LargestRanges(record.WrittenRanges(), RecordRangeCapacity(m_identity));
    const ULONGLONG nClaimed = BytesIn(slotRecord.written);
    if (nClaimed == m_nBytesRecorded) {
        return true; // nothing new to claim
    }
    try {
        // The bytes the record claims reach the disk before the record does.
        m_pFile->Flush();
        const QByteArray slot = EncodeRecordSlot(slotRecord, m_nSequence + 1);
        const CSingleLock lock(&g_csFile, TRUE);
        // After sequence 7, record 8 goes to the first slot, right at nFileSize, and 7 stays whole
        // in the second. A write cut short thus leaves the older record to continue from.
        m_pFile->WriteAt(m_identity.nFileSize + ((m_nSequence + 1) % 2) * kRecordSlotBytes,
                         slot.constData(), static_cast<UINT>(slot.size()));
    } catch (const CFileException& e) {
        strReason = FileFailureReason(CString(L"写入文件失败"), e.OsError(), m_strTarget);
        return false;
    }
    // Both counters move only after a successful write; a retry then uses the same slot and spares
    // the last good record.
    ++m_nSequence;
    m_nBytesRecorded = nClaimed;
    return true;
}

std::optional<int> PartFile::Stop(const RangeScheduler& record, bool bContinuable) {
    // When bContinuable is false even a recorded file is discarded, whatever it claims.
    if (bContinuable && m_kind == PartKind::Recorded) {
        CString strIgnored; // a record that cannot be written leaves the last one standing
        WriteRecord(record, strIgnored);
        // Tests what the last successful record claims, not what was written, since only claimed
        // bytes can be continued from.
        if (m_nBytesRecorded > 0) {
            m_pFile->Close();
            return ProgressPercent(m_nBytesRecorded, m_identity.nFileSize);
        }
    }
    Discard();
    return std::nullopt;
}

void PartFile::Discard() noexcept {
    // An unnamed file has no name to remove. A named one loses its name before the close gives up
    // the lock, or another download could open it in between and have its file removed.
    if (m_kind != PartKind::Unnamed) {
        try {
            CFile::Remove(m_pFile->GetFilePath()); // while it is still locked
        } catch (const CFileException&) {          // gone already
        }
    }
    m_pFile->Close();
}

CString PartFile::Publish() {
    const CSingleLock lock(&g_csFile, TRUE);
    try {
        // Cuts the trailer off before the file takes the target's name, so the result ends at its
        // last real byte. The other kinds reserved no trailer and keep their length.
        if (m_kind == PartKind::Recorded) {
            m_pFile->SetLength(m_identity.nFileSize); // the record goes
        }
        m_pFile->Publish();
    } catch (const CFileException& e) {
        return FileFailureReason(CString(L"保存文件失败"), e.OsError(), m_strTarget);
    }
    return {};
}
