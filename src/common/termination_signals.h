#pragma once

namespace tarlo {

// SIGTERM, SIGINT and SIGHUP end the program through its normal path. The signal
// handler only records the request and writes one byte to a socket pair; the
// event loop reads it and quits.
//
// A quit() before the loop runs, or one that only ends a nested wait, is
// lost (exec() starts afresh), so the request is also remembered: start-up
// asks terminationRequested() between its steps and before entering the loop.

// Catches the signals; call first thing in main, before the application
// object exists, so that an early signal is remembered rather than fatal.
void installTerminationSignalHandlers();

// Also catches the signals, then quits the event loop on each one. Call
// once, after the application object exists.
void quitOnTerminationSignals();

// After the loop has ended: later signals are only remembered, so that they
// cannot cut short the waits of the shutdown.
void stopQuittingOnTermination();

bool terminationRequested();

} // namespace tarlo
