#pragma once

namespace tarlo {

// Quits the Qt event loop when the process gets SIGTERM or SIGINT, so that the
// program shuts down through its normal path. The signal handler only writes
// one byte to a socket pair; the event loop reads it and quits. Call once,
// after the application object exists.
void quitOnTerminationSignals();

} // namespace tarlo
