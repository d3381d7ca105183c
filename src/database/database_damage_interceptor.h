#pragma once

#include "database/database_interceptor.h"

#include <memory>

namespace tarlo {

class DatabaseDamageMonitor;

// Watches failing statements: a corruption error starts a verification of
// the file (without making the statement wait) and the statement's own
// error still reaches its caller.
class DatabaseDamageInterceptor final : public DatabaseInterceptor {
public:
    static constexpr int kStatementLimit = 200;

    explicit DatabaseDamageInterceptor(std::weak_ptr<DatabaseDamageMonitor> monitor);

    void operationFailed(const OperationInfo& operation, const std::exception_ptr& error) override;

private:
    std::weak_ptr<DatabaseDamageMonitor> monitor_;
};

} // namespace tarlo
