// Whose listener on loopback may serve this user: this user's, root's and a system
// account's, the first person's uid read from login.defs.
#include "platform/proxy/ListenerTrust.h"
#include "tests/support/TestFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>

namespace {

// One row of the trust table: a socket owned by owner is judged on behalf of the user self, so
// swapping the two uids can change the verdict.
struct OwnerCase {
    const char* name;
    uid_t owner;
    uid_t self;
    bool bTrusted;
};

class TrustedOwners : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(TrustedOwners, AreThisUserRootAndSystemAccounts) {
    // The boundary is exclusive: uid 999 still passes as a system account, while 1000 already
    // counts as a person and is refused to user 1001.
    constexpr uid_t kFirstLoginUid = 1000;
    EXPECT_EQ(IsTrustedListenerOwner(GetParam().owner, GetParam().self, kFirstLoginUid),
              GetParam().bTrusted);
}

// Root gets no wider trust: owner 1001 is refused when self is 0, though owner 0 is accepted when
// self is 1001.
INSTANTIATE_TEST_SUITE_P(Owners, TrustedOwners,
                         ::testing::Values(OwnerCase{"ThisUser", 1001, 1001, true},
                                           OwnerCase{"Root", 0, 1001, true},
                                           OwnerCase{"SystemAccount", 108, 1001, true},
                                           OwnerCase{"LastSystemAccount", 999, 1001, true},
                                           OwnerCase{"FirstPerson", 1000, 1001, false},
                                           OwnerCase{"AnotherPerson", 54321, 1001, false},
                                           OwnerCase{"Nobody", 65534, 1001, false},
                                           OwnerCase{"PersonSeenByRoot", 1001, 0, false}),
                         [](const ::testing::TestParamInfo<OwnerCase>& param) {
                             // GoogleTest builds the test's name from this, so row names must be
                             // unique and hold only letters, digits or underscores.
                             return param.param.name;
                         });

struct LoginDefsCase {
    const char* name;
    const char* text; // nullptr: no file
    uid_t firstLoginUid;
};

class FirstLoginUids : public ::testing::TestWithParam<LoginDefsCase> {};

TEST_P(FirstLoginUids, ComeFromLoginDefs) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("login.defs").toStdString();
    // Skipping the write leaves path naming nothing in the fresh folder, which is the missing-file
    // case.
    if (GetParam().text != nullptr) {
        WriteFileBytes(path, GetParam().text);
    }
    EXPECT_EQ(FirstLoginUid(path.c_str()), GetParam().firstLoginUid);
}

// The file values differ from the fallback of 1000, so a wrongly read comment or UID_MAX line
// would show as 500 or 60000.
INSTANTIATE_TEST_SUITE_P(
    Files, FirstLoginUids,
    ::testing::Values(LoginDefsCase{"Set", "MAIL_DIR /var/mail\nUID_MIN\t\t\t 500\n", 500},
                      LoginDefsCase{"CommentedOut", "#UID_MIN 500\n", 1000},
                      LoginDefsCase{"Unset", "UID_MAX 60000\n", 1000},
                      LoginDefsCase{"NoFile", nullptr, 1000}),
    [](const ::testing::TestParamInfo<LoginDefsCase>& param) { return param.param.name; });

} // namespace
