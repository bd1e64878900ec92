// The running state's reads of its session slot.
#include "app/running_state.h"

namespace quellix::app {

Session* active_session(RunningState& state)
{
    auto* active = std::get_if<slot::Active>(&state.session);
    return active ? active->session.get() : nullptr;
}

SessionHost* session_host(RunningState& state)
{
    auto* session = active_session(state);
    return session ? session->host.get() : nullptr;
}

}
