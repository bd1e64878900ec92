// The wake of the loop after a threaded simulation's step.
#include "session_slot/session_host.h"

#include "app_events/app_event.h"

namespace quellix::app {

bool SimWaker::wake() const { return proxy.send_event(app_event::SimStepped { wake_pending }).has_value(); }

}
