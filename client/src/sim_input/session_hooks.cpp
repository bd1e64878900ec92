// The process's session hooks.
#include "sim_input/session_hooks.h"

#include <mutex>

namespace quellix::sim_input {

namespace {

std::mutex g_mutex;
SessionHooks g_hooks;

}

void set_session_hooks(SessionHooks hooks)
{
    std::lock_guard lock(g_mutex);
    g_hooks = hooks;
}

SessionHooks session_hooks()
{
    std::lock_guard lock(g_mutex);
    return g_hooks;
}

}
