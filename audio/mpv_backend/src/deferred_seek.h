#pragma once

#include "common/completer.h"
#include "audio/player_interface/player_messages.h"

#include <functional>
#include <optional>

namespace tarlo {

// A seek position kept until the current item can take it; a newer position
// set while one is applied is applied right after.
class DeferredSeek {
public:
    using Apply = std::function<QCoro::Task<void>(Micros)>;
    using CanApply = std::function<bool()>;

    DeferredSeek(Apply apply, CanApply canApply);

    void set(Micros position);
    // A zero or absent position leaves nothing pending.
    void replace(OptMicros position);
    QCoro::Task<void> flush();

    const OptMicros& pending() const { return pending_; }
    bool hasPending() const { return pending_.has_value(); }

private:
    QCoro::Task<void> run();

    Apply apply_;
    CanApply canApply_;
    OptMicros pending_;
    quint64 generation_ = 0;
    std::optional<Completer<Unit>> running_;
};

} // namespace tarlo
