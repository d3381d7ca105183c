#pragma once

#include <QString>

#include <chrono>
#include <stdexcept>

namespace tarlo {

// A task that did not finish within its time limit (see withTimeout).
class TimeoutException : public std::runtime_error {
public:
    explicit TimeoutException(std::chrono::milliseconds limit, const QString& operation = {});

    std::chrono::milliseconds limit() const { return limit_; }
    const QString& operation() const { return operation_; }
    static const char* typeName() { return "TimeoutException"; }

private:
    std::chrono::milliseconds limit_;
    QString operation_;
};

} // namespace tarlo
