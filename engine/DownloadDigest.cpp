/*
 * Merges the digests of successive answers into one map under a mutex and reports the first value
 * that contradicts a kept one. NoteDigests prints the unreadable headers once Note has released
 * the lock, so a slow standard error holds up no other caller of Note.
 */
#include "engine/DownloadDigest.h"

#include "engine/FailureLine.h"

DownloadDigest::Noted DownloadDigest::Note(const AnswerDigests& answer) {
    const std::lock_guard lock(m_mutex);
    Noted noted;
    for (const QString& strUnreadable : answer.unreadable) {
        // The name is what stands before the first colon, so a second unreadable "Digest: …" with
        // another value is not reported again.
        const QString strName = strUnreadable.section(QLatin1Char(':'), 0, 0);
        if (!m_unreadableNames.contains(strName)) {
            m_unreadableNames.insert(strName);
            noted.newlyUnreadable << strUnreadable;
        }
    }
    // Each set is compared before it is added, so two headers of one answer that contradict each
    // other are caught too. The conflicting set is left out; those added before it stay.
    for (const StatedDigests& digests : answer.stated) {
        noted.strChange = Disagreement(digests);
        if (!noted.strChange.isEmpty()) {
            return noted;
        }
        m_digests.insert(digests.begin(), digests.end());
    }
    return noted;
}

std::optional<StatedDigest> DownloadDigest::Expected() const {
    const std::lock_guard lock(m_mutex);
    return StrongestDigest(m_digests);
}

// Reads m_digests without locking: the caller must hold m_mutex, which cannot be locked twice by
// one thread.
QString DownloadDigest::Disagreement(const StatedDigests& digests) const {
    for (const auto& [algorithm, value] : digests) {
        const auto kept = m_digests.find(algorithm);
        if (kept != m_digests.end() && kept->second != value) {
            return QStringLiteral("%1 %2 → %3")
                .arg(DigestAlgorithmName(algorithm), ShortDigestText(kept->second),
                     ShortDigestText(value));
        }
    }
    return {};
}

QString NoteDigests(DownloadDigest& digest, const AnswerDigests& answer, const CString& strUrl) {
    const DownloadDigest::Noted noted = digest.Note(answer);
    for (const QString& strUnreadable : noted.newlyUnreadable) {
        PrintFailureLine(strUrl, CString(QStringLiteral("摘要无法解读，已忽略：") + strUnreadable));
    }
    return noted.strChange;
}
