/*
 * Turns the state of a PlaylistDetailModel into what a playlist page reads (view kind, texts,
 * covers, menu rows) and turns page commands into model calls and hook calls. A change in the
 * model arrives at rebuild(), which refills entries_ when the visible entries may differ and then
 * emits changed(). The downloaded-only switch goes the other way first: refreshDownloads() hands
 * it to the model, whose visible entries are then read back. Play, shuffle and download commands
 * go through withWholeList(), since the model may so far know only its first entries. Removing and
 * reordering skip that step because the model does the waiting for them itself.
 */
#include "features/playlists/presentation/playlist_detail_view_model.h"

#include "common/app_localizations.h"
#include "common/detached_task.h"
#include "common/state_cell.h"
#include "features/cover_art/domain/cover_mosaic.h"
#include "features/playlists/presentation/playlist_detail_screen.h"

#include <QHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QVariantMap>

#include <algorithm>

#include <QMetaEnum>

namespace tarlo {

namespace {

// A coroutine that takes its arguments by value, so they live in its frame across the wait. The
// model is a bare pointer owned by self, so after the wait it may be touched only once self has
// been checked. The check on whole is needed too: it is false when the songs failed, and then act
// is dropped. What act gets is the unnarrowed list, not the visible entries.
QCoro::Task<void> afterWholeList(QPointer<PlaylistDetailViewModel> self, PlaylistDetailModel* model,
                                 std::function<void(const QList<PlaylistEntry>&)> act)
{
    const bool whole = co_await model->wholeList();
    if (self && whole) {
        act(model->entries());
    }
}

} // namespace

// The signals are connected before the first refreshDownloads(), so a change it causes in the
// model is not missed. The cells in downloadWatched only wake this object: their values are not
// read here, refreshDownloads() asks the hooks again.
PlaylistDetailViewModel::PlaylistDetailViewModel(std::unique_ptr<PlaylistDetailModel> model, PlaylistDetailHooks hooks,
                                                 QObject* parent)
    : QObject(parent)
    , model_(std::move(model))
    , hooks_(std::move(hooks))
    , entries_(this)
{
    connect(model_.get(), &PlaylistDetailModel::changed, this, &PlaylistDetailViewModel::rebuild);
    connect(model_.get(), &PlaylistDetailModel::movedTo, this, &PlaylistDetailViewModel::movedTo);
    for (StateCell* cell : hooks_.downloadWatched) {
        connect(cell, &StateCell::changed, this, &PlaylistDetailViewModel::refreshDownloads);
    }
    // Comes before the first rebuild(), so that the entries taken there are already narrowed to
    // the downloads when the switch is on.
    refreshDownloads();
    rebuild();
}

// Deleting the owned model needs its complete type, which playlist_detail_screen.h brings in here.
PlaylistDetailViewModel::~PlaylistDetailViewModel() = default;

// Loading songs counts as list, so the page can show the playlist's name and cover while
// listLoading() tells that its rows are still to come. The three failures become one. Without a
// default label, compilers can warn when a new model state is not handled here.
PlaylistPageView PlaylistDetailViewModel::view() const
{
    switch (model_->view()) {
    case PlaylistDetailView::loadingRow:
        return PlaylistPageView::loading;
    case PlaylistDetailView::loadingSongs:
        break;
    case PlaylistDetailView::rowFailed:
    case PlaylistDetailView::songsFailed:
    case PlaylistDetailView::hydrationFailed:
        return PlaylistPageView::failed;
    case PlaylistDetailView::notFound:
        return PlaylistPageView::notFound;
    case PlaylistDetailView::list:
        break;
    }
    return PlaylistPageView::list;
}

bool PlaylistDetailViewModel::listLoading() const { return model_->view() == PlaylistDetailView::loadingSongs; }

QCoro::Task<void> PlaylistDetailViewModel::refresh()
{
    QCoro::Task<void> running = model_->refresh();
    co_await std::move(running);
}

// Empty until the row has been read, and also when the playlist does not exist.
QString PlaylistDetailViewModel::name() const
{
    const auto playlist = model_->playlist();
    return playlist ? playlist->name : QString();
}

// With 64 of 200 entries in, the line already says 200 songs. Once the whole list is in, the count
// is that of the visible entries, so a filter that leaves 3 of the 200 makes it say 3 songs.
QString PlaylistDetailViewModel::ownerLine() const
{
    const auto playlist = model_->playlist();
    // The whole list's count already while its first entries show.
    const int count = model_->partial() ? model_->entryCount() : int(entries_.entries().size());
    return playlist ? playlistOwnerLine(*playlist, count) : QString();
}

bool PlaylistDetailViewModel::editable() const { return model_->editablePlaylist().has_value(); }
bool PlaylistDetailViewModel::reorderable() const { return model_->reorderable(); }
// Asks the model's entries, so a filter that hides all the songs does not make the playlist empty;
// canPlay() asks the visible ones and is false then.
bool PlaylistDetailViewModel::playlistEmpty() const { return model_->entries().isEmpty(); }
bool PlaylistDetailViewModel::downloadedOnly() const { return hooks_.downloadedOnly(); }
bool PlaylistDetailViewModel::canPlay() const { return !entries_.entries().isEmpty(); }

// The filter is named as the cause only if there were entries to filter, and it then wins over the
// downloaded-only switch. A filter typed on an empty playlist falls through to the other two
// kinds.
PlaylistEmptyKind PlaylistDetailViewModel::emptyKind() const
{
    if (model_->filterActive() && !model_->entries().isEmpty()) {
        return PlaylistEmptyKind::noResults;
    }
    return downloadedOnly() ? PlaylistEmptyKind::noDownloads : PlaylistEmptyKind::noTracks;
}

// Whether a filter is active depends on its folded form, but the text given is the one typed,
// without outer spaces: " Abba " gives "Abba". Text that folds to nothing gives an empty string.
QString PlaylistDetailViewModel::filterQuery() const
{
    return model_->filterActive() ? model_->filter().trimmed() : QString();
}

QString PlaylistDetailViewModel::emptyTitle() const
{
    return downloadedOnly() ? QStringLiteral("No Downloaded Content") : QStringLiteral("No Tracks");
}

QString PlaylistDetailViewModel::emptyMessage() const
{
    return downloadedOnly() ? QStringLiteral("Download albums or tracks to see them here.")
                            : QStringLiteral("Add songs from the library.");
}

QString PlaylistDetailViewModel::coverArt() const
{
    const auto playlist = model_->playlist();
    return playlist ? playlist->coverArt.value_or(QString()) : QString();
}

// Limited to local playlists, and false until the row is known. One entry with a cover is enough.
bool PlaylistDetailViewModel::showsMosaic() const
{
    const auto playlist = model_->playlist();
    if (!playlist || !playlist->isLocal) {
        return false;
    }
    // Every entry counts, not only the visible ones.
    return std::any_of(model_->entries().cbegin(), model_->entries().cend(),
                       [](const PlaylistEntry& entry) { return entry.song.coverArt.has_value(); });
}

// The covers go in playlist order with repeats kept; which of them make up the mosaic is left to
// playlistMosaicCovers().
QStringList PlaylistDetailViewModel::mosaic() const
{
    if (!showsMosaic()) {
        return {};
    }
    QStringList covers;
    for (const PlaylistEntry& entry : model_->entries()) {
        if (entry.song.coverArt) {
            covers.append(*entry.song.coverArt);
        }
    }
    return playlistMosaicCovers(covers);
}

void PlaylistDetailViewModel::setFilter(const QString& filter) { model_->setFilter(filter); }

// The index is the place in the whole list, not the visible row; the two differ as soon as a
// filter hides an earlier entry.
void PlaylistDetailViewModel::removeEntry(int playlistIndex)
{
    launchDetached(model_->removeEntry(playlistIndex), QStringLiteral("Removing a playlist entry"));
}

// Both numbers are places in the whole list. They can be taken from rows only while nothing is
// hidden, which reorderable() ensures; a drop on the same place would be a needless write.
void PlaylistDetailViewModel::moveEntry(int from, int to)
{
    if (from == to || !model_->reorderable()) {
        return;
    }
    launchDetached(model_->reorder(from, to), QStringLiteral("Reordering a playlist"));
}

// Capturing this is allowed in these callbacks because a delayed one runs only after
// afterWholeList() has found the view model still alive.
void PlaylistDetailViewModel::play()
{
    withWholeList([this](const QList<PlaylistEntry>& shown) {
        if (shown.isEmpty()) {
            return;
        }
        QList<SongsTableData> songs;
        for (const PlaylistEntry& entry : shown) {
            songs.append(entry.song);
        }
        hooks_.play(songs, std::nullopt);
    }, QStringLiteral("Playing a playlist"));
}

// Hands over the songs in random order together with their ids in playlist order. For A, B, C the
// hook may get the songs C, A, B with the order A, B, C, so the ids have to be collected before
// the shuffle.
void PlaylistDetailViewModel::shuffle()
{
    withWholeList([this](const QList<PlaylistEntry>& shown) {
        if (shown.isEmpty()) {
            return;
        }
        QList<SongsTableData> songs;
        QStringList order;
        for (const PlaylistEntry& entry : shown) {
            songs.append(entry.song);
            order.append(entry.song.id);
        }
        std::shuffle(songs.begin(), songs.end(), *QRandomGenerator::global());
        hooks_.play(songs, order);
    }, QStringLiteral("Shuffling a playlist"));
}

void PlaylistDetailViewModel::retry() { model_->retryHydration(); }

// The row is read inside the callback, after a possible wait, because it may have changed or gone
// by then. A song that is in the playlist twice has its id in the list twice.
void PlaylistDetailViewModel::download()
{
    withWholeList([this](const QList<PlaylistEntry>& shown) {
        const auto playlist = model_->playlist();
        if (!playlist || shown.isEmpty()) {
            return;
        }
        QStringList ids;
        for (const PlaylistEntry& entry : shown) {
            ids.append(entry.song.id);
        }
        hooks_.downloadVisible(playlist->id, ids);
    }, QStringLiteral("Downloading a playlist"));
}

void PlaylistDetailViewModel::clearFilter()
{
    model_->setFilter(QString());
    hooks_.clearTypeFilter();
}

// Looks the entry up by its place in the whole list and passes on its position among the given
// entries. If a filter leaves the places 2, 5 and 9, asking for 5 plays three songs from position
// 1. An entry no longer among them plays nothing.
void PlaylistDetailViewModel::playVisibleFrom(int playlistIndex)
{
    // The first entries keep their places in the whole list.
    withWholeList([this, playlistIndex](const QList<PlaylistEntry>& visible) {
        const auto at = std::find_if(visible.cbegin(), visible.cend(), [playlistIndex](const PlaylistEntry& e) {
            return e.playlistIndex == playlistIndex;
        });
        if (at == visible.cend()) {
            return;
        }
        QList<SongsTableData> songs;
        for (const PlaylistEntry& entry : visible) {
            songs.append(entry.song);
        }
        hooks_.playFrom(songs, int(at - visible.cbegin()));
    }, QStringLiteral("Playing a playlist entry"));
}

void PlaylistDetailViewModel::playFromEntry(int visibleIndex)
{
    const QList<PlaylistEntry>& visible = entries_.entries();
    if (visibleIndex < 0 || visibleIndex >= visible.size()) {
        return;
    }
    // The key is copied before the wait, since a row number may mean another entry once the whole
    // list is in.
    const QString key = visible.at(visibleIndex).key;
    withWholeList([this, key](const QList<PlaylistEntry>& shown) { playFromKey(key, shown); },
                  QStringLiteral("Playing a playlist entry"));
}

// Equal sizes mean that nothing is hidden, because the visible entries are a part of the whole
// list; this also covers playlists that can't be edited and so are never reorderable. Keys tell
// repeats of a song apart: the second entry of song s7 in playlist p1 is "p1-s7-1", so playback
// starts at that one and not at "p1-s7-0".
void PlaylistDetailViewModel::playFromKey(const QString& key, const QList<PlaylistEntry>& visible)
{
    // The whole list when nothing narrows it, else the visible songs.
    const QList<PlaylistEntry>& collection = model_->reorderable() || model_->entries().size() == visible.size()
        ? model_->entries()
        : visible;
    QList<SongsTableData> songs;
    std::optional<int> start;
    for (const PlaylistEntry& entry : collection) {
        if (entry.key == key) {
            // The size before the append is the index this entry's song is about to get.
            start = int(songs.size());
        }
        songs.append(entry.song);
    }
    // An entry that went while the whole list came in plays nothing.
    if (start) {
        hooks_.tapPlay(songs, *start);
    }
}

// Builds the rows for one visible entry as they apply at this moment; a row that no longer exists
// gives an empty menu. The maps carry the action as a number, which chooseSongMenuEntry() takes
// back as the enum.
QVariantList PlaylistDetailViewModel::songMenuEntries(int visibleIndex) const
{
    const QList<PlaylistEntry>& visible = entries_.entries();
    if (visibleIndex < 0 || visibleIndex >= visible.size()) {
        return {};
    }
    const SongsTableData& song = visible.at(visibleIndex).song;
    // The sheet shows each entry's icon; the menu has none.
    const auto icon = [](PlaylistSongAction action) {
        switch (action) {
        case PlaylistSongAction::playNow:
            return QStringLiteral("play_arrow");
        case PlaylistSongAction::addToQueue:
            return QStringLiteral("queue_music");
        case PlaylistSongAction::playNext:
        case PlaylistSongAction::addToPlaylist:
            return QStringLiteral("playlist_add");
        case PlaylistSongAction::openArtist:
            return QStringLiteral("person");
        case PlaylistSongAction::openAlbum:
            return QStringLiteral("album");
        case PlaylistSongAction::download:
            return QStringLiteral("download_outlined");
        case PlaylistSongAction::deleteDownload:
            return QStringLiteral("delete_outline");
        case PlaylistSongAction::removeFromPlaylist:
            return QStringLiteral("remove_circle_outline");
        }
        return QString();
    };
    // The name comes from the enumerator itself, so playNow gives the objectName
    // "playlistSongMenu-playNow". Renaming an enumerator therefore changes the object names that
    // the page's items are found by.
    const auto entry = [&icon](const char* text, PlaylistSongAction action, bool destructive = false) {
        const QString name = QString::fromLatin1(QMetaEnum::fromType<PlaylistSongAction>().valueToKey(static_cast<int>(action)));
        return QVariantMap{{QStringLiteral("text"), QString::fromUtf8(text)},
                           {QStringLiteral("value"), static_cast<int>(action)},
                           {QStringLiteral("name"), name},
                           {QStringLiteral("icon"), icon(action)},
                           {QStringLiteral("objectName"), QStringLiteral("playlistSongMenu-") + name},
                           {QStringLiteral("destructive"), destructive}};
    };
    const QVariantMap divider{{QStringLiteral("divider"), true}};
    // An id that is set but empty counts as missing, so the menu offers no artist or album that
    // can't be opened.
    const auto present = [](const std::optional<QString>& id) { return id && !id->isEmpty(); };
    QVariantList out{entry("Play Now", PlaylistSongAction::playNow), entry("Add to Queue", PlaylistSongAction::addToQueue), entry("Play Next", PlaylistSongAction::playNext),
                     divider};
    if (present(song.artistId)) {
        out << entry("Open Artist", PlaylistSongAction::openArtist);
    }
    if (present(song.albumId)) {
        out << entry("Go to Album", PlaylistSongAction::openAlbum);
    }
    out << entry("Add to Playlist", PlaylistSongAction::addToPlaylist);
    const bool downloaded = hooks_.isDownloaded(song.id);
    out << (downloaded ? entry("Delete Download", PlaylistSongAction::deleteDownload, true) : entry("Download", PlaylistSongAction::download));
    if (editable()) {
        out << divider << entry("Remove from Playlist", PlaylistSongAction::removeFromPlaylist, true);
    }
    return out;
}

void PlaylistDetailViewModel::chooseSongMenuEntry(int visibleIndex, PlaylistSongAction action)
{
    const QList<PlaylistEntry>& visible = entries_.entries();
    if (visibleIndex < 0 || visibleIndex >= visible.size()) {
        return;
    }
    // A copy, because a hook called below may lead to entries_ being refilled while song is still
    // in use, as its title is after queueSong().
    const PlaylistEntry entry = visible.at(visibleIndex);
    const SongsTableData& song = entry.song;
    switch (action) {
    case PlaylistSongAction::playNow:
        playVisibleFrom(entry.playlistIndex);
        break;
    case PlaylistSongAction::addToQueue:
    case PlaylistSongAction::playNext: {
        const bool next = action == PlaylistSongAction::playNext;
        hooks_.queueSong(song.id, next);
        // Told at once; a failed change is reported by the queue.
        const AppLocalizations& l10n = appLocalizationsEn();
        hooks_.showSuccess(next ? l10n.playNextAddedMessage(song.title) : l10n.addedToQueue(song.title));
        break;
    }
    case PlaylistSongAction::openArtist:
        if (song.artistId) {
            hooks_.openArtist(*song.artistId, song.artistName);
        }
        break;
    case PlaylistSongAction::openAlbum:
        if (song.albumId) {
            hooks_.openAlbum(*song.albumId, song.albumName, song.artistName);
        }
        break;
    case PlaylistSongAction::addToPlaylist: {
        QStringList ids;
        ids.append(song.id);
        hooks_.addToPlaylist(ids);
        break;
    }
    case PlaylistSongAction::download:
        hooks_.download(song);
        break;
    case PlaylistSongAction::deleteDownload:
        hooks_.deleteDownload(song.id);
        break;
    case PlaylistSongAction::removeFromPlaylist:
        // Asked again although the menu offers this only on editable playlists: the edit right may
        // have gone while the menu was open.
        if (editable()) {
            removeEntry(entry.playlistIndex);
        }
        break;
    }
}

QString PlaylistDetailViewModel::entryKeyAt(int visibleIndex) const
{
    const QList<PlaylistEntry>& visible = entries_.entries();
    return visibleIndex >= 0 && visibleIndex < visible.size() ? visible.at(visibleIndex).key : QString();
}

// Finds the row by the key that entryKeyAt() gave, so a choice still meets its entry when rows
// moved in the meantime: what was row 4 may now be row 3. A key that is gone does nothing.
void PlaylistDetailViewModel::chooseSongEntry(const QString& entryKey, PlaylistSongAction action)
{
    const QList<PlaylistEntry>& visible = entries_.entries();
    for (int i = 0; i < visible.size(); ++i) {
        if (visible.at(i).key == entryKey) {
            chooseSongMenuEntry(i, action);
            return;
        }
    }
}

// No set and an empty set differ: without a set the downloads narrow nothing, while with an empty
// one no entry passes. Unknown ids therefore become an empty set, or songs not downloaded would
// show while the switch is on.
void PlaylistDetailViewModel::refreshDownloads()
{
    if (!downloadedOnly()) {
        model_->setDownloadedOnly(std::nullopt);
        return;
    }
    // An empty set while the ids load or fail.
    const std::optional<QSet<QString>> ids = hooks_.downloadedIds();
    model_->setDownloadedOnly(ids.value_or(QSet<QString>()));
}

void PlaylistDetailViewModel::rebuild()
{
    // Most changes (the row, the refresh, an unfolded filter edit) leave the
    // visible entries as they were: no pass over them.
    if (shownRevision_ != model_->visibleRevision()) {
        shownRevision_ = model_->visibleRevision();
        entries_.setEntries(model_->visibleEntries());
    }
    // Counted and emitted even if the entries stayed the same, since the name, the view or the
    // edit right may have changed. The count goes up first, so that listeners to changed() read
    // the new one.
    ++changedCount_;
    emit changed();
}

// With the whole list in, act runs at once, before this returns, and gets the visible entries.
// Otherwise it runs later or, if the songs fail or the page goes, not at all, so callers must not
// count on its effect after the call.
void PlaylistDetailViewModel::withWholeList(std::function<void(const QList<PlaylistEntry>&)> act,
                                            const QString& what)
{
    if (!model_->partial()) {
        act(entries_.entries());
        return;
    }
    // Nothing narrows the first entries: what was asked of them is asked
    // of the whole list, whatever narrows it by the time it is in.
    launchDetached(afterWholeList(QPointer<PlaylistDetailViewModel>(this), model_.get(), std::move(act)), what);
}

} // namespace tarlo
