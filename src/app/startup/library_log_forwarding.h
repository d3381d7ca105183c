#pragma once

#include <QList>

class QQmlEngine;
class QQmlError;

namespace tarlo {

// Qt's and other libraries' log output through the application logger:
// debug and info records are dropped, warnings and critical records become
// the warning "<category>: <message>"; fatal records still go to the
// console before Qt aborts. Installed once per process.
void forwardLibraryLogRecords();

// The engine's QML warnings as application error entries with the stack
// where they were reported (its own printing is switched off).
void recordQmlWarnings(QQmlEngine& engine);
void recordQmlErrors(const QList<QQmlError>& errors);

} // namespace tarlo
