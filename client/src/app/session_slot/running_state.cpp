// The session slot's reads of its running session.
#include "session_slot/running_state.h"

namespace quellix::app {

Session* active_session(SessionSlot& slot)
{
    auto* active = std::get_if<slot::Active>(&slot);
    return active ? active->session.get() : nullptr;
}

SessionHost* session_host(SessionSlot& slot)
{
    auto* session = active_session(slot);
    return session ? session->host.get() : nullptr;
}

}
