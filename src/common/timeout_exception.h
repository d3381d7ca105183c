#pragma once

#include "common/error_description.h"

#include <QString>

#include <chrono>
#include <stdexcept>

namespace tarlo {

// A task that did not finish within its time limit (see withTimeout).
class TimeoutException : public std::runtime_error, public NamedError {
public:
    explicit TimeoutException(std::chrono::milliseconds limit, const QString& operation = {});

    std::chrono::milliseconds limit() const { return limit_; }
    const QString& operation() const { return operation_; }
    const char* typeName() const override { return "TimeoutException"; }

private:
    std::chrono::milliseconds limit_;
    QString operation_;
};

} // namespace tarlo
