// What a dropped file gets, by its name: one letter-case rule for every suffix.
#include "shell/drop_plan.h"

#include <gtest/gtest.h>

using namespace kessvane::shell;

TEST(DropPlan, EverySuffixCountsInAnyLetterCase) {
    const struct {
        const char* name;
        DropAction action;
    } cases[] = {
        {"a.txt", DropAction::Encrypt},
        {"a.vqel", DropAction::Decrypt},
        {"A.VQEL", DropAction::Decrypt},
        {"a.VqelWav", DropAction::Decrypt},
        {"a.rqel", DropAction::RsaDecrypt},
        {"A.RQEL", DropAction::RsaDecrypt},
        {"a.pdf.sig", DropAction::VerifySignature},
        {"A.PDF.SIG", DropAction::VerifySignature},
        {"a.vqel.txt", DropAction::Encrypt},
        {"sig", DropAction::Encrypt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(drop_action(QString::fromUtf8(c.name)), c.action) << c.name;
    }
}
