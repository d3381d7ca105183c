// The shell's destinations, library sections and back handling.

#include "routing/app_shell_state.h"
#include "routing/app_shell_desktop_mini_player.h"

#include "common/app_logger.h"
#include "common/application_support.h"
#include "common/detached_task.h"
#include "features/server/data/server_config_notifier.h"
#include "routing/battery_optimization_service.h"
#include "providers/app_settings_cell.h"
#include "providers/preference_cells.h"
#include "routing/app_router.h"
#include "routing/app_shell_queue_overlay.h"
#include "routing/app_shell_quick_search_overlay.h"
#include "routing/desktop_shortcut_bindings.h"
#include "routing/desktop_window_controller.h"
#include "routing/shell_requests.h"

#include <QKeyEvent>
#include <QMetaEnum>

#include <algorithm>

namespace tarlo {
namespace {

// Looks the name up among the enumerator names, so the match is exact and case-sensitive: "genres"
// gives LibrarySection::genres, while "Genres" gives nullopt. The ok flag tells a failed lookup
// from a real value, so an unknown name is not cast to the enum.
std::optional<LibrarySection> librarySectionNamed(const QString& name)
{
    bool ok = false;
    const int value = QMetaEnum::fromType<LibrarySection>().keyToValue(name.toLatin1().constData(), &ok);
    return ok ? std::optional<LibrarySection>(static_cast<LibrarySection>(value)) : std::nullopt;
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString railLibrarySectionLabel(LibrarySection section)
{
    // There is no default case, so a compiler that checks switches can point out a section added
    // without a label. The empty string after it covers values outside the enum.
    switch (section) {
    case LibrarySection::albums:
        return QStringLiteral("Albums");
    case LibrarySection::liked:
        return QStringLiteral("Liked");
    case LibrarySection::artists:
        return QStringLiteral("Artists");
    case LibrarySection::genres:
        return QStringLiteral("Genres");
    case LibrarySection::playlists:
        return QStringLiteral("Playlists");
    case LibrarySection::radio:
        return QStringLiteral("Radio");
    case LibrarySection::downloaded:
        return QStringLiteral("Downloaded");
    }
    return {};
}

// The order matters. selectedDestination() reports a branch number and onDestinationSelected()
// casts its index back to ShellBranch, so an entry's place here has to agree with its branch's
// value.
QList<ShellDestination> shellDestinations()
{
    auto entry = [](const char* label, const char* icon, const char* selectedIcon) {
        return ShellDestination{QString::fromLatin1(label), QString::fromLatin1(icon), QString::fromLatin1(selectedIcon)};
    };
    return {entry("Home", "home_outlined", "home_rounded"),
            entry("Library", "library_music_outlined", "library_music_rounded"),
            entry("Search", "search", "search_rounded"),
            entry("Settings", "settings_outlined", "settings_rounded")};
}

// Wires the router, the shortcuts and the preference cells. The shell makes its own ShellRequests
// only when none is shared, so requests_ is set either way and later code uses it without a null
// check.
void AppShellState::setUpNavigation(const AppShellShared& shared)
{
    router_ = shared.router;
    shortcuts_ = shared.shortcuts;
    if (!shared.requests) {
        ownRequests_ = std::make_unique<ShellRequests>();
    }
    requests_ = shared.requests ? shared.requests : ownRequests_.get();
    if (router_) {
        connect(router_, &AppRouter::changed, this, &AppShellState::syncLibrarySectionFromLocation);
    }
    PreferenceCells& preferences = deps_.preferences;
    connect(&preferences.librarySection(), &StateCell::changed, this, &AppShellState::navigationChanged);
    connect(&preferences.visibleLibrarySections(), &StateCell::changed, this, &AppShellState::navigationChanged);
    // The router may already stand at a location, and its changed signal reports only later moves,
    // so the first sync is made by hand.
    syncLibrarySectionFromLocation();
    battery_ = std::make_unique<BatteryOptimizationService>(
        options_.batteryTipDirectory.isEmpty() ? applicationSupportDirectory() : options_.batteryTipDirectory,
        std::function<QDateTime()>{}, options_.batteryPlatform);
    // Runs after battery_ exists, because the check takes its pointer. Waiting for a frame keeps
    // the check out of the set-up itself.
    afterFrame([this] { launchDetached(checkBatteryTip(), QStringLiteral("Battery tip check")); });
}

// Goes through the reasons not to show the tip in order and records which one applied in
// batteryTipOutcome_. The shell can be destroyed during either wait, so the weak pointer is tested
// after each one before a member is touched.
QCoro::Task<void> AppShellState::checkBatteryTip()
{
    const std::weak_ptr<void> live = alive_;
    const bool signedIn = deps_.serverConfig.model().has_value();
    // Until the settings have loaded, the check counts with an interval of 60 minutes.
    const qint64 interval =
        deps_.appSettings.hasModel() ? deps_.appSettings.model().syncIntervalMinutes() : qint64(60);
    // The desktop presentation is never the compact-wide layout.
    if (!batteryTipCheckApplies(signedIn, interval, false)) {
        batteryTipOutcome_ = BatteryTipOutcome::notApplicable;
        co_return;
    }
    // A raw pointer to the service that the shell owns. It is good only while the shell lives,
    // which is why the live checks come before each further use.
    BatteryOptimizationService* battery = battery_.get();
    const bool snoozed = co_await battery->isPromptSnoozed();
    if (live.expired()) {
        co_return;
    }
    if (snoozed) {
        batteryTipOutcome_ = BatteryTipOutcome::snoozed;
        co_return;
    }
    const bool restricted = co_await battery->isBatteryOptimizationEnabled();
    if (live.expired()) {
        co_return;
    }
    if (!restricted) {
        batteryTipOutcome_ = BatteryTipOutcome::notRestricted;
        co_return;
    }
    batteryTipOutcome_ = BatteryTipOutcome::shown;
    co_await showBatteryOptimizationTip([battery] { battery->openDisableBatteryOptimizationSettings(); },
                                        [battery] { return battery->snoozePrompt(); });
}

// Shows the tip and waits for closeBatteryTip() to deliver the answer. True opens the system
// settings, false snoozes the prompt.
QCoro::Task<void> AppShellState::showBatteryOptimizationTip(std::function<void()> openSettings,
                                                            std::function<QCoro::Task<void>()> snooze)
{
    const std::weak_ptr<void> live = alive_;
    const Completer<bool> closed;
    // Stored before the signal goes out, so a handler that closes the tip at once finds something
    // to complete. The local copy keeps the wait going after closeBatteryTip() has emptied the
    // member.
    batteryTipClosed_ = closed;
    emit batteryTipRequested();
    const bool settings = co_await closed.wait();
    // The settings open after the sheet has closed; every other close snoozes.
    // A shell that went meanwhile took its service and its sheet along.
    if (live.expired()) {
        co_return;
    }
    if (settings) {
        openSettings();
    } else {
        co_await snooze();
    }
}

void AppShellState::closeBatteryTip(bool openSettings)
{
    if (batteryTipClosed_) {
        // The member is emptied before the completion, so a second close finds nothing and does
        // nothing, even if it comes from code that the completion resumes.
        std::exchange(batteryTipClosed_, std::nullopt)->complete(openSettings);
    }
}

// The clock can be replaced through the options, which lets the two-press exit be timed without
// real waiting.
QDateTime AppShellState::now() const
{
    return options_.now ? options_.now() : QDateTime::currentDateTime();
}

// Gives -1 when there is no router or the current configuration belongs to no branch. It equals no
// real branch, so comparisons with it treat the shell as being elsewhere.
int AppShellState::currentBranchIndex() const
{
    if (!router_ || !router_->configuration().branch) {
        return -1;
    }
    return int(*router_->configuration().branch);
}

int AppShellState::selectedDestination() const
{
    const int branch = currentBranchIndex();
    // Falls back to 0, the first destination, so the navbar has an entry to mark on pages outside
    // the branches, where the branch index is -1.
    return branch >= 0 && branch < kShellBranchCount ? branch : 0;
}

QString AppShellState::shownLibrarySection() const
{
    // The path must be exactly "/library"; on a page below it no section counts as shown.
    if (!router_ || AppLocation::parse(router_->configuration().effectiveLocation()).path != QLatin1String("/library")) {
        return {};
    }
    // Read from the preference, not from the location. syncLibrarySectionFromLocation() brings the
    // two together whenever the router moves.
    return librarySectionName(deps_.preferences.librarySection().value());
}

QList<ShellLibrarySection> AppShellState::librarySections() const
{
    QList<ShellLibrarySection> sections;
    for (LibrarySection section : deps_.preferences.visibleLibrarySections().value()) {
        sections.append({librarySectionName(section), railLibrarySectionLabel(section)});
    }
    return sections;
}

void AppShellState::setSectionsFit(bool fit)
{
    // Reporting the same fit again emits nothing, so the layout can call this as often as it
    // likes.
    if (fit != sectionsFit_) {
        sectionsFit_ = fit;
        emit sectionsFitChanged();
    }
}

// Copies the section named in the location into the remembered preference.
// "/library?section=genres" stores genres, while "/library" alone or an unknown name leaves the
// stored section as it was.
void AppShellState::syncLibrarySectionFromLocation()
{
    // Emitted before the early returns, because the selected destination may have changed on a
    // move that has nothing to do with the library.
    emit navigationChanged();
    if (!router_) {
        return;
    }
    const AppLocation location = AppLocation::parse(router_->configuration().effectiveLocation());
    if (location.path != QLatin1String("/library")) {
        return;
    }
    const std::optional<QString> name = location.queryValue(QStringLiteral("section"));
    const std::optional<LibrarySection> section = name ? librarySectionNamed(*name) : std::nullopt;
    ValueCell<LibrarySection>& remembered = deps_.preferences.librarySection();
    // Writing only on a difference matters after goToLibrarySection(), which stores the section
    // before it moves the router: the resulting change finds an equal value here and stops.
    if (section && *section != remembered.value()) {
        remembered.setValue(*section);
    }
}

// Clears the queue and the now-playing page out of the way before navigation. The queue skips its
// own dismissal here, as the page beneath is about to change anyway.
void AppShellState::closeImmediatePlayerSurfaces()
{
    if (queueOverlayVisible()) {
        closeQueueOverlayImmediately();
    }
    if (overlays_->contains(PlayerOverlayRoute::nowPlaying)) {
        overlays_->closeNowPlaying();
    }
}

// Handles a press on a navbar entry. Pressing another branch switches to it; pressing the current
// one asks its page to scroll to the top, or to focus the search field, and then returns the
// branch to its initial location.
void AppShellState::onDestinationSelected(int index)
{
    closeImmediatePlayerSurfaces();
    // Counted up before the signal, so a listener that reads the counter sees the request it is
    // being told about.
    ++navigationRequests_;
    emit navigationRequested();
    // Out-of-range indexes are pulled to the nearest branch: -1 becomes 0. A current index of -1
    // therefore never equals the result, and pressing an entry from a page outside the branches is
    // an ordinary switch.
    const int branch = std::clamp(index, 0, kShellBranchCount - 1);
    const int current = currentBranchIndex();
    if (branch == current) {
        switch (static_cast<ShellBranch>(branch)) {
        case ShellBranch::search:
            requests_->bump(ShellRequest::searchFocus);
            break;
        case ShellBranch::home:
            requests_->bump(ShellRequest::homeScrollToTop);
            break;
        case ShellBranch::settings:
            requests_->bump(ShellRequest::settingsScrollToTop);
            break;
        case ShellBranch::library:
            requests_->bump(ShellRequest::libraryScrollToTop);
            // The library goes back to its remembered section, not to the branch's initial
            // location, so it returns here and skips the switch below.
            goToLibrarySection(deps_.preferences.librarySection().value());
            return;
        }
    }
    switchShellBranch(static_cast<ShellBranch>(branch), branch == current);
}

void AppShellState::onLibrarySectionSelected(const QString& name)
{
    if (const std::optional<LibrarySection> section = librarySectionNamed(name)) {
        selectLibrarySection(*section);
    }
}

void AppShellState::selectLibrarySection(LibrarySection section)
{
    closeImmediatePlayerSurfaces();
    // Worked out before goToLibrarySection(), which overwrites the preference. Asked afterwards,
    // the section would match every time and each choice within the library would also scroll to
    // the top.
    const bool reselection = currentBranchIndex() == int(ShellBranch::library)
        && section == deps_.preferences.librarySection().value();
    goToLibrarySection(section);
    if (reselection) {
        requests_->bump(ShellRequest::libraryScrollToTop);
    }
}

// Lists the window's open popups from bottom to top by walking the item tree. The types are
// matched by class name, because the overlay and popup classes are not part of Qt's public C++
// API.
QList<QObject*> AppShellState::openPopups() const
{
    // The popups' overlay is a child of the window's content item; its
    // items stack by z, then in the order they were added.
    QList<QPair<QQuickItem*, QObject*>> open;
    QQuickWindow* window = rootFocus_ ? rootFocus_->window() : keyWindow_.data();
    if (QQuickItem* root = window ? window->contentItem() : nullptr) {
        for (QQuickItem* layer : root->childItems()) {
            if (!layer->inherits("QQuickOverlay")) {
                continue;
            }
            for (QQuickItem* item : layer->childItems()) {
                // This is the QObject parent, the popup that owns the item, and not the visual
                // parent, which is the overlay layer.
                QObject* popup = item->parent();
                // A tooltip is a popup of its control, no route of its own.
                if (popup && popup->inherits("QQuickPopup") && !popup->inherits("QQuickToolTip")
                    && popup->property("opened").toBool()) {
                    open.append({item, popup});
                }
            }
        }
    }
    // The sort has to be stable: popups with equal z keep the order they were added in. With z
    // values 0, 5 and 5, the later of the two fives ends up last, which popTopPopup() takes as the
    // top.
    std::stable_sort(open.begin(), open.end(), [](const auto& a, const auto& b) { return a.first->z() < b.first->z(); });
    QList<QObject*> popups;
    for (const auto& [item, popup] : open) {
        popups.append(popup);
    }
    return popups;
}

// Returns false only when no popup is open. A popup that refuses Escape still gives true, so the
// caller takes the press as handled.
bool AppShellState::popTopPopup()
{
    const QList<QObject*> popups = openPopups();
    if (popups.isEmpty()) {
        return false;
    }
    // One that Escape may not close (a running download's dialog) stays,
    // and what lies beneath it stays too.
    QObject* top = popups.last();
    // The value of Popup.CloseOnEscape in Qt Quick Controls. The policy is a set of flags, so it
    // is tested as a bit and other flags may be set beside it.
    constexpr int kCloseOnEscape = 0x10;
    if (top->property("closePolicy").toInt() & kCloseOnEscape) {
        QMetaObject::invokeMethod(top, "close");
    }
    return true;
}

void AppShellState::dismissPopupsForNavigation()
{
    // Open dialogs and menus of the window go first: they belong to the
    // page being left. Each closes as if dismissed (a confirmation answers no).
    for (QObject* popup : openPopups()) {
        QMetaObject::invokeMethod(popup, "close");
    }
    emit dismissPopupsRequested();
}

// Clears everything that lies over the page first, then stores the section and only then moves the
// router, so that listeners to the router already find the new preference.
void AppShellState::goToLibrarySection(LibrarySection section)
{
    requests_->clearBackToExitStamp();
    dismissPopupsForNavigation();
    overlays_->clear();
    deps_.preferences.librarySection().setValue(section);
    if (router_) {
        router_->go(librarySectionLocation(librarySectionName(section)));
    }
}

// The common way to another branch. With initialLocation false the router gets to choose where in
// the branch to resume; a press on the current destination passes true.
void AppShellState::switchShellBranch(ShellBranch branch, bool initialLocation)
{
    requests_->clearBackToExitStamp();
    dismissPopupsForNavigation();
    overlays_->clear();
    if (router_) {
        router_->switchBranch(branch, initialLocation);
    }
}

void AppShellState::openLibraryPagesSettings()
{
    overlays_->clear();
    if (router_) {
        // Pushed, not switched to, so a back press can pop it and return to the page the listener
        // came from.
        router_->push(QStringLiteral("/settings/interface?focus=libraryPages"));
    }
}

// Takes one back press through its steps, nearest surface first: a shell surface, an overlay, a
// pushed route, the home branch, and last the exit. Each press does one step only. Every step
// before the exit also clears the stamp, so the two exit presses have to follow each other
// directly.
void AppShellState::handleShellBack()
{
    if (dismissTopSurface()) {
        requests_->clearBackToExitStamp();
        return;
    }
    if (overlays_->popTopOverlay()) {
        dismissPopupsForNavigation();
        requests_->clearBackToExitStamp();
        return;
    }
    if (router_ && router_->canPop()) {
        requests_->clearBackToExitStamp();
        router_->pop();
        return;
    }
    // An index of -1 differs from home too, so a page outside the branches leads home before the
    // exit is offered.
    if (currentBranchIndex() != int(ShellBranch::home)) {
        switchShellBranch(ShellBranch::home, false);
        return;
    }
    const QDateTime at = now();
    const std::optional<QDateTime>& stamp = requests_->backToExitStamp();
    // The second press must come less than two seconds after the first. After a press at 0 ms, one
    // at 1999 ms closes, while one at 2000 ms shows the notice again and starts a new wait.
    if (!stamp || stamp->msecsTo(at) > 1999) {
        requests_->setBackToExitStamp(at);
        notices_->show(QStringLiteral("Press back again to exit"), AppNoticeLevel::info);
        return;
    }
    closeApplication();
}

void AppShellState::closeApplication()
{
    emit closeRequested();
    // The window controller takes precedence; the callback from the options serves a shell that
    // has none. The signal above goes out in both cases.
    if (window_) {
        window_->handleClose();
    } else if (options_.closeApplication) {
        options_.closeApplication();
    }
}

// Returns true when the press was used up. The order follows how the surfaces lie over each other,
// and a false lets handleShellBack() go on to the overlays and the router.
bool AppShellState::dismissTopSurface()
{
    // A page pushed over the shell lies above every surface of it.
    if (pageStack_ && pageStack_->property("depth").toInt() > 0) {
        AppLogger::debug(QStringLiteral("[ACP_INPUT] dismiss top surface: pushed page"));
        QMetaObject::invokeMethod(pageStack_, "back");
        return true;
    }
    if (quickSearchOpen()) {
        closeQuickSearchOverlay();
        return true;
    }
    if (queueOverlayVisible()) {
        // A queue that is already on its way out still uses up the press. Otherwise a quick second
        // press would reach the page beneath it.
        const bool dismissing = queueOverlay_ && queueOverlay_->dismissing();
        AppLogger::debug(QStringLiteral("[ACP_INPUT] dismiss top surface: queue (dismissing=") + flag(dismissing)
                         + QStringLiteral(")"));
        if (!dismissing) {
            requestQueueDismissal();
        }
        return true;
    }
    // The Mini Player's embedded now-playing page closes its own panels first.
    const bool embeddedPanelOpen = miniPlayerMode() && miniPlayer_ && miniPlayer_->overlayActive();
    if ((desktopNowPlayingOpen() || embeddedPanelOpen) && backInterceptor_) {
        // The page's own answer is passed on: false means it had no panel to close, and the caller
        // may then close the page itself.
        return (*backInterceptor_)();
    }
    return false;
}

// Starts a dismissal on the shell's behalf. With an overlay attached, the work ends in
// handleQueueOverlayDismissed(), where the flag set here decides where the focus goes. Without
// one, no signal would come back, so the closing, the focus and the flag are settled at once.
void AppShellState::requestQueueDismissal()
{
    shellStartedQueueDismissal_ = true;
    if (queueOverlay_) {
        queueOverlay_->dismiss(0);
        return;
    }
    overlays_->closeQueue();
    restoreFocus();
    shellStartedQueueDismissal_ = false;
}

// Takes the queue off without its dismissal and without moving the focus, for callers that open or
// go to something else next. The flag is reset so that it cannot colour a later dismissal.
void AppShellState::closeQueueOverlayImmediately()
{
    AppLogger::debug(QStringLiteral("[ACP_INPUT] queue closed immediately"));
    overlays_->closeQueue();
    shellStartedQueueDismissal_ = false;
}

// Reached when the overlay reports that it has gone. If the shell asked for it, the focus returns
// to the item that had it before; if the overlay closed by itself, that item is forgotten and the
// shell's root takes the focus.
void AppShellState::handleQueueOverlayDismissed()
{
    overlays_->closeQueue();
    if (shellStartedQueueDismissal_) {
        restoreFocus();
    } else {
        focusToRestore_.clear();
        focusShellRoot();
    }
    shellStartedQueueDismissal_ = false;
}

void AppShellState::toggleQueueOverlay()
{
    if (queueOverlayVisible()) {
        requestQueueDismissal();
        return;
    }
    // The toggle counts as the invoker only while it holds the focus. Otherwise showQueueOverlay()
    // looks up the item that does.
    QQuickItem* toggle = queueToggleFocus_ && queueToggleFocus_->hasActiveFocus() ? queueToggleFocus_.data() : nullptr;
    // The desktop presentation is always on in this build: the queue alone.
    showQueueOverlay(true, toggle);
}

void AppShellState::showQueueOverlay(bool queueOnly, QQuickItem* invoker)
{
    AppLogger::debug(QStringLiteral("[ACP_INPUT] queue show requested (queueOnly=") + flag(queueOnly)
                     + QStringLiteral(")"));
    // Remembered before the overlay opens, because opening it may move the focus, and the former
    // item could then no longer be found.
    QQuickItem* focus = invoker;
    if (!focus && rootFocus_ && rootFocus_->window()) {
        focus = rootFocus_->window()->activeFocusItem();
    }
    focusToRestore_ = focus;
    if (queueOnly) {
        overlays_->push(PlayerOverlayRoute::queue);
    } else {
        overlays_->openQueueOverlay();
    }
}

// Keeps exactly one overlay connected. Attaching the same one again returns early, which avoids a
// second connection, and the former one is cut off so that its late signal cannot close the queue
// of its successor.
void AppShellState::attachQueueOverlay(QueueOverlayState* overlay)
{
    if (queueOverlay_ == overlay) {
        return;
    }
    if (queueOverlay_) {
        disconnect(queueOverlay_, nullptr, this, nullptr);
    }
    queueOverlay_ = overlay;
    if (overlay) {
        connect(overlay, &QueueOverlayState::dismissed, this, &AppShellState::handleQueueOverlayDismissed);
    }
}

void AppShellState::setFocusTargets(QQuickItem* root, QQuickItem* queueToggle)
{
    rootFocus_ = root;
    queueToggleFocus_ = queueToggle;
}

void AppShellState::setPageStack(QQuickItem* stack)
{
    pageStack_ = stack;
}

void AppShellState::restoreFocus()
{
    // Moved to a local and cleared, so a remembered item is used for one restore only.
    QPointer<QQuickItem> node = focusToRestore_;
    focusToRestore_.clear();
    if (node && node->isVisible() && node->isEnabled()) {
        afterFrame([node] {
            // Tested again because the item may be hidden, disabled or destroyed before the frame
            // comes; the QPointer then reads null.
            if (node && node->isVisible() && node->isEnabled()) {
                node->forceActiveFocus();
            }
        });
        return;
    }
    focusShellRoot();
}

void AppShellState::focusShellRoot()
{
    if (!rootFocus_) {
        return;
    }
    afterFrame([root = rootFocus_] {
        if (root && root->isVisible() && root->isEnabled()) {
            root->forceActiveFocus();
        }
    });
}

bool AppShellState::quickSearchOpen() const
{
    return quickSearch_ && quickSearch_->isOpen();
}

void AppShellState::openQuickSearchOverlay()
{
    AppLogger::debug(QStringLiteral("[ACP_INPUT] quickSearch open requested (alreadyOpen=") + flag(quickSearchOpen())
                     + QStringLiteral(", expanded=") + flag(desktopNowPlayingOpen()) + QStringLiteral(", queue=")
                     + flag(queueOverlayVisible()) + QStringLiteral(")"));
    // The queue goes first, so the search card does not open beneath it or compete with it for the
    // focus.
    if (queueOverlayVisible()) {
        closeQueueOverlayImmediately();
    }
    // An open card is only focused again; the controller says so.
    quickSearch_->show();
}

void AppShellState::closeQuickSearchOverlay()
{
    quickSearch_->close();
}

// Sets or clears the handler that gets a back press before the now-playing page closes. A call
// with a release token counts only if the token is the present owner: when page B has taken over
// from page A, the late release from A is ignored and B keeps its handler.
void AppShellState::setNowPlayingBackInterceptor(std::optional<BackInterceptor> interceptor, const void* owner,
                                                 const void* release)
{
    if (release && release != backInterceptorOwner_) {
        return;
    }
    backInterceptor_ = std::move(interceptor);
    backInterceptorOwner_ = backInterceptor_ ? owner : nullptr;
}

bool AppShellState::desktopNowPlayingOpen() const
{
    // A value forced through the diagnostics cell wins, whether true or false; without one the
    // overlay stack decides.
    return deps_.desktopNowPlayingDiagnostics.value().value_or(overlays_->contains(PlayerOverlayRoute::nowPlaying));
}

void AppShellState::toggleDesktopLyricsOverlay()
{
    // A harness's forced now-playing view gives way to the listener's toggle.
    if (deps_.desktopNowPlayingDiagnostics.value().has_value()) {
        deps_.desktopNowPlayingDiagnostics.setValue(std::nullopt);
        overlays_->closeNowPlaying();
    } else if (overlays_->contains(PlayerOverlayRoute::nowPlaying)) {
        overlays_->closeNowPlaying();
    } else {
        overlays_->openNowPlaying();
    }
}

// Moves the key filter to the window the shell now stands in. A null shell, or one without a
// window, only removes the filter from the former window.
void AppShellState::attachKeys(QQuickItem* shell)
{
    QQuickWindow* window = shell ? shell->window() : nullptr;
    if (window == keyWindow_) {
        return;
    }
    if (keyWindow_) {
        keyWindow_->removeEventFilter(this);
    }
    keyWindow_ = window;
    if (window) {
        window->installEventFilter(this);
    }
}

bool AppShellState::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != keyWindow_ || event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // The platform's back key.
    if (key->key() == Qt::Key_Back) {
        handleShellBack();
        return true;
    }
    // Everything else is the desktop commands' (their own filter on the window).
    return false;
}

} // namespace tarlo
