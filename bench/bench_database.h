#pragma once

// The database executor a benchmark opens: one fixed file, open events
// recorded nowhere.

#include "bench_tasks.h"
#include "database/reopening_executor.h"

#include <memory>

namespace tarlo::bench {

inline std::unique_ptr<ReopeningExecutor> fileExecutor(const QString& path)
{
    ReopeningExecutor::Options options;
    options.resolveFile = [path] { return fixedFile(path); };
    options.recordOpenEvent = [](int, bool) {};
    return std::make_unique<ReopeningExecutor>(options);
}

} // namespace tarlo::bench
