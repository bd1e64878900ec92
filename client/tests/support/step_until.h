// Runs a test's steps until a condition holds: the loop of the session tests that move a client and a zone
// step by step.
#pragma once

namespace quellix::test {

/// Calls `step` until `done` holds, at most `limit_steps` times; false when a step fails or the limit is reached
/// first.
template <typename Step, typename Done>
bool step_until(Step&& step, Done&& done, int limit_steps)
{
    for (int i = 0; i < limit_steps; ++i) {
        if (done())
            return true;
        if (!step())
            return false;
    }
    return done();
}

}
