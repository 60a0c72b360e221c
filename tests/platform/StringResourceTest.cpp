// The string table that CString::LoadString searches: the program's table once handed
// over, nothing before.
#include "platform/core/StringResource.h"
#include "platform/core/CString.h"

#include <gtest/gtest.h>

namespace {

constexpr StringResource kStrings[] = {{101, L"关于 Torvane(&A)..."}, {7, L"七"}};

struct LoadCase {
    UINT nID = 0;
    BOOL bFound = FALSE;
    const char* pszText = ""; // the text afterwards
};

class LoadStringTest : public ::testing::TestWithParam<LoadCase> {
  protected:
    void SetUp() override { SetStringTable(kStrings); }
    void TearDown() override { SetStringTable({}); }
};

TEST_P(LoadStringTest, FindsTheStringByIdOrLeavesTheTextAlone) {
    CString str(L"以前");
    EXPECT_EQ(str.LoadString(GetParam().nID), GetParam().bFound);
    EXPECT_EQ(str.ToUtf8(), GetParam().pszText);
}

INSTANTIATE_TEST_SUITE_P(Table, LoadStringTest,
                         ::testing::Values(LoadCase{101, TRUE, "关于 Torvane(&A)..."},
                                           LoadCase{7, TRUE, "七"}, LoadCase{8, FALSE, "以前"}));

TEST(StringTableTest, HoldsNothingUntilTheProgramHandsItsTableOver) {
    CString str(L"以前");
    EXPECT_EQ(str.LoadString(101), FALSE);
    EXPECT_EQ(str.ToUtf8(), "以前");
}

} // namespace
