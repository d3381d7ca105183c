/*
 * Builds the playlists page from several cells: server and device playlists, ListenBrainz
 * playlists and trending tracks. Any change leads to rebuild(), which merges the sources into
 * library items, filters them by the typed text, picks the view and turns the items into keyed
 * rows. The grid sections and the row menus are read back from those same rows. The playlist sync
 * runs beside this: its cell drives the syncing flag, the failure notice and pull-to-refresh, but
 * does not itself choose the view.
 */
#include "features/playlists/presentation/playlists_page_model.h"

#include "common/app_localizations.h"
#include "common/error_description.h"
#include "common/state_cell_wait.h"
#include "features/cover_art/domain/cover_mosaic.h"
#include "features/home/domain/home_showcase_items.h"
#include "features/home/presentation/listenbrainz_playlist_artwork.h"
#include "features/playlists/domain/playlist_ownership.h"
#include "utils/search_text.h"

#include <QUrl>
#include <QVariantMap>

#include <algorithm>

namespace tarlo {

namespace {

// Stands for the trending item, which carries no id of its own; the "virtual:" ids share one id
// space with real playlist ids.
constexpr char kTrendingId[] = "virtual:trending:deezer";
constexpr char kListenBrainzPrefix[] = "virtual:listenbrainz:";
constexpr char kFailedToLoad[] = "Failed to load playlists";

QString sectionTitle(PlaylistLibrarySection section)
{
    switch (section) {
    case PlaylistLibrarySection::yours:
        return QStringLiteral("Your Playlists");
    case PlaylistLibrarySection::madeForYou:
        return QStringLiteral("Made for You");
    case PlaylistLibrarySection::other:
        break;
    }
    return QStringLiteral("Other Playlists");
}

QString listenBrainzSubtitle(const ListenBrainzDiscoverPlaylist& playlist)
{
    // 30 recommendations with 12 playable songs read "12 of 30 available" once matching is
    // complete, and "12 tracks available, matching" before that.
    const int available = int(playlist.playableSongs().size());
    const int total = int(playlist.recommendations.size());
    return trendingMatchSummary(available, total, !playlist.matchingComplete) + QStringLiteral(" \u2022 ListenBrainz");
}

PlaylistsPageEntry playlistRowEntry(const PlaylistsTableData& playlist, const PlaylistsPageRowInputs& inputs)
{
    PlaylistsPageEntry entry;
    entry.kind = PlaylistsPageEntry::Kind::playlist;
    entry.key = playlist.id;
    entry.id = playlist.id;
    entry.title = playlist.name;
    const AppLocalizations& l10n = appLocalizationsEn();
    // A device playlist shows a count even when it is unknown, as 0; a server playlist without a
    // count gets no subtitle.
    if (playlist.isLocal) {
        entry.subtitle = l10n.withSongCount(QStringLiteral("On This Device"), playlist.songCount.value_or(0));
        const auto covers = inputs.deviceCovers.constFind(playlist.id);
        if (covers != inputs.deviceCovers.cend()) {
            entry.mosaic = playlistMosaicCovers(*covers);
        }
    } else if (playlist.songCount) {
        entry.subtitle = l10n.songCount(*playlist.songCount);
    }
    // Mosaic and single cover exclude each other: the cover is filled in when there are no mosaic
    // covers to draw.
    if (entry.mosaic.isEmpty()) {
        entry.coverArt = playlist.coverArt.value_or(QString());
    }
    entry.editable = isPlaylistEditableBy(playlist, inputs.viewer);
    return entry;
}

} // namespace

QString playlistLibraryItemId(const PlaylistLibraryItem& item)
{
    // A playlist with the source patch "abc" gets "virtual:listenbrainz:abc"; without a patch the
    // identifier takes its place. The id doubles as the row key, so it has to stay the same
    // between rebuilds.
    if (item.listenBrainzPlaylist) {
        const ListenBrainzPlaylist& playlist = item.listenBrainzPlaylist->playlist;
        return QLatin1String(kListenBrainzPrefix) + playlist.sourcePatch.value_or(playlist.identifier);
    }
    if (item.playlist) {
        return item.playlist->id;
    }
    return QLatin1String(kTrendingId);
}

QString playlistLibraryItemTitle(const PlaylistLibraryItem& item)
{
    if (item.listenBrainzPlaylist) {
        return weeklyPlaylistDisplayTitle(*item.listenBrainzPlaylist);
    }
    if (item.playlist) {
        return item.playlist->name;
    }
    return QStringLiteral("Trending Now");
}

QString trendingMatchSummary(int available, int total, bool matching)
{
    // The total is left out while matching runs, because the available count can still grow.
    if (!matching) {
        return QStringLiteral("%1 of %2 available").arg(available).arg(total);
    }
    if (available == 0) {
        return QStringLiteral("No tracks available, matching");
    }
    return available == 1 ? QStringLiteral("1 track available, matching")
                          : QStringLiteral("%1 tracks available, matching").arg(available);
}

QList<PlaylistLibraryItem> filterPlaylistLibraryItems(const QList<PlaylistLibraryItem>& items, const QString& query)
{
    const QString trimmed = query.trimmed();
    // A query of spaces alone filters nothing.
    if (trimmed.isEmpty()) {
        return items;
    }
    const QString folded = normalizeSearchText(trimmed);
    QList<PlaylistLibraryItem> kept;
    for (const PlaylistLibraryItem& item : items) {
        // The shown title is the one field searched, so typing "Deezer" does not find the trending
        // row by its subtitle.
        if (anyFieldContains(folded, {playlistLibraryItemTitle(item)})) {
            kept.append(item);
        }
    }
    return kept;
}

QList<PlaylistsPageEntry> playlistsPageEntries(const QList<PlaylistLibraryItem>& items,
                                               const PlaylistsPageRowInputs& inputs)
{
    // Headers appear when the items span at least two sections; a list filtered down to one
    // section loses its header.
    bool spansSections = false;
    for (const PlaylistLibraryItem& item : items) {
        spansSections = spansSections || item.section != items.front().section;
    }
    QList<PlaylistsPageEntry> entries;
    std::optional<PlaylistLibrarySection> current;
    for (const PlaylistLibraryItem& item : items) {
        // Items have to arrive grouped by section. A header is added at each change of section and
        // its key is the section's number, so a section that came back later would repeat a key.
        if (spansSections && current != item.section) {
            current = item.section;
            PlaylistsPageEntry header;
            header.kind = PlaylistsPageEntry::Kind::header;
            header.key = QStringLiteral("header-%1").arg(int(item.section));
            header.title = sectionTitle(item.section);
            entries.append(header);
        }
        if (item.playlist) {
            entries.append(playlistRowEntry(*item.playlist, inputs));
            continue;
        }
        PlaylistsPageEntry entry;
        entry.id = playlistLibraryItemId(item);
        entry.key = entry.id;
        entry.title = playlistLibraryItemTitle(item);
        if (item.listenBrainzPlaylist) {
            entry.kind = PlaylistsPageEntry::Kind::listenBrainz;
            entry.subtitle = listenBrainzSubtitle(*item.listenBrainzPlaylist);
            entry.mosaic = playlistMosaicCovers(listenBrainzDiscoverCoverArtIds(*item.listenBrainzPlaylist));
            entry.image = listenBrainzPlaylistImageUrl(item.listenBrainzPlaylist->playlist.image)
                              .value_or(QUrl())
                              .toString();
            // Without a source patch the row is shown but does not open; openEntry() checks this
            // flag.
            entry.opens = !item.listenBrainzPlaylist->playlist.sourcePatch.value_or(QString()).trimmed().isEmpty();
        } else {
            entry.kind = PlaylistsPageEntry::Kind::trending;
            QStringList covers;
            int available = 0;
            bool matching = false;
            if (item.trendingTracks) {
                for (const ResolvedArtistTopTrack& track : *item.trendingTracks) {
                    // One track still being matched is enough to switch the whole summary to the
                    // matching wording.
                    matching = matching || track.matching;
                    if (track.song) {
                        ++available;
                        // A song without cover art adds an empty string, so the list has one
                        // string for each available song.
                        covers.append(track.song->coverArt.value_or(QString()));
                    }
                }
            }
            entry.mosaic = playlistMosaicCovers(covers);
            // With 20 tracks, 15 of them with a song and none still matching, this reads "15 of 20
            // available" before the Deezer part. No tracks, or an empty list, leaves "Deezer"
            // alone.
            entry.subtitle = item.trendingTracks && !item.trendingTracks->isEmpty()
                ? trendingMatchSummary(available, int(item.trendingTracks->size()), matching) + QStringLiteral(" \u2022 Deezer")
                : QStringLiteral("Deezer");
        }
        entries.append(entry);
    }
    // Goes last, below the rows that could still be built, so a server failure does not hide the
    // other playlists.
    if (inputs.serverPlaylistsFailed) {
        PlaylistsPageEntry error;
        error.kind = PlaylistsPageEntry::Kind::error;
        error.key = QStringLiteral("error");
        error.title = QLatin1String(kFailedToLoad);
        entries.append(error);
    }
    return entries;
}

PlaylistsPageModel::PlaylistsPageModel(Inputs inputs, QObject* parent)
    : KeyedListModel(parent)
    , in_(std::move(inputs))
{
    // Held while the page lives: the headers are refreshed when it is first shown.
    sync_ = in_.sources.cells->playlistSync();
    connect(sync_.get(), &StateCell::changed, this, &PlaylistsPageModel::syncChanged);
    // cells is used without a check and must be set. The ListenBrainz and trending cells may be
    // null, which rebuild() tests again.
    for (StateCell* cell : {static_cast<StateCell*>(&in_.sources.cells->playlistList()),
                            static_cast<StateCell*>(&in_.sources.cells->devicePlaylistCoverArtIds())}) {
        connect(cell, &StateCell::changed, this, &PlaylistsPageModel::rebuild);
    }
    if (in_.sources.listenBrainz) {
        connect(in_.sources.listenBrainz, &StateCell::changed, this, &PlaylistsPageModel::rebuild);
    }
    if (in_.sources.trending) {
        connect(in_.sources.trending, &StateCell::changed, this, &PlaylistsPageModel::rebuild);
    }
    in_.sources.watchSources(this, [this] { rebuild(); });
    // Taken before any change arrives, so a sync that had already failed when the page opened
    // brings no notice.
    syncFailed_ = sync_->state().hasError();
    rebuild();
}

PlaylistsPageModel::~PlaylistsPageModel() = default;

int PlaylistsPageModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant PlaylistsPageModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const PlaylistsPageEntry& row = rows_.at(index.row());
    switch (role) {
    case KeyRole:
        return row.key;
    case KindRole:
        return QVariant::fromValue(row.kind);
    case IdRole:
        return row.id;
    case TitleRole:
        return row.title;
    case SubtitleRole:
        return row.subtitle;
    case CoverArtRole:
        return row.coverArt;
    case MosaicRole:
        return row.mosaic;
    case EditableRole:
        return row.editable;
    case ImageRole:
        return row.image;
    case OpensRole:
        return row.opens;
    default:
        return {};
    }
}

QHash<int, QByteArray> PlaylistsPageModel::roleNames() const
{
    return {{KeyRole, "entryKey"},       {KindRole, "kind"},         {IdRole, "entryId"},
            {TitleRole, "title"},        {SubtitleRole, "subtitle"}, {CoverArtRole, "coverArt"},
            {MosaicRole, "mosaic"},      {EditableRole, "editable"}, {ImageRole, "image"},
            {OpensRole, "opens"}};
}

QString PlaylistsPageModel::noResultsTitle() const
{
    // Trimmed like the query in the filter, so the title names the text that was searched for.
    return QStringLiteral("No results for \"%1\"").arg(typeFilter_.trimmed());
}

bool PlaylistsPageModel::syncing() const { return sync_ && sync_->state().loading; }

void PlaylistsPageModel::setTypeFilter(const QString& text)
{
    if (text == typeFilter_) {
        return;
    }
    typeFilter_ = text;
    rebuild();
}

void PlaylistsPageModel::openEntry(const QString& id)
{
    // An id that has no row, such as one the filter hides, is still passed on; a row that is
    // present but does not open stops here.
    const auto row = std::find_if(rows_.cbegin(), rows_.cend(), [&id](const PlaylistsPageEntry& r) { return r.id == id; });
    if (row != rows_.cend() && !row->opens) {
        return;
    }
    in_.open(id);
}

void PlaylistsPageModel::createPlaylist()
{
    in_.createPlaylist();
}

// Leaves the playlist list cell alone; retryServerPlaylists() invalidates that one too.
void PlaylistsPageModel::retry() { in_.sources.cells->invalidatePlaylistSync(); }

QCoro::Task<void> PlaylistsPageModel::refresh()
{
    // This copy keeps the cell alive through the wait. After the first co_await the coroutine
    // touches no member, so it can finish even when the page model is gone.
    const std::shared_ptr<PlaylistCells::RefreshCell> cell = sync_;
    in_.sources.cells->invalidatePlaylistSync();
    // Waits on the loading flag and not on the error, since a running retry still holds the
    // previous failure. A disposed cell ends the wait, as it might never stop loading.
    while (cell->state().loading && !cell->isDisposed()) {
        co_await nextChangeOf(QPointer<StateCell>(cell.get()));
    }
    // The failure reaches whoever awaits the refresh as an exception.
    if (cell->state().error) {
        std::rethrow_exception(cell->state().error);
    }
}

void PlaylistsPageModel::retryServerPlaylists()
{
    // The server error row comes from the list cell's own state, so a new sync by itself would not
    // read that cell again.
    in_.sources.cells->playlistList().invalidate();
    in_.sources.cells->invalidatePlaylistSync();
}

QVariantList PlaylistsPageModel::actionEntries(const QString& id) const
{
    // The kind is checked as well as the id, so trending and ListenBrainz rows get no menu.
    const auto row = std::find_if(rows_.cbegin(), rows_.cend(), [&id](const PlaylistsPageEntry& r) {
        return r.kind == PlaylistsPageEntry::Kind::playlist && r.id == id;
    });
    if (row == rows_.cend() || !row->editable) {
        return {};
    }
    // The action goes out as an int, which QML can hand back to chooseAction() as the enum value.
    const auto entry = [](const char* text, PlaylistRowAction action, const char* name, bool destructive) {
        return QVariantMap{{QStringLiteral("text"), QString::fromUtf8(text)},
                           {QStringLiteral("value"), static_cast<int>(action)},
                           {QStringLiteral("objectName"), QStringLiteral("playlistActions-") + QLatin1String(name)},
                           {QStringLiteral("destructive"), destructive}};
    };
    // The destructive entry stands apart, under a divider.
    return {entry("Edit Playlist", PlaylistRowAction::edit, "edit", false),
            QVariantMap{{QStringLiteral("divider"), true}},
            entry("Delete Playlist?", PlaylistRowAction::remove, "delete", true)};
}

void PlaylistsPageModel::chooseAction(const QString& id, PlaylistRowAction action)
{
    // Checked again at the time of choosing: a rebuild while the menu was open may have removed
    // the row or made it read-only.
    if (actionEntries(id).isEmpty()) {
        return;
    }
    // The edit and remove hooks take the full playlist record, which the rows do not hold;
    // rebuild() keeps it here by id.
    const auto playlist = playlists_.constFind(id);
    if (playlist == playlists_.cend()) {
        return;
    }
    switch (action) {
    case PlaylistRowAction::edit:
        in_.edit(*playlist);
        break;
    case PlaylistRowAction::remove:
        in_.remove(*playlist);
        break;
    }
}

// Cuts the flat rows into grid sections. Header A, two rows, header B, one row gives two sections
// with two entries and one.
QList<PlaylistsGridSection> PlaylistsPageModel::gridSections() const
{
    QList<PlaylistsGridSection> sections;
    std::optional<PlaylistsGridSection> current;
    const auto close = [&] {
        // A section is kept once it has entries, so a header with nothing under it leaves no empty
        // grid.
        if (current && !current->entries.isEmpty()) {
            sections.append(*current);
        }
        current.reset();
    };
    for (const PlaylistsPageEntry& row : rows_) {
        if (row.kind == PlaylistsPageEntry::Kind::header) {
            close();
            current = PlaylistsGridSection{.key = row.key, .title = row.title};
        } else if (row.kind != PlaylistsPageEntry::Kind::error) {
            // Rows without a header above them, as in a list of one section, gather in an untitled
            // section with the key "all". Error rows are left out of the grid.
            if (!current) {
                current = PlaylistsGridSection{.key = QStringLiteral("all")};
            }
            current->entries.append(row);
        }
    }
    close();
    return sections;
}

void PlaylistsPageModel::syncChanged()
{
    const AsyncValue<Unit>& state = sync_->state();
    // A retry keeps the last failure while it runs, so failing again is no
    // new failure; only a change into an error is told.
    const bool failed = state.hasError();
    // Fail, retry, fail gives one notice; fail, succeed, fail gives two, because the success
    // resets syncFailed_.
    if (failed && !syncFailed_) {
        in_.showNotice({PlaylistNoticeLevel::error, QLatin1String(kFailedToLoad)});
    }
    syncFailed_ = failed;
    emit viewChanged();
}

void PlaylistsPageModel::rebuild()
{
    PlaylistLibrarySources sources;
    sources.playlists = in_.sources.cells->playlistList().state();
    sources.viewer = in_.sources.viewer();
    if (in_.sources.listenBrainz && in_.sources.listenBrainz->state().value) {
        sources.listenBrainz = *in_.sources.listenBrainz->state().value;
    }
    // Viewer and trending switch are asked afresh on each rebuild instead of being kept, so the
    // rows follow their current values.
    sources.trendingShown = in_.sources.trendingShown();
    if (in_.sources.trending) {
        sources.trendingTracks = in_.sources.trending->state().value;
    }
    const AsyncValue<QList<PlaylistLibraryItem>> items = playlistLibraryItems(sources);
    // The last good items are remembered, so a reload that has no value yet keeps the rows on
    // screen.
    if (items.value) {
        lastItems_ = *items.value;
    }
    const QList<PlaylistLibraryItem>& shown = items.value ? *items.value : lastItems_;
    // Filled from the unfiltered items, so the map does not depend on the typed text;
    // chooseAction() still wants a visible row.
    playlists_.clear();
    for (const PlaylistLibraryItem& item : shown) {
        if (item.playlist) {
            playlists_.insert(item.playlist->id, *item.playlist);
        }
    }
    const QList<PlaylistLibraryItem> filtered = filterPlaylistLibraryItems(shown, typeFilter_);

    PlaylistsPageView view = PlaylistsPageView::list;
    QList<PlaylistsPageEntry> next;
    PlaylistsPageRowInputs rowInputs;
    rowInputs.viewer = sources.viewer;
    rowInputs.deviceCovers = in_.sources.cells->devicePlaylistCoverArtIds().state().value.value_or(PlaylistCoverArtMap());
    rowInputs.serverPlaylistsFailed = sources.playlists.hasError();
    // No value and no error means loading: the remembered rows stay if some pass the filter, else
    // the shimmer shows. An error without a value takes the whole page, even when older items are
    // remembered.
    if (!items.value && !items.hasError()) {
        view = filtered.isEmpty() ? PlaylistsPageView::shimmer : PlaylistsPageView::list;
    } else if (!items.value) {
        view = PlaylistsPageView::error;
    } else if (shown.isEmpty()) {
        // Tested before the filter result, so a library with no playlists reads as empty and not
        // as a search without results.
        view = PlaylistsPageView::empty;
    } else if (filtered.isEmpty()) {
        view = PlaylistsPageView::noResults;
    } else {
        view = PlaylistsPageView::list;
    }
    // In the other views next stays empty, which clears the rows, and with them the menus and grid
    // sections.
    if (view == PlaylistsPageView::list) {
        next = playlistsPageEntries(filtered, rowInputs);
    }
    // Rows change before viewChanged is sent, so a listener reads rows and view from the same
    // rebuild.
    applyRows(
        rows_, std::move(next), [](const PlaylistsPageEntry& row) { return row.key; },
        [](const PlaylistsPageEntry& a, const PlaylistsPageEntry& b) { return a == b; });
    if (view != view_) {
        view_ = view;
    }
    // Sent even when the view stays the same: typing on from "ab" to "abc" can remain at noResults
    // while noResultsTitle() changes.
    emit viewChanged();
}

} // namespace tarlo
