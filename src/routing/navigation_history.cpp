/*
 * Keeps a browser-style list of visited shell places and moves a cursor through it. Router changes
 * come in through onRouteChanged, which matches the new place to an entry at or just below the
 * cursor, or else drops the forward part and appends. Steps go out through navigateToHistoryIndex,
 * which moves the cursor first and then drives the router. pendingIndex_ ties the two together: it
 * is set before the router is told to move and spent by the next shell route that arrives. After
 * construction, state_ is replaced only in publish, which also sends the signals.
 */
#include "routing/navigation_history.h"

#include "routing/desktop_window_controller.h"

namespace tarlo {

bool NavHistoryEntry::sameDestination(const NavHistoryEntry& other) const
{
    return branchIndex == other.branchIndex && pageKeys == other.pageKeys
        && configuration.effectiveLocation() == other.configuration.effectiveLocation();
}

bool NavHistoryEntry::isDirectParentOf(const NavHistoryEntry& other) const
{
    // The shorter stack must be the whole start of the longer one: [a] is the direct parent of [a,
    // b], but not of [a, b, c] or [x, b].
    return branchIndex == other.branchIndex && other.pageKeys.size() == pageKeys.size() + 1
        && other.pageKeys.mid(0, pageKeys.size()) == pageKeys;
}

std::optional<NavHistoryEntry> navHistoryEntryFor(const RouteConfiguration& configuration)
{
    if (configuration.pages.isEmpty() || configuration.error || !configuration.branch) {
        return std::nullopt;
    }
    NavHistoryEntry entry;
    entry.configuration = configuration;
    entry.branchIndex = int(*configuration.branch);
    for (const PageMatch& page : configuration.pages) {
        entry.pageKeys.append(page.pageKey);
    }
    return entry;
}

NavigationHistoryNotifier::NavigationHistoryNotifier(AppRouter* router, std::function<void()> prepare,
                                                     QObject* parent)
    : QObject(parent)
    , router_(router)
    , prepare_(std::move(prepare))
{
    if (router_) {
        connect(router_, &AppRouter::changed, this, &NavigationHistoryNotifier::onRouteChanged);
        if (auto entry = navHistoryEntryFor(router_->configuration())) {
            state_ = NavigationHistoryState{{*entry}, 0};
        }
    }
}

void NavigationHistoryNotifier::publish(NavigationHistoryState state)
{
    // Read before state_ is replaced, so that the old pair can be compared with the new one.
    // stateChanged goes out on each publish, even when the buttons stay as they are.
    const bool back = state_.canGoBack();
    const bool forward = state_.canGoForward();
    state_ = std::move(state);
    emit stateChanged();
    if (back != state_.canGoBack() || forward != state_.canGoForward()) {
        emit buttonsChanged();
    }
}

void NavigationHistoryNotifier::goBack()
{
    // A copy: a claim may end while it answers.
    const QList<std::pair<quint64, BackClaim>> claims = backClaims_;
    for (auto it = claims.crbegin(); it != claims.crend(); ++it) {
        if (it->second()) {
            return;
        }
    }
    if (state_.index > 0) {
        navigateToHistoryIndex(state_.index - 1);
    }
}

std::shared_ptr<void> NavigationHistoryNotifier::claimBackSteps(BackClaim claim)
{
    const quint64 id = ++lastClaim_;
    backClaims_.append({id, std::move(claim)});
    QPointer<NavigationHistoryNotifier> self(this);
    // The handle points at nothing; what counts is its deleter, which a shared_ptr runs for a null
    // pointer too once the last copy is gone. The QPointer turns a handle that outlives the
    // notifier into a no-op.
    return std::shared_ptr<void>(nullptr, [self, id](void*) {
        if (self) {
            self->backClaims_.removeIf([id](const std::pair<quint64, BackClaim>& entry) { return entry.first == id; });
        }
    });
}

void NavigationHistoryNotifier::goForward()
{
    if (state_.canGoForward()) {
        navigateToHistoryIndex(state_.index + 1);
    }
}

void NavigationHistoryNotifier::navigateToHistoryIndex(int target)
{
    // An empty history has index -1, which must not reach the lookup of the current entry below.
    if (!router_ || target < 0 || target >= state_.entries.size() || state_.index < 0) {
        return;
    }
    // Copies, because publish replaces state_ before they are last used.
    const NavHistoryEntry current = state_.entries[state_.index];
    const NavHistoryEntry wanted = state_.entries[target];
    if (prepare_) {
        prepare_();
    }
    // Set before the router moves, so that a change it announces during the call already finds its
    // target pending.
    pendingIndex_ = target;
    publish(NavigationHistoryState{state_.entries, target});
    // The pages decide here, not the direction: from [a, b] to [a] is a pop, while a deeper page,
    // a sibling or another branch has its recorded configuration restored.
    if (wanted.isDirectParentOf(current) && router_->canPop()) {
        router_->pop();
    } else {
        router_->restore(wanted.configuration);
    }
}

void NavigationHistoryNotifier::onSessionPhaseChanged(SessionRoutePhase phase)
{
    if (phase == SessionRoutePhase::unauthenticated) {
        // An index into the old list means nothing once the entries are gone.
        pendingIndex_.reset();
        publish(NavigationHistoryState{});
    }
}

void NavigationHistoryNotifier::onRouteChanged()
{
    if (!router_) {
        return;
    }
    const std::optional<NavHistoryEntry> entry = navHistoryEntryFor(router_->configuration());
    // A route outside the shell leaves the entries, the cursor and a pending step untouched.
    if (!entry) {
        return;
    }
    // Spent by the first shell route whether or not it matches, so a step that ended elsewhere
    // cannot capture a later navigation.
    const std::optional<int> pending = std::exchange(pendingIndex_, std::nullopt);
    QList<NavHistoryEntry> entries = state_.entries;
    const int i = state_.index;
    if (pending && *pending < entries.size() && entries[*pending].sameDestination(*entry)) {
        entries[*pending] = *entry;
        publish(NavigationHistoryState{entries, *pending});
        return;
    }
    if (i >= 0 && i < entries.size() && entries[i].sameDestination(*entry)) {
        // The stored entry is refreshed, since its configuration can differ in parts that
        // sameDestination does not compare.
        entries[i] = *entry;
        publish(NavigationHistoryState{entries, i});
        return;
    }
    // A pop made outside the history: with [a], [a, b] and the cursor at 1, arriving at [a] moves
    // the cursor to 0 and keeps [a, b] for a step forward.
    if (i >= 1 && i < entries.size() && entries[i - 1].sameDestination(*entry) && entry->isDirectParentOf(entries[i])) {
        entries[i - 1] = *entry;
        publish(NavigationHistoryState{entries, i - 1});
        return;
    }
    // A new place drops all that lay ahead: with five entries and the cursor at 2, entries 0 to 2
    // stay and the new one becomes 3. From index -1 nothing is kept and the new entry becomes 0.
    entries = entries.mid(0, i + 1);
    entries.append(*entry);
    // The oldest entries go first; the cursor is then taken from the shortened list, so it stays
    // on the new entry.
    if (entries.size() > kMaxEntries) {
        entries = entries.mid(entries.size() - kMaxEntries);
    }
    publish(NavigationHistoryState{entries, int(entries.size()) - 1});
}

void stepNavigationHistory(const DesktopWindowController* window, NavigationHistoryNotifier& history, bool forward)
{
    if (window && window->mode() == DesktopWindowMode::miniPlayer) {
        return;
    }
    if (forward) {
        history.goForward();
    } else {
        history.goBack();
    }
}

// The value has the sense of stepNavigationHistory's forward argument; none means that neither
// button is in the set.
std::optional<bool> historyStepForPointerButtons(Qt::MouseButtons buttons)
{
    if (buttons.testFlag(Qt::BackButton)) {
        return false;
    }
    if (buttons.testFlag(Qt::ForwardButton)) {
        return true;
    }
    return std::nullopt;
}

QString desktopPresentationLabel(DesktopWindowMode mode)
{
    return mode == DesktopWindowMode::miniPlayer ? QStringLiteral("Mini Player") : QStringLiteral("Desktop View");
}

} // namespace tarlo
