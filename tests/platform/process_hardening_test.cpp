/*
 * Forks a child that turns its own core dumps off and reports two findings through its exit
 * status, which the parent then takes apart.
 */
#include "platform/process_hardening.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kessvane;
using namespace kessvane::platform;

// In a child process, so that this test program keeps its own limits.
TEST(ProcessHardening, CoreDumpsAreOffAfterTheCall) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        disable_core_dumps();
        rlimit limit{};
        const bool no_core =
            getrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_cur == 0 && limit.rlim_max == 0;
        const bool not_dumpable = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
        // Bit 0 reports the limit and bit 1 the dumpable flag, so status 3 means that both failed.
        // _exit skips the exit handlers inherited from the test program.
        _exit((no_core ? 0 : 1) | (not_dumpable ? 0 : 2));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "RLIMIT_CORE is not 0";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "the process is still dumpable";
}
