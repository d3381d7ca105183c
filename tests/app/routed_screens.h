/*
 * Builds the list a test walks to visit the shell's pages: it goes to a row's location, then waits
 * for the item named beside it. Detail pages are filled with ids the caller takes from its own
 * library, while sections and settings pages get their locations from the routing helpers. The
 * rows are written by hand and not derived from the enums, so a new section or settings page is
 * visited only once it has a row here.
 */
#pragma once

// Every routed screen of the shell, by the location a link opens and the
// name of the item that shows once it is there.

#include "providers/preference_cells.h"
#include "routing/app_routes.h"

#include <QList>
#include <QPair>
#include <QString>

namespace tarlo::test {

// One stop of the walk.
struct RoutedScreen {
    QString location;
    // The objectName to wait for. The rows below point at string literals, so nothing has to be
    // freed.
    const char* shown;
};

// The genre page is left out when no genre is given.
inline QList<RoutedScreen> routedScreens(const QString& album, const QString& artist, const QString& genre)
{
    // The album and artist ids must not be empty: their three rows are added without a check.
    QList<RoutedScreen> screens{
        {QStringLiteral("/"), "homeScreen"},
        {QStringLiteral("/search"), "searchScreen"},
        {albumLocation(album), "albumDetailScreen"},
        {artistLocation(artist), "artistDetailScreen"},
        {artistTopTracksLocation(artist), "artistTopTracksScreen"},
    };
    // A library without indexed genres gives an empty key, and there is then no page to open.
    if (!genre.isEmpty()) {
        screens.append({genreLocation(genre), "genreDetailScreen"});
    }
    screens.append({QStringLiteral("/settings"), "settingsScreen"});
    const QList<QPair<LibrarySection, const char*>> sections{
        {LibrarySection::albums, "libraryAlbumsPage"},       {LibrarySection::liked, "libraryLikedPage"},
        {LibrarySection::artists, "libraryArtistsPage"},     {LibrarySection::genres, "libraryGenresPage"},
        {LibrarySection::playlists, "libraryPlaylistsPage"}, {LibrarySection::radio, "libraryRadioPage"},
        {LibrarySection::downloaded, "libraryDownloadedPage"},
    };
    for (const auto& [section, page] : sections) {
        screens.append({librarySectionLocation(librarySectionName(section)), page});
    }
    const QList<QPair<SettingsPage, const char*>> settings{
        {SettingsPage::server, "serverSettingsScreen"},       {SettingsPage::integrations, "integrationsSettingsScreen"},
        {SettingsPage::cache, "cacheSettingsScreen"},         {SettingsPage::downloads, "downloadsScreen"},
        {SettingsPage::sync, "syncSettingsScreen"},           {SettingsPage::playback, "playbackSettingsScreen"},
        {SettingsPage::equalizer, "equalizerScreen"},         {SettingsPage::themes, "themesSettingsScreen"},
        {SettingsPage::interface, "interfaceSettingsScreen"}, {SettingsPage::about, "aboutScreen"},
        {SettingsPage::desktop, "desktopSettingsScreen"},     {SettingsPage::shortcuts, "desktopShortcutsScreen"},
        {SettingsPage::unavailableItems, "unavailableReviewScreen"},
    };
    for (const auto& [page, name] : settings) {
        screens.append({settingsPageLocation(page), name});
    }
    // With a genre the list has 27 rows: 5 at the start, the genre, the settings root, 7 sections
    // and 13 settings pages. Without one it has 26.
    return screens;
}

} // namespace tarlo::test
