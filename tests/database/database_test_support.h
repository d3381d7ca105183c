#pragma once

#include "database/reopening_executor.h"
#include "database/tarlo_database.h"

#include <QString>

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tarlo::test {

inline QCoro::Task<QString> fixedFile(QString path)
{
    co_return path;
}

struct OpenEvent {
    int attempt;
    bool success;
    bool operator==(const OpenEvent&) const = default;
};

// Options for an executor on a file in a temporary directory, recording
// its start-up events into `events` when given.
inline ReopeningExecutor::Options executorOptions(const QString& path,
                                                  std::chrono::milliseconds busyLimit = kDefaultBusyLimit,
                                                  std::shared_ptr<std::vector<OpenEvent>> events = {})
{
    ReopeningExecutor::Options options;
    options.busyLimit = busyLimit;
    options.resolveFile = [path] { return fixedFile(path); };
    options.recordOpenEvent = [events](int attempt, bool success) {
        if (events) {
            events->push_back({attempt, success});
        }
    };
    return options;
}

inline std::unique_ptr<TarloDatabase> openDatabase(const QString& path,
                                                   std::chrono::milliseconds busyLimit = kDefaultBusyLimit)
{
    return std::make_unique<TarloDatabase>(std::make_unique<ReopeningExecutor>(executorOptions(path, busyLimit)));
}

inline qint64 firstInt(const Statement& statement)
{
    return statement.columnInt64(0);
}

} // namespace tarlo::test
