// A last line in the log when the program dies of a fatal signal.
#pragma once

namespace quellix::platform {

/// Installs handlers for the fatal signals (segmentation fault, bus error, illegal instruction, arithmetic
/// fault, abort). Each writes one error line to the log's descriptor using only async-signal-safe calls,
/// then hands the signal on to the handler that was installed before.
void install_fatal_signal_handlers();

}
