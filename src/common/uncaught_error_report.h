#pragma once

#include <QCoreApplication>
#include <QString>

#include <exception>

class QEvent;
class QObject;

namespace tarlo {

// Installs a std::terminate handler that reports the escaping exception
// through reportUncaughtErrorRedacted ("Unhandled Exception: ..." line by
// line, redacted) and then aborts. Only what no event loop catches ends
// there: see ErrorReportingApplication.
void installUncaughtErrorReport();

// Reports an exception that escaped to the event loop through
// reportUncaughtErrorRedacted, with the stack where it was caught. Returns
// true: the error counts as handled and the loop goes on.
bool reportEscapedError(const std::exception_ptr& error);

// The current call stack, one frame a line.
QString captureStackTrace();

// A caught error for a log line: the given description of it (its text form,
// its type name, ...), a line break and the stack where it is logged. The one
// form every log line that carries a stack takes.
QString withStackTrace(const QString& errorDescription);

// withStackTrace over the error's text form ("<type>: <what()>").
QString errorTextWithStackTrace(const std::exception_ptr& error);

// withStackTrace over the error's type name alone.
QString errorTypeWithStackTrace(const std::exception_ptr& error);

// The program's application object. An exception that escapes an event
// handler, a slot or the code a signal resumes would otherwise unwind out of
// exec() and end the process; here it is reported and the event dropped.
template <typename Base>
class ErrorReportingApplication : public Base {
public:
    using Base::Base;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return Base::notify(receiver, event);
        } catch (...) {
            reportEscapedError(std::current_exception());
            return false;
        }
    }
};

} // namespace tarlo
