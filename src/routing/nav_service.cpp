/*
 * Carries each navigation from the caller to the router, clearing away popups and overlays on the
 * way. Most calls end in runWithRouter, which first brings the window back from the Mini Player or
 * drops the navigation. Opening the equalizer also remembers where the user was, and a watch on
 * the router puts the Mini Player or the now-playing overlay back once that page is gone. Calls
 * that need the router throw std::logic_error when there is none.
 */
#include "routing/nav_service.h"

#include <QTimer>

namespace tarlo {

NavService::NavService(NavContext context, QObject* parent)
    : QObject(parent)
    , context_(std::move(context))
{
}

bool NavService::inMiniPlayer() const
{
    return context_.window && context_.window->mode() == DesktopWindowMode::miniPlayer;
}

void NavService::dismissOverlaysForNavigation()
{
    context_.dismissPopups();
    if (context_.overlays) {
        context_.overlays->clear();
    }
}

void NavService::runWithRouter(const std::function<void(AppRouter&)>& action)
{
    if (!context_.router) {
        throw std::logic_error("no router");
    }
    if (!inMiniPlayer()) {
        action(*context_.router);
        return;
    }
    if (!context_.window->canHoldDesktopView()) {
        return; // the display cannot hold Desktop View: the navigation is dropped
    }
    context_.window->setMiniPlayerActive(false);
    // Both are checked again after the switch: it may have left the window in the Mini Player, and
    // code it ran may have destroyed the router. In either case the action is dropped.
    if (context_.router && !inMiniPlayer()) {
        action(*context_.router);
    }
}

void NavService::go(const QString& location)
{
    // This and the dismissal happen before the window is considered, so they take effect even when
    // the navigation is then dropped.
    context_.clearBackPress();
    dismissOverlaysForNavigation();
    runWithRouter([&](AppRouter& router) { router.push(location); });
}

void NavService::openAlbum(const QString& albumId, const std::optional<QString>& artistName,
                           const std::optional<QString>& heroTag, const std::optional<QString>& name)
{
    dismissOverlaysForNavigation();
    // The desktop opens an album with a fade: the cover's flight (the hero
    // tag) is the compact landscape layout's, which this program does not lay out.
    (void)heroTag;
    const AlbumDetailRouteRequest request{std::nullopt, true};
    const QString location = albumLocation(albumId, name, artistName);
    runWithRouter([&](AppRouter& router) { router.push(location, request); });
}

void NavService::openArtist(const QString& artistId, const std::optional<QString>& name)
{
    go(artistLocation(artistId, name));
}

void NavService::openSearch(const QString& query, std::optional<SearchResultType> filter)
{
    context_.clearBackPress();
    dismissOverlaysForNavigation();
    // The search is set before the page opens, so the page finds it in place. The query is passed
    // on as typed but recorded trimmed: " jazz " is remembered as "jazz", and a blank one opens
    // the page without being recorded.
    context_.setSearch(filter, query);
    if (!query.trimmed().isEmpty()) {
        context_.recordRecentSearch(query.trimmed());
    }
    runWithRouter([](AppRouter& router) { router.go(QStringLiteral("/search")); });
}

void NavService::openSettingsPage(SettingsPage page)
{
    // The equalizer has its own path because it restores the earlier view when closed; go() would
    // only push the page.
    if (page == SettingsPage::equalizer) {
        openEqualizer();
        return;
    }
    go(settingsPageLocation(page));
}

void NavService::openLibrarySection(const QString& section)
{
    context_.clearBackPress();
    dismissOverlaysForNavigation();
    context_.setLibrarySection(section);
    runWithRouter([&](AppRouter& router) { router.go(librarySectionLocation(section)); });
}

void NavService::popOrGo(const QString& fallback)
{
    // Only popups are dismissed here: the overlay stack is left alone, and the window keeps its
    // mode.
    context_.dismissPopups();
    context_.clearBackPress();
    if (!context_.router) {
        throw std::logic_error("no router");
    }
    if (context_.router->canPop()) {
        context_.router->pop();
    } else {
        context_.router->go(fallback);
    }
}

void NavService::returnToLibrary()
{
    context_.clearBackPress();
    dismissOverlaysForNavigation();
    if (!context_.router) {
        throw std::logic_error("no router");
    }
    AppRouter& router = *context_.router;
    if (router.canPop()) {
        router.pop();
    }
    // Read after the pop, since it is the page now on top that decides: one outside the branches
    // goes to /library, one in the library stays put.
    const std::optional<ShellBranch> branch = router.configuration().branch;
    if (!branch) {
        router.go(QStringLiteral("/library"));
        return;
    }
    if (*branch == ShellBranch::library) {
        return;
    }
    // After the frame: the page that called may still be on its way out.
    const QPointer<AppRouter> later(&router);
    // The router is the timer's context, so the call is cancelled if the router is destroyed
    // first.
    QTimer::singleShot(0, &router, [later] {
        if (later) {
            later->switchBranch(ShellBranch::library, false);
        }
    });
}

void NavService::openEqualizer()
{
    context_.clearBackPress();
    if (!context_.router) {
        throw std::logic_error("no router");
    }
    // Mode, overlay and location must be read before the dismissal and the window switch below,
    // which change what they report.
    const bool wasMini = inMiniPlayer();
    const bool nowPlayingWasOpen =
        context_.overlays && context_.overlays->routes().contains(PlayerOverlayRoute::nowPlaying);
    const QString origin = context_.router->configuration().effectiveLocation();
    dismissOverlaysForNavigation();
    if (!wasMini) {
        pushEqualizerThenRestore(false, nowPlayingWasOpen, origin);
        return;
    }
    if (context_.window->canHoldDesktopView()) {
        context_.window->setMiniPlayerActive(false);
        pushEqualizerThenRestore(true, nowPlayingWasOpen, origin);
        return;
    }
    // Desktop View does not fit here, so the window stays in the Mini Player and there is nothing
    // to restore afterwards.
    context_.showEqualizerDialog();
}

void NavService::pushEqualizerThenRestore(bool wasMini, bool nowPlayingWasOpen, const QString& origin)
{
    AppRouter& router = *context_.router;
    router.push(settingsPageLocation(SettingsPage::equalizer));
    // The key names this one page, so the watch is not misled by another page at the same
    // location. The push must already show in the configuration here.
    const QString equalizerKey = router.configuration().pages.last().pageKey;
    // Callers often navigate through a service made for one call: the watch
    // belongs to the router and keeps its own copy of the wires.
    auto* watch = new QObject(&router);
    const NavContext context = context_;
    connect(&router, &AppRouter::changed, watch, [context, watch, equalizerKey, wasMini, nowPlayingWasOpen, origin] {
        if (!context.router) {
            watch->deleteLater();
            return;
        }
        for (const PageMatch& page : context.router->configuration().pages) {
            if (page.pageKey == equalizerKey) {
                return; // still open
            }
        }
        // Disconnecting comes first because restoring the view may change the router again, and
        // deleteLater() leaves the watch alive until control returns to the event loop. Without it
        // the restore could run twice.
        disconnect(context.router, nullptr, watch, nullptr);
        watch->deleteLater();
        // The user went somewhere else from the equalizer: leave it there.
        if (context.router->configuration().effectiveLocation() != origin) {
            return;
        }
        if (wasMini) {
            // The user may have returned to the Mini Player already, and then no second switch is
            // asked for.
            if (context.window && context.window->mode() != DesktopWindowMode::miniPlayer) {
                context.window->setMiniPlayerActive(true);
            }
        } else if (nowPlayingWasOpen && context.overlays) {
            context.overlays->openNowPlaying();
        }
    });
}

} // namespace tarlo
