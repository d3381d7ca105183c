#pragma once

#include "common/network_type.h"
#include "common/state_container_observer.h"

#include <QObject>

#include "common/ordered_json.h"

#include <optional>

namespace tarlo {

// What a diagnostics or test harness may change of the network and sync
// policy and of a few screens. As shipped every field keeps its default, and
// the consumers then behave as if the overrides did not exist.
struct SyncDiagnosticsOverrides {
    std::optional<NetworkType> networkType = std::nullopt;
    std::optional<bool> nativeMetered = std::nullopt;
    std::optional<bool> backgroundSyncUnmeteredOnly = std::nullopt;
    std::optional<bool> automaticSyncAllowed = std::nullopt;
    std::optional<bool> interactiveHydrationAllowed = std::nullopt;
    std::optional<qint64> meteredBudgetBytes = std::nullopt;
    bool requestReporting = false;
    bool cachedListenBrainzPresentation = false;
    bool forceSearchRemoteFailure = false;
    bool radioPresentationFixture = false;
    bool artistTopTracksPresentationFixture = false;

    bool operator==(const SyncDiagnosticsOverrides&) const = default;

    // All eleven members in field order; absent values as null.
    OrderedJson toJson() const;
};

// The now-playing views' motion fixture; its contents belong to those views.
struct TransportMotionPresentationFixture {
    bool operator==(const TransportMotionPresentationFixture&) const = default;
};

// The notifiers of the three diagnostics cells. They offer no operation that
// changes their value: a harness gives its value when it creates one.
class SyncDiagnosticsOverridesController {
public:
    explicit SyncDiagnosticsOverridesController(SyncDiagnosticsOverrides value = {}) : value_(value) {}
    const SyncDiagnosticsOverrides& value() const { return value_; }

private:
    SyncDiagnosticsOverrides value_;
};

class DesktopNowPlayingDiagnosticsController {
public:
    explicit DesktopNowPlayingDiagnosticsController(std::optional<bool> value = std::nullopt) : value_(value) {}
    std::optional<bool> value() const { return value_; }

private:
    std::optional<bool> value_;
};

class TransportMotionPresentationController {
public:
    explicit TransportMotionPresentationController(
        std::optional<TransportMotionPresentationFixture> value = std::nullopt)
        : value_(value)
    {
    }
    const std::optional<TransportMotionPresentationFixture>& value() const { return value_; }

private:
    std::optional<TransportMotionPresentationFixture> value_;
};

// Counts the state container's cells: live now, added and disposed in total.
class DiagnosticsProviderCounter : public StateContainerObserver {
public:
    void didAddCell(const QString& cellName) override;
    void didDisposeCell(const QString& cellName) override;

    qint64 liveCount() const { return live_; }
    qint64 addedCount() const { return added_; }
    qint64 disposedCount() const { return disposed_; }

private:
    qint64 live_ = 0;
    qint64 added_ = 0;
    qint64 disposed_ = 0;
};

// Lets a harness learn when the application is ready; handed to the root
// view as its ready callback when one exists.
class DiagnosticsPresentationController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void markAppReady();
    bool isAppReady() const { return ready_; }

signals:
    void appReady();

private:
    bool ready_ = false;
};

} // namespace tarlo
