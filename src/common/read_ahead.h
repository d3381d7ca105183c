#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <utility>

namespace tarlo {

// A paged loop that reads its next page while it writes this one: when the
// write fails, the read still under way ends first, so it never outlives the
// loop's frame, and then the write's failure goes on. What the read gives or
// throws is dropped.
template <typename T>
QCoro::Task<void> endReadAheadThenRethrow(QCoro::Task<T> readAhead, std::exception_ptr failure)
{
    try {
        co_await std::move(readAhead);
    } catch (...) {
    }
    std::rethrow_exception(failure);
}

} // namespace tarlo
