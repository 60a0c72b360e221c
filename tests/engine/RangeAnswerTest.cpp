// Which answers to a ranged GET are taken, judged at their headers.
#include "engine/RangeAnswer.h"
#include "tests/engine/FakeResponseHead.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct AnswerCase {
    const char* name;
    LONG nStatus;
    std::map<std::string, std::string> headers;
    LONG nSpan; // -1: refused
};

class RangeAnswerTable : public ::testing::TestWithParam<AnswerCase> {};

// The range asked for: bytes 100 to 199 of a file of 1000.
// A refused answer always says why; a taken one never does.
TEST_P(RangeAnswerTable, TakesOnlyTheExactRange) {
    const AnswerCase& c = GetParam();
    const RangeVerdict verdict =
        JudgeRangeAnswer(FakeResponseHead(c.nStatus, c.headers), ByteRange{100, 199},
                         ProbedFile::WithRanges(1000, {}));
    EXPECT_EQ(verdict.BodyAllowance(), c.nSpan);
    EXPECT_EQ(verdict.strRefusal.IsEmpty(), c.nSpan >= 0)
        << verdict.strRefusal.ToQString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RangeAnswerTable,
    ::testing::Values(
        AnswerCase{"Exact", 206, {{"Content-Range", "bytes 100-199/1000"}}, 100},
        AnswerCase{"ExactWithLength",
                   206,
                   {{"Content-Range", "bytes 100-199/1000"}, {"Content-Length", "100"}},
                   100},
        AnswerCase{"OkStatusWithTheRange",
                   200,
                   {{"Content-Range", "bytes 100-199/1000"}, {"Content-Length", "100"}},
                   -1},
        AnswerCase{"WholeFile", 200, {{"Content-Length", "1000"}}, -1},
        AnswerCase{"NoContentRange", 206, {{"Content-Length", "100"}}, -1},
        AnswerCase{"OtherRange", 206, {{"Content-Range", "bytes 101-200/1000"}}, -1},
        AnswerCase{"OtherFileSize", 206, {{"Content-Range", "bytes 100-199/1001"}}, -1},
        AnswerCase{"LengthBeyondTheSpan",
                   206,
                   {{"Content-Range", "bytes 100-199/1000"}, {"Content-Length", "1610612736"}},
                   -1},
        AnswerCase{"LengthShortOfTheSpan",
                   206,
                   {{"Content-Range", "bytes 100-199/1000"}, {"Content-Length", "99"}},
                   -1},
        AnswerCase{"LengthNotANumber",
                   206,
                   {{"Content-Range", "bytes 100-199/1000"}, {"Content-Length", "lots"}},
                   -1},
        AnswerCase{"RangeNotSatisfiable", 416, {{"Content-Range", "bytes */1000"}}, -1},
        // What an If-Range that the server took for a conditional GET brings: never a body.
        AnswerCase{"NotModified",
                   304,
                   {{"Content-Range", "bytes 100-199/1000"}, {"Content-Length", "100"}},
                   -1}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

struct WholeFileCase {
    const char* name;
    ByteRange range; // of a file of 1000 bytes
    LONG nStatus;
    std::map<std::string, std::string> headers;
    LONG nSpan;       // -1: refused
    bool bStatusFits; // whether the status alone may carry the range
};

class WholeFileAnswerTable : public ::testing::TestWithParam<WholeFileCase> {};

// A server without ranges answers 200 with the whole file: exactly what one connection asks
// for, and never what a part of the file is.
TEST_P(WholeFileAnswerTable, TakesAnOkAnswerOnlyForTheWholeFile) {
    const WholeFileCase& c = GetParam();
    EXPECT_EQ(JudgeRangeAnswer(FakeResponseHead(c.nStatus, c.headers), c.range,
                               ProbedFile::WithRanges(1000, {}))
                  .BodyAllowance(),
              c.nSpan);
    EXPECT_EQ(IsRangeStatus(c.nStatus, c.range, 1000), c.bStatusFits);
}

const ByteRange kWholeFile{0, 999};

INSTANTIATE_TEST_SUITE_P(
    Answers, WholeFileAnswerTable,
    ::testing::Values(
        WholeFileCase{"OkWithTheLength", kWholeFile, 200, {{"Content-Length", "1000"}}, 1000, true},
        WholeFileCase{"OkWithoutALength", kWholeFile, 200, {}, 1000, true},
        WholeFileCase{"OkWithTheWholeRange",
                      kWholeFile,
                      200,
                      {{"Content-Range", "bytes 0-999/1000"}, {"Content-Length", "1000"}},
                      1000,
                      true},
        WholeFileCase{"PartialWithTheWholeRange",
                      kWholeFile,
                      206,
                      {{"Content-Range", "bytes 0-999/1000"}},
                      1000,
                      true},
        WholeFileCase{"PartialWithoutContentRange", kWholeFile, 206, {}, -1, true},
        WholeFileCase{
            "OkShorterThanTheFile", kWholeFile, 200, {{"Content-Length", "999"}}, -1, true},
        WholeFileCase{
            "OkLongerThanTheFile", kWholeFile, 200, {{"Content-Length", "1001"}}, -1, true},
        WholeFileCase{"OkWithAnotherRange",
                      kWholeFile,
                      200,
                      {{"Content-Range", "bytes 0-998/1000"}},
                      -1,
                      true},
        WholeFileCase{"NotFound", kWholeFile, 404, {{"Content-Length", "1000"}}, -1, false},
        // The first of two connections: the whole file is more than was asked for.
        WholeFileCase{
            "OkForTheFirstPart", ByteRange{0, 500}, 200, {{"Content-Length", "1000"}}, -1, false},
        WholeFileCase{
            "OkForTheLastPart", ByteRange{501, 999}, 200, {{"Content-Length", "1000"}}, -1, false},
        WholeFileCase{"OkForAllButTheLastByte",
                      ByteRange{0, 998},
                      200,
                      {{"Content-Length", "1000"}},
                      -1,
                      false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

} // namespace
