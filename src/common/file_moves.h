#pragma once

#include <QString>

#include <chrono>
#include <functional>

#include <qcoro/qcorotask.h>

namespace tarlo {

// Moves the entry to newPath, replacing a file there. A file-system error is
// tried again after 200 ms and then after 400 ms; the third failure reaches
// the caller as FileSystemException.
QCoro::Task<void> renameWithRetry(QString path, QString newPath);

// The re-adoption marker of a database file: its path followed by
// ".readopt". An empty file there asks the download service to match the
// permanent downloads with the library again once it has reloaded.
QString repairMarkerFile(const QString& databaseFile);

// Creates an empty file (or truncates one) and flushes it to disk; throws
// FileSystemException.
void writeEmptyFileFlushed(const QString& path);

} // namespace tarlo
