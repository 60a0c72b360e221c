// The digests an answer states, read from each header form as servers send them.
#include "engine/AnswerDigests.h"
#include "tests/engine/FakeResponseHead.h"

#include <gtest/gtest.h>

namespace {

// The digests of "abc".
const char* const kSha256 = "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=";
const char* const kSha512 = "3a81oZNherrMQXNJriBBMRLm+k6JqX6iCp7u5ktV05ohkpkqJ0/BqDa6PCOj/uu9RU1EI2"
                            "Q86A4qmslPpUyknw==";
const char* const kMd5 = "kAFQmDzST7DWlj99KOF/cg==";
// Base64 of 8 bytes: a digest of no algorithm read here.
const char* const kShort = "AAECAwQFBgc=";

// Wraps Base64 in the colons that mark a byte sequence in a structured field (RFC 8941).
// Repr-Digest rows need them; the rows for the other headers pass the Base64 bare.
std::string Sf(const char* pszBase64) {
    return std::string(":") + pszBase64 + ":";
}

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct DigestCase {
    const char* pszName;
    LONG nStatus;
    FakeResponseHead::Headers headers;
    // Listed in the order StatedDigests iterates, not the header's: ReprBoth states sha-512 first
    // but expects Sha256 first.
    std::vector<DigestAlgorithm> expected; // the algorithms read, all headers together
    // Counts statements that are malformed or of the wrong length. A well-formed digest of an
    // algorithm not read here adds nothing, as ReprOnlyCrc32c shows with 0.
    int nUnreadable;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name when a test fails,
// instead of the bytes of the struct.
void PrintTo(const DigestCase& digestCase, std::ostream* pOut) {
    *pOut << digestCase.pszName;
}

// The raw bytes expected for an algorithm. Each row that states a readable digest uses the
// constants above, so the algorithm alone determines the value.
QByteArray Decoded(DigestAlgorithm algorithm) {
    switch (algorithm) {
    case DigestAlgorithm::Md5:
        return QByteArray::fromBase64(kMd5);
    case DigestAlgorithm::Sha256:
        return QByteArray::fromBase64(kSha256);
    case DigestAlgorithm::Sha512:
        return QByteArray::fromBase64(kSha512);
    }
    // Reached only for an algorithm without a case above; the empty array then fails the
    // comparison with any digest that has bytes.
    return {};
}

class AnswerDigestsTable : public ::testing::TestWithParam<DigestCase> {};

// Checks each row in three ways: the value of every digest read, the set of algorithms read, and
// the number of unreadable statements.
TEST_P(AnswerDigestsTable, ReadsTheDigestsOfTheAlgorithmsComputedAndNamesTheUnreadable) {
    const DigestCase& digestCase = GetParam();
    const AnswerDigests answer =
        ReadAnswerDigests(FakeResponseHead(digestCase.nStatus, digestCase.headers));
    // Merges the sets into one, so a row does not check which header a digest came from.
    StatedDigests read;
    for (const StatedDigests& digests : answer.stated) {
        read.insert(digests.begin(), digests.end());
    }
    std::vector<DigestAlgorithm> algorithms;
    // Compared as hex so that a failure prints legible text. This loop sees only what was read; a
    // missing or surplus algorithm shows in the comparison of the lists after it.
    for (const auto& [algorithm, value] : read) {
        algorithms.push_back(algorithm);
        EXPECT_EQ(value.toHex(), Decoded(algorithm).toHex())
            << DigestAlgorithmName(algorithm).toStdString();
    }
    EXPECT_EQ(algorithms, digestCase.expected);
    // On a mismatch the entries themselves are printed, joined by '|', to show which statement was
    // refused or let through.
    EXPECT_EQ(answer.unreadable.size(), digestCase.nUnreadable)
        << answer.unreadable.join(QLatin1Char('|')).toStdString();
}

using A = DigestAlgorithm;

// The rows pin where the forms differ. Repr-Digest keys must be lower case, while Digest takes
// names in any case; a trailing comma costs Repr-Digest even the valid digest before it.
// Content-MD5 counts only with status 200 and no Content-Range, whereas Repr-Digest and Digest are
// read from a 206 too. The 8 bytes of kShort fit neither SHA-256 (32) nor MD5 (16), so they are
// unreadable. In AllForms the bad x-goog-hash adds one unreadable entry without spoiling the other
// headers: Md5 still comes from Content-MD5.
INSTANTIATE_TEST_SUITE_P(
    Forms, AnswerDigestsTable,
    ::testing::Values(
        DigestCase{"ReprSha256", 206, {{"Repr-Digest", "sha-256=" + Sf(kSha256)}}, {A::Sha256}, 0},
        DigestCase{"ReprBoth",
                   200,
                   {{"Repr-Digest", "sha-512=" + Sf(kSha512) + ", sha-256=" + Sf(kSha256)}},
                   {A::Sha256, A::Sha512},
                   0},
        DigestCase{"ReprMd5", 200, {{"Repr-Digest", "md5=" + Sf(kMd5)}}, {A::Md5}, 0},
        // Every kind of member RFC 8941 allows, beside the one read.
        DigestCase{"ReprOtherMembers",
                   206,
                   {{"Repr-Digest", "unixsum=12345, a=(1 \"x\" tok);p, b=\"q\\\"s\", c=?1, "
                                    "d=-1.25;e=*f, g, crc32c=:n03x6A==:, sha-256=" +
                                        Sf(kSha256) + ";q=1"}},
                   {A::Sha256},
                   0},
        DigestCase{"ReprUnpaddedBytes",
                   206,
                   {{"Repr-Digest", "sha-256=:ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0:"}},
                   {A::Sha256},
                   0},
        DigestCase{"ReprOnlyCrc32c", 200, {{"Repr-Digest", "crc32c=:n03x6A==:"}}, {}, 0},
        DigestCase{
            "ReprNotBytes", 200, {{"Repr-Digest", std::string("sha-256=") + kSha256}}, {}, 1},
        DigestCase{"ReprWrongLength", 200, {{"Repr-Digest", "sha-256=" + Sf(kShort)}}, {}, 1},
        DigestCase{
            "ReprTrailingComma", 200, {{"Repr-Digest", "sha-256=" + Sf(kSha256) + ","}}, {}, 1},
        DigestCase{"ReprUpperCaseKey", 200, {{"Repr-Digest", "SHA-256=" + Sf(kSha256)}}, {}, 1},
        DigestCase{"ReprUnclosedBytes", 200, {{"Repr-Digest", "sha-256=:abc"}}, {}, 1},
        DigestCase{"DigestUpperCase",
                   206,
                   {{"Digest", std::string("SHA-256=") + kSha256}},
                   {A::Sha256},
                   0},
        DigestCase{"DigestMixedCase",
                   206,
                   {{"Digest", std::string("sha-512=") + kSha512 + ",Md5=" + kMd5}},
                   {A::Md5, A::Sha512},
                   0},
        DigestCase{"DigestOtherAlgorithms",
                   206,
                   {{"Digest",
                     std::string("UNIXsum=30637, SHA=qZk+NkcGgWq6PiVxeFDCbJzQ2J0=, MD5=") + kMd5}},
                   {A::Md5},
                   0},
        DigestCase{"DigestBadBase64", 200, {{"Digest", "SHA-256=not*base64"}}, {}, 1},
        DigestCase{"DigestWithoutValue", 200, {{"Digest", "SHA-256"}}, {}, 1},
        DigestCase{"GoogHash",
                   206,
                   {{"x-goog-hash", std::string("crc32c=n03x6A==, md5=") + kMd5}},
                   {A::Md5},
                   0},
        DigestCase{"GoogHashCrc32cOnly", 200, {{"x-goog-hash", "crc32c=n03x6A=="}}, {}, 0},
        DigestCase{"ContentMd5WholeFile", 200, {{"Content-MD5", kMd5}}, {A::Md5}, 0},
        // A 206's Content-MD5 is its range's, never the file's: not even read.
        DigestCase{"ContentMd5Range",
                   206,
                   {{"Content-MD5", kMd5}, {"Content-Range", "bytes 0-2/10"}},
                   {},
                   0},
        DigestCase{"ContentMd5OkWithRange",
                   200,
                   {{"Content-MD5", kMd5}, {"Content-Range", "bytes 0-2/10"}},
                   {},
                   0},
        DigestCase{"ContentMd5Unreadable", 200, {{"Content-MD5", kShort}}, {}, 1},
        DigestCase{"AllForms",
                   200,
                   {{"Repr-Digest", "sha-256=" + Sf(kSha256)},
                    {"Digest", std::string("SHA-512=") + kSha512},
                    {"x-goog-hash", "md5=garbage!"},
                    {"Content-MD5", kMd5}},
                   {A::Md5, A::Sha256, A::Sha512},
                   1},
        DigestCase{"None", 200, {{"ETag", "\"v1\""}}, {}, 0}),
    [](const ::testing::TestParamInfo<DigestCase>& row) { return row.param.pszName; });

} // namespace
