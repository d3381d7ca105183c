#pragma once

#include "common/required_hook.h"
#include "features/player/domain/search_result_type.h"
#include "routing/app_router.h"
#include "routing/desktop_window_controller.h"
#include "routing/shell_surface_states.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace tarlo {

// What a navigation needs around the router; the app's composition
// supplies every wire.
struct NavContext {
    QPointer<AppRouter> router;
    QPointer<DesktopWindowController> window; // none: never in the Mini Player
    QPointer<PlayerOverlayStack> overlays;
    RequiredHook<void()> dismissPopups;  // the keyboard and popup routes
    RequiredHook<void()> clearBackPress; // the shell's back-to-exit stamp
    RequiredHook<void(std::optional<SearchResultType> filter, const QString& query)> setSearch;
    RequiredHook<void(const QString& query)> recordRecentSearch; // not awaited
    RequiredHook<void(const QString& section)> setLibrarySection;
    RequiredHook<void()> showEqualizerDialog; // the Mini Player on a display too small for Desktop View
};

// Every screen navigates through here: transient interface first, the
// window back to Desktop View from the Mini Player when the display can
// hold it (else the navigation is dropped), then the router.
class NavService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the root")

public:
    explicit NavService(NavContext context, QObject* parent = nullptr);

    Q_INVOKABLE void go(const QString& location);
    void openAlbum(const QString& albumId, const std::optional<QString>& artistName = std::nullopt,
                   const std::optional<QString>& heroTag = std::nullopt,
                   const std::optional<QString>& name = std::nullopt);
    void openArtist(const QString& artistId, const std::optional<QString>& name = std::nullopt);
    void openSearch(const QString& query, std::optional<SearchResultType> filter = std::nullopt);
    void openEqualizer();
    Q_INVOKABLE void openSettingsPage(tarlo::RouteEnums::SettingsPage page);
    Q_INVOKABLE void openLibrarySection(const QString& section);
    Q_INVOKABLE void popOrGo(const QString& fallback = QStringLiteral("/"));
    // A detail page that leaves itself: back one page, then the library
    // branch as the user left it.
    Q_INVOKABLE void returnToLibrary();
    void dismissOverlaysForNavigation();
    // Runs the action at once, after leaving the Mini Player, or not at all.
    void runWithRouter(const std::function<void(AppRouter&)>& action);

private:
    bool inMiniPlayer() const;
    void pushEqualizerThenRestore(bool wasMini, bool nowPlayingWasOpen, const QString& origin);

    NavContext context_;
};

} // namespace tarlo
