// The digest of a file hashed as its bytes are written without a gap from its start, read
// back from the file, as a download's is.
#include "engine/FileDigestThread.h"
#include "tests/support/TestFiles.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct AlgorithmCase {
    DigestAlgorithm algorithm;
    QCryptographicHash::Algorithm qtAlgorithm; // an implementation of its own, to compare
    const char* pszAbcHex;                     // the standard's test vector for "abc"
};

void PrintTo(const AlgorithmCase& algorithmCase, std::ostream* pOut) {
    *pOut << DigestAlgorithmName(algorithmCase.algorithm).toStdString();
}

class DigestAlgorithmTable : public ::testing::TestWithParam<AlgorithmCase> {
  protected:
    // The download's file, written with content, open for the hasher.
    std::shared_ptr<CFile> FileOf(const std::string& content) {
        auto pFile = std::make_shared<CFile>();
        EXPECT_TRUE(
            pFile->Open(CString(m_dir.filePath(QStringLiteral("file.bin"))), CFile::kUnnamedPart));
        pFile->WriteAt(0, content.data(), static_cast<UINT>(content.size()));
        return pFile;
    }

    QTemporaryDir m_dir;
};

TEST_P(DigestAlgorithmTable, HashesPieceByPieceAsTheStandardSays) {
    DigestHasher hasher(GetParam().algorithm);
    hasher.Update(reinterpret_cast<const BYTE*>("a"), 1);
    hasher.Update(reinterpret_cast<const BYTE*>("bc"), 2);
    const std::optional<QByteArray> digest = hasher.Finish();
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->toHex().toStdString(), GetParam().pszAbcHex);
    EXPECT_EQ(static_cast<std::size_t>(digest->size()), DigestLength(GetParam().algorithm));
}

// Ends that fall inside a read and past several: every byte is hashed once, in order.
TEST_P(DigestAlgorithmTable, HashesTheFileAsItsWrittenStartGrows) {
    const std::string content = MakeContent(3 * FileDigestThread::kReadBytes + 12345);
    const auto pFile = FileOf(content);
    FileDigestThread thread(GetParam().algorithm, pFile);
    for (const ULONGLONG nEnd : {ULONGLONG{7}, ULONGLONG{FileDigestThread::kReadBytes + 1},
                                 ULONGLONG{FileDigestThread::kReadBytes}, // never backwards
                                 ULONGLONG{2 * FileDigestThread::kReadBytes + 99}}) {
        thread.Advance(nEnd);
    }
    const std::optional<QByteArray> digest = thread.Finish(content.size());
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->toHex(),
              QCryptographicHash::hash(QByteArray::fromStdString(content), GetParam().qtAlgorithm)
                  .toHex());
    EXPECT_EQ(thread.OsError(), 0);
}

// A part file holds more than the file (its record after the bytes): only the file is hashed.
TEST_P(DigestAlgorithmTable, HashesTheFilesBytesAloneNotWhatFollowsThem) {
    const std::string content = MakeContent(5000);
    const auto pFile = FileOf(content + "record");
    FileDigestThread thread(GetParam().algorithm, pFile);
    const std::optional<QByteArray> digest = thread.Finish(content.size());
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->toHex(),
              QCryptographicHash::hash(QByteArray::fromStdString(content), GetParam().qtAlgorithm)
                  .toHex());
}

INSTANTIATE_TEST_SUITE_P(
    Algorithms, DigestAlgorithmTable,
    ::testing::Values(
        AlgorithmCase{DigestAlgorithm::Md5, QCryptographicHash::Md5,
                      "900150983cd24fb0d6963f7d28e17f72"},
        AlgorithmCase{DigestAlgorithm::Sha256, QCryptographicHash::Sha256,
                      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        AlgorithmCase{DigestAlgorithm::Sha512, QCryptographicHash::Sha512,
                      "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                      "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"}));

// A file shorter than the bytes said to be written: a fault, never a digest.
TEST(FileDigestThread, FailsWhenTheFileEndsBeforeItsWrittenBytes) {
    QTemporaryDir dir;
    const auto pFile = std::make_shared<CFile>();
    ASSERT_TRUE(
        pFile->Open(CString(dir.filePath(QStringLiteral("file.bin"))), CFile::kUnnamedPart));
    pFile->WriteAt(0, "abc", 3);
    FileDigestThread thread(DigestAlgorithm::Sha256, pFile);
    EXPECT_FALSE(thread.Finish(10));
    EXPECT_NE(thread.OsError(), 0);
}

} // namespace
