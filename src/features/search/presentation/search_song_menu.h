#pragma once

#include "api/models/song.h"
#include "common/required_hook.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

class QueueController;

// What an entry of the search song menu does; the view hands the chosen
// one back.
namespace search_song_menu_enums {
Q_NAMESPACE
enum class SearchSongAction { playNext, addToQueue, goToAlbum, goToArtist, addToPlaylist, instantMix };
Q_ENUM_NS(SearchSongAction)
} // namespace search_song_menu_enums
using search_song_menu_enums::SearchSongAction;

// The word an entry's objectName ends in ("play-next", "add-queue", ...).
QString searchSongActionWord(SearchSongAction action);

// One entry of the search song menu: its text, what it does and its icon name.
struct SearchSongMenuEntry {
    QString label;
    SearchSongAction action = SearchSongAction::playNext;
    QString icon;
    bool operator==(const SearchSongMenuEntry&) const = default;
};

// The pointer menu (anchored, pointer menus in use) has four entries; the
// sheet adds "Go to Album" and "Go to Artist" for songs that have the ids.
QList<SearchSongMenuEntry> searchSongMenuEntries(const Song& song, bool pointerMenu);

struct SearchSongMenuInputs {
    QueueController* queue = nullptr;
    // The screen that opened the menu is still there.
    RequiredHook<bool()> mounted;
    RequiredHook<void(const QString& message)> showSuccess;
    RequiredHook<void(const QStringList& songIds)> showAddToPlaylistSheet;
    RequiredHook<void(const QString& albumId, const std::optional<QString>& name,
                      const std::optional<QString>& artistName)>
        openAlbum;
    RequiredHook<void(const QString& artistId, const std::optional<QString>& name)> openArtist;
    RequiredHook<QCoro::Task<void>(QString seedSongId)> startInstantMix;
};

// What the entries of the search song menu do. A song of the search may not
// be in the library yet: the queue actions store it first.
class SearchSongMenuActions {
public:
    explicit SearchSongMenuActions(SearchSongMenuInputs inputs);

    // Runs the chosen entry; true when it did what it says. The queue
    // notices follow the queue change, so a failed change shows none.
    QCoro::Task<bool> run(SearchSongAction action, Song song);

private:
    SearchSongMenuInputs in_;
};

} // namespace tarlo
