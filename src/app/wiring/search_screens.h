#pragma once

#include "app/wiring/screens_singleton.h"

#include "common/required_hook.h"

#include <QStringList>

class QObject;

namespace tarlo {

class AppGraph;
class AppShellState;
class DynamicAccentCells;
class PreferredMix;
class SearchScreenViewModel;
class ShellKeyboard;
struct NavContext;

// The search screen as the app state makes it for QML, owned by its screen.
class SearchScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("features/search/presentation/search_screen_view_model.h")

public:
    // What the factory reaches of the app state; each must outlive the screens.
    struct Host {
        // A result's links go nowhere once this is gone.
        QObject& lifetime;
        RequiredHook<NavContext()> navContext;
        // The shell shown now, its keys and the preferred mix; none before
        // the first, after the app state went, or outside it.
        RequiredHook<AppShellState*()> shell;
        RequiredHook<ShellKeyboard*()> keyboard;
        RequiredHook<PreferredMix*()> preferredMix;
        RequiredHook<void(QObject* caller, const QStringList& songIds)> showAddToPlaylistSheet;
        // The album-art accent the artist results' tints read.
        DynamicAccentCells& accent;
        // The page just made: navigations that name a query reach it.
        RequiredHook<void(SearchScreenViewModel* page)> opened;
    };

    SearchScreens(AppGraph& graph, Host host, QObject* parent = nullptr);
    // The engine's instance, none on an engine without one.
    static SearchScreens* create(QQmlEngine* engine, QJSEngine*) { return screensSingleton<SearchScreens>(engine); }

    // It shows the shell's search request from the start and as it changes.
    Q_INVOKABLE tarlo::SearchScreenViewModel* createSearchScreen(QObject* screen);

private:
    AppGraph& graph_;
    Host host_;
};

} // namespace tarlo
