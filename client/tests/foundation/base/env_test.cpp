#include "base/env.h"

#include "support/env_guard.h"

#include <gtest/gtest.h>

namespace quellix::base {
namespace {

TEST(Env, SwitchesCompareTheExactText)
{
    struct Case {
        char const* value; // nullptr: unset
        bool on;
        bool not_off;
    };
    Case const cases[] = {
        { nullptr, false, true },
        { "1", true, true },
        { "0", false, false },
        { " 1", false, true },
        { "true", false, true },
        { "", false, true },
        { "\xff", false, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        test::EnvGuard env;
        env.assign("QUELLIX_TEST_SWITCH", c.value);
        EXPECT_EQ(env_switch_on("QUELLIX_TEST_SWITCH"), c.on);
        EXPECT_EQ(env_switch_not_off("QUELLIX_TEST_SWITCH"), c.not_off);
    }
}

TEST(Env, ValuesThatAreNotUtf8CountAsUnset)
{
    test::EnvGuard env;
    env.set("QUELLIX_TEST_TEXT", "caf\xc3\xa9");
    EXPECT_EQ(env_var("QUELLIX_TEST_TEXT"), "caf\xc3\xa9");
    env.set("QUELLIX_TEST_TEXT", "caf\xe9");
    EXPECT_EQ(env_var("QUELLIX_TEST_TEXT"), std::nullopt);
}

}
}
