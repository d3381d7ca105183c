#pragma once

#include "features/server/data/initial_sync_requirement.h"
#include "routing/app_router.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace tarlo {

// One recorded place inside the shell.
struct NavHistoryEntry {
    RouteConfiguration configuration;
    int branchIndex = 0;
    QStringList pageKeys;

    // Same branch, the same page keys and the same effective location.
    bool sameDestination(const NavHistoryEntry& other) const;
    // This entry is the page right below the other one.
    bool isDirectParentOf(const NavHistoryEntry& other) const;
};

// None outside the shell or on the error page.
std::optional<NavHistoryEntry> navHistoryEntryFor(const RouteConfiguration& configuration);

struct NavigationHistoryState {
    QList<NavHistoryEntry> entries; // oldest first
    int index = -1;
    bool canGoForward() const { return index >= 0 && index < entries.size() - 1; }
    bool canGoBack() const { return index > 0; }
};

// Browser-like back and forward over the places visited in the shell.
class NavigationHistoryNotifier : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxEntries = 100;

    // prepare runs before each step: it clears focus, popups and player overlays.
    explicit NavigationHistoryNotifier(AppRouter* router, std::function<void()> prepare = {},
                                       QObject* parent = nullptr);

    const NavigationHistoryState& state() const { return state_; }
    bool canGoForward() const { return state_.canGoForward(); }
    void goBack();
    void goForward();
    void navigateToHistoryIndex(int target);

    // Whenever the phase becomes unauthenticated the history starts afresh.
    void onSessionPhaseChanged(SessionRoutePhase phase);
    void onRouteChanged();

signals:
    void stateChanged();

private:
    void publish(NavigationHistoryState state);

    QPointer<AppRouter> router_;
    std::function<void()> prepare_;
    NavigationHistoryState state_;
    std::optional<int> pendingIndex_;
};

} // namespace tarlo
