/*
 * Keeps a download in a part file: the file's bytes first, then, when it can be continued, a
 * record area with two slots written in turn. Open chooses a named or an unnamed file, and Reserve
 * takes up or clears old content and sets the length. RecordProgress then moves the record on
 * while workers write, and the download ends with either Stop or Publish. IsContinuable decides at
 * each of these steps whether a record exists.
 */
#include "engine/KeptPart.h"

#include "engine/DownloadState.h"
#include "engine/FailureLine.h"
#include "engine/FailureReason.h"
#include "engine/ProgressText.h"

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

// The address passes through MaskPasswords before it is stored, so the record holds, and is
// compared by, that form. With 4 connections m_nRecordBytes is 8 MiB.
KeptPart::KeptPart(const CString& strTarget, const CString& strUrl, const ProbedFile& file,
                   UINT nConnections)
    : m_strTarget(strTarget), m_file(file),
      m_nRecordBytes(kRecordBytesPerConnection * nConnections),
      m_identity{MaskPasswords(strUrl), file.nFileSize, IfRangeValue(file.version), {}} {}

ULONGLONG KeptPart::FileSizeOrZero() const {
    return m_file.bSizeKnown ? m_file.nFileSize : 0;
}

// Without a validator nothing could show that the server still has the same file, and with no
// range capacity a record could claim nothing. The answer must not change after Open, since the
// reserved length, the record writes and the final cut all rely on it; its other inputs are set in
// the constructor.
bool KeptPart::IsContinuable() const {
    return m_bKept && m_file.bSizeKnown && m_file.bRanges && m_file.nFileSize > 0 &&
           !m_identity.strValidator.IsEmpty() && RecordRangeCapacity(m_identity) > 0;
}

bool KeptPart::Open(CString& strReason) {
    m_pFile = std::make_shared<CFile>();
    CFileException error(0);
    if (!m_pFile->Open(m_strTarget, CFile::kKeptPart, &error)) {
        // Another holder has the lock. This fails rather than falling back to an unnamed file,
        // which would fetch the same target twice at once.
        if (error.OsError() == EWOULDBLOCK) {
            strReason = CString(QStringLiteral("另一个下载正在写入 %1，请等它结束后再试")
                                    .arg(CFile::KeptPartPath(m_strTarget).ToQString()));
            return false;
        }
        if (!OpenUnnamed(strReason)) {
            return false;
        }
        // A name too long for the system is no file in the way, so there is nothing to report and
        // the fallback stays silent.
        if (error.OsError() != ENAMETOOLONG) {
            PrintPartLine(CFile::KeptPartPath(m_strTarget),
                          QStringLiteral("不使用这个文件（%1）：这次下载另写一个文件，不能续传")
                              .arg(SystemErrorText(error.OsError())));
        }
    } else {
        // Must be set before Reserve, which reads it directly and through IsContinuable.
        m_bKept = true;
    }
    return Reserve(strReason);
}

bool KeptPart::OpenUnnamed(CString& strReason) {
    m_pFile = std::make_shared<CFile>();
    CFileException error(0);
    if (!m_pFile->Open(m_strTarget, CFile::kUnnamedPart, &error)) {
        strReason = CreateFailureReason(error.OsError(), m_strTarget, FileSizeOrZero());
        return false;
    }
    return true;
}

bool KeptPart::Reserve(CString& strReason) {
    try {
        if (m_bKept) {
            ContinueOrStartOver();
        }
        // A file of unknown size starts at length 0 and grows as it is written.
        m_pFile->SetLength(FileSizeOrZero() + (IsContinuable() ? kRecordBytes : 0));
    } catch (const CFileException& e) {
        strReason = CreateFailureReason(e.OsError(), m_strTarget, FileSizeOrZero());
        if (m_nKeptAtOpen > 0) {
            m_pFile->Close(); // what was kept stays for another try
        } else {
            Discard(); // an unnamed file goes with its close
        }
        return false;
    }
    return true;
}

void KeptPart::ContinueOrStartOver() {
    const ULONGLONG nLength = m_pFile->GetLength();
    if (nLength == 0) {
        return; // new, or killed before it had anything
    }
    const std::optional<RecordSlot> slot = ReadRecord(nLength);
    // A readable record is not enough: if address, size or validator differ, old bytes could be
    // joined with those of another file.
    if (slot && IsContinuable() && slot->record.strAddress == m_identity.strAddress &&
        slot->record.nFileSize == m_identity.nFileSize &&
        slot->record.strValidator == m_identity.strValidator) {
        // Replaces the object Written() hands out, so workers must take theirs after Open;
        // additions to the earlier one would never be recorded.
        m_pWritten = std::make_shared<WrittenRanges>(slot->record.written);
        m_nSequence = slot->nSequence;
        m_nRecordedBytes = BytesIn(slot->record.written);
        m_nKeptAtOpen = m_nRecordedBytes;
        return;
    }
    PrintPartLine(m_pFile->GetFilePath(),
                  slot ? QStringLiteral("上次的下载不是服务器上现在的这个文件，重新下载")
                       : QStringLiteral("记录缺失或已损坏，重新下载"));
    m_pFile->SetLength(0);
}

std::optional<RecordSlot> KeptPart::ReadRecord(ULONGLONG nLength) {
    // Also keeps the unsigned subtraction below from wrapping.
    if (nLength < kRecordBytes) {
        return std::nullopt;
    }
    QByteArray bytes(static_cast<qsizetype>(kRecordBytes), '\0');
    m_pFile->Seek(static_cast<LONGLONG>(nLength - kRecordBytes), CFile::begin);
    if (m_pFile->Read(bytes.data(), static_cast<UINT>(bytes.size())) != bytes.size()) {
        return std::nullopt;
    }
    // The record area ends the file, so what precedes it is the size the record is decoded
    // against.
    return DecodeRecord(bytes, nLength - kRecordBytes);
}

bool KeptPart::RecordProgress(Clock::time_point now, CString& strReason) {
    // With 4 connections and 10 MiB recorded, the record moves on at 18 MiB even if the interval
    // has not passed.
    if (!IsContinuable() ||
        (now < m_nextRecord && m_pWritten->Bytes() < m_nRecordedBytes + m_nRecordBytes)) {
        return true;
    }
    m_nextRecord = now + kRecordInterval;
    return WriteRecord(strReason);
}

bool KeptPart::WriteRecord(CString& strReason) {
    PartRecord record = m_identity;
    // Taken before the flush, so bytes that workers write during it are not claimed. A record with
    // room for fewer ranges than exist claims less than was written, and the rest is fetched again
    // later.
    record.written = LargestRanges(m_pWritten->Ranges(), RecordRangeCapacity(m_identity));
    const ULONGLONG nClaimed = BytesIn(record.written);
    if (nClaimed == m_nRecordedBytes) {
        return true; // nothing new to claim
    }
    try {
        // The bytes the record claims reach the disk before the record does.
        m_pFile->Flush();
        const QByteArray slot = EncodeRecordSlot(record, m_nSequence + 1);
        // Seek and Write share one file position, and the lock keeps other holders of g_csFile
        // from moving it between them. The flush above stays outside, so a slow disk does not hold
        // them up.
        const CSingleLock lock(&g_csFile, TRUE);
        // After sequence 4, record 5 goes to slot 1 and leaves 4 whole in slot 0, so a write cut
        // short costs only the newer record.
        m_pFile->Seek(static_cast<LONGLONG>(m_identity.nFileSize +
                                            ((m_nSequence + 1) % 2) * kRecordSlotBytes),
                      CFile::begin);
        m_pFile->Write(slot.constData(), static_cast<UINT>(slot.size()));
    } catch (const CFileException& e) {
        strReason = FileFailureReason(CString(L"写入文件失败"), e.OsError(), m_strTarget);
        return false;
    }
    // Moved on only after the write succeeded, so a retry goes to the same slot and not over the
    // last good record.
    ++m_nSequence;
    m_nRecordedBytes = nClaimed;
    return true;
}

std::optional<int> KeptPart::Stop(bool bStillCurrent) {
    if (bStillCurrent && IsContinuable()) {
        CString strIgnored; // a record that cannot be written leaves the last one standing
        WriteRecord(strIgnored);
        // This may be an earlier record's count, even one from a previous run, so a failed last
        // write does not lose the file.
        if (m_nRecordedBytes > 0) {
            m_pFile->Close();
            return ProgressPercent(m_nRecordedBytes, m_identity.nFileSize);
        }
    }
    Discard();
    return std::nullopt;
}

// The name goes before the close: once unlocked, the file could be taken by another download,
// whose name would then be removed.
void KeptPart::Discard() noexcept {
    if (m_bKept) {
        try {
            CFile::Remove(m_pFile->GetFilePath()); // while it is still locked
        } catch (const CFileException&) {          // gone already
        }
    }
    m_pFile->Close();
}

CString KeptPart::Publish() {
    const CSingleLock lock(&g_csFile, TRUE);
    try {
        // Without this cut the record area would stay at the end of the published file. A file
        // that is not continuable had none reserved.
        if (IsContinuable()) {
            m_pFile->SetLength(m_identity.nFileSize); // the record goes
        }
        m_pFile->Publish();
    } catch (const CFileException& e) {
        return FileFailureReason(CString(L"保存文件失败"), e.OsError(), m_strTarget);
    }
    return {};
}
