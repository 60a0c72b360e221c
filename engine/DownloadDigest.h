#pragma once
// What the answers of one download state of its file's digest: the probe's and every range's.
// The finished file is checked against the strongest digest stated; two answers that state
// different digests of one algorithm were answers for two different files. Thread-safe.
#include "engine/AnswerDigests.h"
#include "platform/core/CString.h"

#include <QSet>

#include <mutex>
#include <optional>

class DownloadDigest {
  public:
    // What taking an answer's digests found.
    struct Noted {
        // "SHA-256 0a1b2c3d… → 4e5f6a7b…" when the answer states another digest than an
        // earlier one for the same algorithm: the file was replaced between them. Empty
        // otherwise, and the digests are then kept.
        QString strChange;
        // The answer's unreadable digest headers whose names no earlier answer had unreadable:
        // each is said once a download.
        QStringList newlyUnreadable;
    };

    Noted Note(const AnswerDigests& answer);
    // The strongest digest stated so far; nothing while none is.
    std::optional<StatedDigest> Expected() const;

  private:
    // The change when digests disagree with what is kept; empty when they agree.
    QString Disagreement(const StatedDigests& digests) const;

    mutable std::mutex m_mutex; // guards the two below
    StatedDigests m_digests;
    QSet<QString> m_unreadableNames;
};

// Notes what an answer from strUrl states, saying on standard error each of its digest
// headers that cannot be read ("torvane: URL: 摘要无法解读，已忽略：Digest: …"); the change when
// it disagrees with an earlier answer (Noted::strChange).
QString NoteDigests(DownloadDigest& digest, const AnswerDigests& answer, const CString& strUrl);
