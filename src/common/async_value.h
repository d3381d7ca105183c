#pragma once

#include <exception>
#include <optional>

namespace tarlo {

// The outcome of one asynchronous computation. While loading (a first run, a
// recompute or a pending retry) the last value and failure stay readable.
template <typename T>
struct AsyncValue {
    bool loading = true;
    bool retryPending = false;
    std::optional<T> value;
    std::exception_ptr error;

    bool hasValue() const { return value.has_value(); }
    bool hasError() const { return static_cast<bool>(error); }
};

} // namespace tarlo
