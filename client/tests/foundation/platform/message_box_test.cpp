// Whether the crash report's error box has a display to be shown on.
#include "base/env.h"
#include "platform/message_box.h"
#include "support/env_guard.h"

#include <gtest/gtest.h>

namespace quellix::platform {
namespace {

TEST(ErrorBox, IsShownOnlyWhereADisplayAnswers)
{
    // The test command's X server, when there is one, stands for a display that answers.
    auto const own_display = base::env_var("DISPLAY");
    struct Case {
        char const* what;
        std::optional<std::string> display;
        std::optional<std::string> wayland;
        bool shown;
    };
    std::vector<Case> cases = {
        { "no display named", std::nullopt, std::nullopt, false },
        { "an empty display", std::string(), std::nullopt, false },
        // A display number no server holds: the box's child would never be answered.
        { "an X display nobody serves", std::string(":64999"), std::nullopt, false },
        { "a Wayland display", std::nullopt, std::string("wayland-0"), true },
    };
    if (own_display && !own_display->empty())
        cases.push_back({ "the test's own X display", own_display, std::nullopt, true });
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        test::EnvGuard env;
        env.assign("DISPLAY", c.display);
        env.assign("WAYLAND_DISPLAY", c.wayland);
        EXPECT_EQ(error_box_can_show(), c.shown);
    }
}

}
}
