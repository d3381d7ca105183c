/*
 * Gives errors a text form with the call stack and passes those that nobody caught to the redacted
 * report. The terminate handler and reportEscapedError() share that route, but the first ends in
 * abort() and the second returns to its caller.
 */
#include "common/uncaught_error_report.h"

#include "common/credential_redaction.h"
#include "common/error_description.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>

#include <execinfo.h>

namespace tarlo {
namespace {

[[noreturn]] void onTerminate()
{
    static std::atomic_flag entered = ATOMIC_FLAG_INIT;
    // A failure inside the report must not loop back here.
    if (!entered.test_and_set()) {
        try {
            // Null when terminate was called with no exception in flight, as when a joinable
            // std::thread is destroyed.
            const std::exception_ptr current = std::current_exception();
            const QString error = current ? errorText(current) : QStringLiteral("terminate called without an active exception");
            reportUncaughtErrorRedacted(error, captureStackTrace());
        } catch (...) {
        }
    }
    std::abort();
}

} // namespace

void installUncaughtErrorReport()
{
    std::set_terminate(onTerminate);
}

bool reportEscapedError(const std::exception_ptr& error)
{
    try {
        return reportUncaughtErrorRedacted(errorText(error), captureStackTrace());
    } catch (...) {
        // The report itself failing must not take the loop down either.
        return true;
    }
}

QString captureStackTrace()
{
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    // backtrace_symbols() returns one allocated block, so freeing the array frees its strings too.
    // It gives null when memory runs out; the frames are then still numbered, as "#0 ?", "#1 ?".
    // Stacks deeper than 64 frames are cut at the outer end.
    std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
    QString trace;
    for (int i = 0; i < count; ++i) {
        trace += QStringLiteral("#%1 ").arg(i) + (symbols ? QString::fromLocal8Bit(symbols.get()[i]) : QStringLiteral("?"))
                 + u'\n';
    }
    return trace;
}

QString withStackTrace(const QString& errorDescription)
{
    return errorDescription + u'\n' + captureStackTrace();
}

QString errorTextWithStackTrace(const std::exception_ptr& error)
{
    return withStackTrace(errorText(error));
}

QString errorTypeWithStackTrace(const std::exception_ptr& error)
{
    return withStackTrace(typeNameOf(error));
}

} // namespace tarlo
