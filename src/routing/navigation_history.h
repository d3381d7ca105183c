#pragma once

#include "features/server/data/initial_sync_requirement.h"
#include "routing/app_router.h"
#include "routing/desktop_window_state.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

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
    QML_ELEMENT
    QML_UNCREATABLE("Made by the root")
    // What the history buttons show; announced only when the pair changes.
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY buttonsChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY buttonsChanged)

public:
    static constexpr int kMaxEntries = 100;

    // prepare runs before each step: it clears focus, popups and player overlays.
    explicit NavigationHistoryNotifier(AppRouter* router, std::function<void()> prepare = {},
                                       QObject* parent = nullptr);

    const NavigationHistoryState& state() const { return state_; }
    bool canGoForward() const { return state_.canGoForward(); }
    bool canGoBack() const { return state_.canGoBack(); }
    void goBack();
    void goForward();

    // A shown page that takes a step back for itself (an open entry only
    // closes) claims the steps while the returned handle lives. The newest
    // claim is asked first; one that answers true ends the step there.
    using BackClaim = std::function<bool()>;
    [[nodiscard]] std::shared_ptr<void> claimBackSteps(BackClaim claim);
    void navigateToHistoryIndex(int target);

    // Whenever the phase becomes unauthenticated the history starts afresh.
    void onSessionPhaseChanged(SessionRoutePhase phase);
    void onRouteChanged();

signals:
    void stateChanged();
    void buttonsChanged();

private:
    void publish(NavigationHistoryState state);

    QPointer<AppRouter> router_;
    std::function<void()> prepare_;
    NavigationHistoryState state_;
    std::optional<int> pendingIndex_;
    QList<std::pair<quint64, BackClaim>> backClaims_;
    quint64 lastClaim_ = 0;
};

class DesktopWindowController;

// A step back or forward from the mouse or the history buttons; nothing in the Mini Player.
void stepNavigationHistory(const DesktopWindowController* window, NavigationHistoryNotifier& history, bool forward);
// The mouse's back button (Qt::BackButton, bit 0x08) steps back, else its
// forward button (Qt::ForwardButton, 0x10) forward; both together count as back.
std::optional<bool> historyStepForPointerButtons(Qt::MouseButtons buttons);
// What the window is called for assistive technologies.
QString desktopPresentationLabel(DesktopWindowMode mode);

} // namespace tarlo
