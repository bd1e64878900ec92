// The log targets of the death clips, each declared once for every source that writes to it.
#pragma once

#include "base/log.h"

namespace quellix::death_clip {

/// The death-clip recorder.
inline constexpr base::LogTarget RECORDER_LOG { "quellix::death_clip::recorder" };
/// A death clip's upload: its attempts and the replay viewer's refusals.
inline constexpr base::LogTarget UPLOAD_LOG { "quellix::death_clip::upload::native" };

}
