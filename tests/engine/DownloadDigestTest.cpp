// What a download keeps of the digests its answers state: the strongest for the check, a
// disagreement as a replaced file, each unreadable header said once.
#include "engine/DownloadDigest.h"

#include <gtest/gtest.h>

namespace {

// The length comes from DigestLength, so a filled value is always as long as its algorithm needs,
// and two different letters give values that disagree in every byte.
QByteArray Filled(DigestAlgorithm algorithm, char ch) {
    return QByteArray(static_cast<qsizetype>(DigestLength(algorithm)), ch);
}

// Packs the digests as the statement of a single header; the second member, the list of unreadable
// headers, stays empty.
AnswerDigests Stating(StatedDigests digests) {
    return AnswerDigests{{std::move(digests)}, {}};
}

TEST(DownloadDigest, ExpectsTheStrongestAlgorithmAnyAnswerStated) {
    DownloadDigest digest;
    EXPECT_FALSE(digest.Expected());
    digest.Note(Stating({{DigestAlgorithm::Md5, Filled(DigestAlgorithm::Md5, 'a')}}));
    ASSERT_TRUE(digest.Expected());
    EXPECT_EQ(digest.Expected()->algorithm, DigestAlgorithm::Md5);
    // The strongest comes before a weaker one: an object that kept the latest digest would end on
    // SHA-256 and fail below.
    digest.Note(Stating({{DigestAlgorithm::Sha512, Filled(DigestAlgorithm::Sha512, 'b')}}));
    digest.Note(Stating({{DigestAlgorithm::Sha256, Filled(DigestAlgorithm::Sha256, 'c')}}));
    ASSERT_TRUE(digest.Expected());
    EXPECT_EQ(digest.Expected()->algorithm, DigestAlgorithm::Sha512);
    EXPECT_EQ(digest.Expected()->value, Filled(DigestAlgorithm::Sha512, 'b'));
}

TEST(DownloadDigest, NamesTheChangeWhenTwoAnswersDisagreeAndKeepsTheFirst) {
    DownloadDigest digest;
    const QByteArray first = QByteArray::fromHex("0a1b2c3d4e5f60718293a4b5c6d7e8f9"
                                                 "0a1b2c3d4e5f60718293a4b5c6d7e8f9");
    const QByteArray second = QByteArray::fromHex("ffeeddccbbaa99887766554433221100"
                                                  "ffeeddccbbaa99887766554433221100");
    EXPECT_TRUE(digest.Note(Stating({{DigestAlgorithm::Sha256, first}})).strChange.isEmpty());
    // Repeating the same SHA-256 and adding a first MD5 is no disagreement, so no change is
    // reported.
    EXPECT_TRUE(digest
                    .Note(Stating({{DigestAlgorithm::Sha256, first},
                                   {DigestAlgorithm::Md5, Filled(DigestAlgorithm::Md5, 'm')}}))
                    .strChange.isEmpty());
    // Each 32-byte value is shortened to its first 8 bytes, 16 hex digits, and an ellipsis, with
    // the kept value on the left.
    EXPECT_EQ(digest.Note(Stating({{DigestAlgorithm::Sha256, second}})).strChange.toStdString(),
              "SHA-256 0a1b2c3d4e5f6071… → ffeeddccbbaa9988…");
    EXPECT_EQ(digest.Expected()->value, first);
}

// One answer whose two headers disagree states two files: never a success.
TEST(DownloadDigest, TakesAnAnswerThatDisagreesWithItselfAsAChange) {
    DownloadDigest digest;
    // Two inner lists stand for two headers of one answer, so the conflict must be found within a
    // single Note, with nothing noted before.
    const AnswerDigests answer{{{{DigestAlgorithm::Md5, Filled(DigestAlgorithm::Md5, 'a')}},
                                {{DigestAlgorithm::Md5, Filled(DigestAlgorithm::Md5, 'b')}}},
                               {}};
    EXPECT_FALSE(digest.Note(answer).strChange.isEmpty());
}

TEST(DownloadDigest, SaysEachUnreadableHeaderOnceADownload) {
    DownloadDigest digest;
    const AnswerDigests answer{{}, {QStringLiteral("Repr-Digest: x"), QStringLiteral("Digest: y")}};
    EXPECT_EQ(digest.Note(answer).newlyUnreadable, answer.unreadable);
    EXPECT_TRUE(digest.Note(answer).newlyUnreadable.isEmpty());
    // A header text not seen before is still reported after the earlier two have been silenced.
    EXPECT_EQ(digest.Note({{}, {QStringLiteral("Content-MD5: z")}}).newlyUnreadable,
              QStringList{QStringLiteral("Content-MD5: z")});
}

} // namespace
