#pragma once

#include "database/reopening_executor.h"
#include "database/tarlo_database.h"

#include <QString>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <optional>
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

// Sets environment variables for one test and puts them back afterwards.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(std::initializer_list<std::pair<const char*, QByteArray>> values)
    {
        for (const auto& [name, value] : values) {
            saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
            qputenv(name, value);
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : saved_) {
            value ? qputenv(name, *value) : qunsetenv(name);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

inline qint64 firstInt(const Statement& statement)
{
    return statement.columnInt64(0);
}

} // namespace tarlo::test
