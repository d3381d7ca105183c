#pragma once

#include <chrono>
#include <exception>
#include <optional>

namespace tarlo {

// The graph's retry policy: 200 ms doubling, three retries at most, and only
// for failures that may pass (unreachable server, socket, credential read,
// time-out, HTTP 429/502/503/504/530).
std::optional<std::chrono::milliseconds> tarloProviderRetry(int retryCount, const std::exception_ptr& error);

} // namespace tarlo
