#pragma once

#include "common/cancellation_token.h"
#include "common/error_description.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tarlo {

namespace CoverArtLoadPriorities {
Q_NAMESPACE
enum class CoverArtLoadPriority { background, visible, critical };
Q_ENUM_NS(CoverArtLoadPriority)
} // namespace CoverArtLoadPriorities
using CoverArtLoadPriorities::CoverArtLoadPriority;

// A queued load that nobody wants any more, dropped before it touched the
// network.
class CoverArtLoadCanceledException : public std::runtime_error, public NamedError {
public:
    explicit CoverArtLoadCanceledException(const QString& key);

    const QString& key() const { return key_; }
    const char* typeName() const override { return "CoverArtLoadCanceledException"; }

private:
    QString key_;
};

// Runs its release callback once: on release() or, at the latest, when it is
// destroyed, so a holder that is dropped never keeps its slot.
class CoverArtLoadLease {
public:
    CoverArtLoadLease() = default;
    explicit CoverArtLoadLease(std::function<void()> release);
    CoverArtLoadLease(CoverArtLoadLease&& other) noexcept;
    CoverArtLoadLease& operator=(CoverArtLoadLease&& other) noexcept;
    CoverArtLoadLease(const CoverArtLoadLease&) = delete;
    CoverArtLoadLease& operator=(const CoverArtLoadLease&) = delete;
    ~CoverArtLoadLease();

    void release();
    bool isReleased() const { return !release_; }

private:
    std::function<void()> release_;
};

// An interest in a key at a priority; released the same way.
class CoverArtLoadInterest : public CoverArtLoadLease {
public:
    using CoverArtLoadLease::CoverArtLoadLease;
};

// Decides which cover downloads may use the network now: a few at once, one
// slot kept for critical covers, covers on screen before those near it,
// equal priorities in arrival order, and queued loads nobody watches any
// more dropped before they start. Used on the UI event loop only.
class CoverArtLoadCoordinator {
public:
    explicit CoverArtLoadCoordinator(int maxActiveDownloads = 4, int criticalReserve = 1);
    ~CoverArtLoadCoordinator();
    CoverArtLoadCoordinator(const CoverArtLoadCoordinator&) = delete;
    CoverArtLoadCoordinator& operator=(const CoverArtLoadCoordinator&) = delete;

    int maxActiveDownloads() const;
    int criticalReserve() const;
    int nonCriticalLimit() const;
    int backgroundLimit() const;

    // Completes when network work for the key may start. Fails with
    // CoverArtLoadCanceledException when the queued request is dropped, and
    // with OperationCancelledException when `cancel` fires first; a waiter
    // that gives up ends its holding at once.
    QCoro::Task<CoverArtLoadLease> acquire(QString key, std::optional<CancellationToken> cancel = std::nullopt);
    CoverArtLoadInterest registerInterest(const QString& key, CoverArtLoadPriority priority);

    std::optional<CoverArtLoadPriority> currentPriority(const QString& key) const;
    int activeCount() const;
    int queuedCount() const;
    bool isStarted(const QString& key) const;
    // The priority the key's scheduled request is queued or runs at.
    std::optional<CoverArtLoadPriority> scheduledPriority(const QString& key) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace tarlo
