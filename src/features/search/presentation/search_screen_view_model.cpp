/*
 * Turns the query, the filter, the pipeline's answer and the library's collections into one flat
 * list of lines for QML, and routes taps on those lines to the hooks. Changes to these inputs end
 * in rebuildLines(), which refills the key maps with the object behind each row and card, hands
 * the list to lines_ and emits changed(). Taps and menus come back with only a key, which is
 * looked up in those maps, so the key of an item that has since left does nothing. Library covers
 * and the hero's seed colour are followed by watches that start another rebuild.
 */
#include "features/search/presentation/search_screen_view_model.h"

#include "common/app_localizations.h"
#include "common/detached_task.h"
#include "features/cover_art/data/cover_art_cache_key.h"
#include "features/search/data/search_pipeline.h"
#include "features/search/presentation/search_screen.h"
#include "features/search/presentation/search_song_menu.h"
#include "features/search/presentation/search_top_results.h"
#include "features/library/presentation/library_radio_page.h"
#include "common/state_cell.h"
#include "utils/catalog_source.h"

#include <QMetaEnum>
#include <QColor>
#include <QPointer>
#include <QSet>
#include <QVariantMap>

#include <algorithm>

namespace tarlo {
namespace {

// The int for "no kind" towards QML: the All chip's kind and the genres header's sectionKind.
constexpr int kAll = -1;

std::optional<SearchResultType> kindOf(int value)
{
    // A value outside the range from artists to radio becomes no kind, which the filter reads as
    // All, so it is never cast to an enumerator that does not exist.
    if (value < int(SearchResultType::artists) || value > int(SearchResultType::radio)) {
        return std::nullopt;
    }
    return SearchResultType(value);
}

SearchResultLine rowLine(const QString& section, SearchLineKind kind, const QString& id, const QString& title,
                         const QString& subtitle)
{
    SearchResultLine line;
    // Section "songs" and id "42" give "songs-42". The prefix keeps an artist and an album with
    // the same id apart in the list.
    line.key = section + QLatin1Char('-') + id;
    line.kind = kind;
    line.section = section;
    line.itemId = id;
    line.title = title;
    line.subtitle = subtitle;
    return line;
}

} // namespace

SearchScreenViewModel::SearchScreenViewModel(TarloDatabase& database, std::unique_ptr<SearchPipeline> pipeline,
                                             SearchScreenHooks hooks, QObject* parent)
    : QObject(parent)
    , screen_(std::make_unique<SearchScreenModel>(database))
    , pipeline_(std::move(pipeline))
    , hooks_(std::move(hooks))
    , lines_(this)
{
    connect(screen_.get(), &SearchScreenModel::changed, this, &SearchScreenViewModel::rebuildLines);
    connect(pipeline_.get(), &SearchPipeline::emitted, this, &SearchScreenViewModel::rebuildLines);
    connect(pipeline_.get(), &SearchPipeline::restarted, this, &SearchScreenViewModel::rebuildLines);
    for (StateCell* cell : hooks_.watched) {
        connect(cell, &StateCell::changed, this, &SearchScreenViewModel::reloadCollections);
    }
    // Taken before the first offlineChanged(), so that a call with an unchanged state does not
    // restart the pipeline.
    lastOffline_ = offline();
    reloadCollections();
}

SearchScreenViewModel::~SearchScreenViewModel() = default;

QString SearchScreenViewModel::query() const { return screen_->query(); }
bool SearchScreenViewModel::hasQuery() const { return screen_->hasQuery(); }
bool SearchScreenViewModel::recentLoaded() const { return screen_->recentSearches().has_value(); }

QStringList SearchScreenViewModel::recentSearches() const
{
    QStringList out;
    // The list is empty both before the first answer and when there are no searches;
    // recentLoaded() tells the two apart.
    if (screen_->recentSearches()) {
        for (const RecentSearchesTableData& recent : *screen_->recentSearches()) {
            out << recent.query;
        }
    }
    return out;
}

bool SearchScreenViewModel::resultsLoading() const
{
    if (!hasQuery()) {
        return false;
    }
    if (pipeline_->isLoading()) {
        return true;
    }
    const auto& state = pipeline_->state();
    // Once the pipeline has answered, this holds only while there is nothing to show and the
    // remote part is still pending. With one local row on screen it is false and remoteLoading()
    // alone is true.
    return state && lines_.lines().isEmpty() && state->isLoadingRemote;
}

bool SearchScreenViewModel::remoteLoading() const
{
    return hasQuery() && !pipeline_->isLoading() && pipeline_->state() && pipeline_->state()->isLoadingRemote;
}

bool SearchScreenViewModel::showsError() const
{
    if (!hasQuery() || pipeline_->isLoading()) {
        return false;
    }
    if (pipeline_->error()) {
        return true;
    }
    const auto& state = pipeline_->state();
    // A failed remote search shows as an error only when no line is there and nothing is pending;
    // any local result takes precedence over it. The same state without the failure is
    // showsNoResults().
    return state && lines_.lines().isEmpty() && !state->isLoadingRemote && state->remoteFailed;
}

bool SearchScreenViewModel::showsNoResults() const
{
    const auto& state = pipeline_->state();
    return hasQuery() && !pipeline_->isLoading() && state && lines_.lines().isEmpty() && !state->isLoadingRemote
        && !state->remoteFailed;
}

bool SearchScreenViewModel::showsResults() const { return hasQuery() && !lines_.lines().isEmpty(); }

bool SearchScreenViewModel::offline() const { return hooks_.offline(); }

QString SearchScreenViewModel::noResultsTitle() const { return screen_->noResultsTitle(); }

QList<SearchChip> SearchScreenViewModel::chips() const
{
    struct Chip {
        const char* label;
        int kind;
        bool shown;
    };
    const Chip all[] = {
        {"All", kAll, true},
        {"Artists", int(SearchResultType::artists), true},
        {"Albums", int(SearchResultType::albums), true},
        {"Songs", int(SearchResultType::songs), true},
        {"Playlists", int(SearchResultType::playlists), screen_->showsPlaylistsChip()},
        {"Radio", int(SearchResultType::radio), screen_->showsRadioChip()},
    };
    // Without a filter this is kAll, which selects the All chip. A playlists or radio filter keeps
    // its chip in the list through the screen model, so the selected chip does not vanish when its
    // matches do.
    const int current = screen_->filter() ? int(*screen_->filter()) : kAll;
    QList<SearchChip> out;
    for (const Chip& chip : all) {
        if (chip.shown) {
            out << SearchChip{.label = QString::fromLatin1(chip.label), .kind = chip.kind, .selected = chip.kind == current};
        }
    }
    return out;
}

void SearchScreenViewModel::setQuery(const QString& raw)
{
    if (raw == screen_->query()) {
        return;
    }
    // The screen model emits changed() from here, so one rebuild already runs with the new query
    // while the pipeline has not heard of it. The rebuild at the end sees both in step.
    screen_->setQuery(raw);
    pipeline_->setQuery(raw);
    rebuildLines();
}

void SearchScreenViewModel::openWith(const QString& query, std::optional<SearchResultType> filter)
{
    // The filter goes in before the query, so the run for the new query starts with the right
    // filter.
    screen_->setFilter(filter);
    pipeline_->setFilter(screen_->filter());
    setQuery(query);
    // Needed when the query is the same as before: setQuery() then returns early, and the lines
    // still have to follow the pipeline's new filter.
    rebuildLines();
}

std::optional<SearchResultType> SearchScreenViewModel::filter() const
{
    return screen_->filter();
}

void SearchScreenViewModel::submit(const QString& raw)
{
    // Nothing waits for the write; the new entry appears when the screen model's database watch
    // reports it.
    launchDetached(screen_->submit(raw), QStringLiteral("Recording the recent search"));
}

void SearchScreenViewModel::clearRecentSearches()
{
    launchDetached(screen_->clearRecentSearches(), QStringLiteral("Clearing the recent searches"));
}

void SearchScreenViewModel::chooseFilter(int kind)
{
    // "All" while All is chosen stays All; the chosen kind again is All too.
    const std::optional<SearchResultType> chosen = kindOf(kind);
    screen_->chooseFilter(chosen);
    // The pipeline gets the screen model's filter, not the chosen kind, because the choice may
    // have toggled it off: with songs active, choosing songs again sends no filter.
    pipeline_->setFilter(screen_->filter());
    rebuildLines();
}

void SearchScreenViewModel::retry() { pipeline_->retry(); }

void SearchScreenViewModel::offlineChanged()
{
    const bool now = offline();
    // Only a real flip restarts the search; a repeated report of the same state leaves the current
    // run and its results alone.
    if (now == lastOffline_) {
        return;
    }
    lastOffline_ = now;
    pipeline_->restart();
    emit changed();
}

void SearchScreenViewModel::reloadCollections()
{
    // Playlists without a value keep the ones loaded before, unlike the stations below.
    if (std::optional<QList<PlaylistsTableData>> playlists = hooks_.playlists()) {
        screen_->setPlaylists(std::move(*playlists));
    }
    // The device's stations first, then the server's; a list without a
    // value yet counts as empty.
    std::optional<QList<InternetRadioStation>> local = hooks_.localStations();
    std::optional<QList<InternetRadioStation>> server = hooks_.stations();
    screen_->setRadioStations(std::move(local).value_or(QList<InternetRadioStation>()),
                              std::move(server).value_or(QList<InternetRadioStation>()));
    rebuildLines();
}

void SearchScreenViewModel::activate(const QString& key)
{
    // The order of these lookups does not matter: a row key carries its section's name and a card
    // key belongs to one result, so within one build a key is in at most one map.
    if (const auto artist = artists_.constFind(key); artist != artists_.cend()) {
        hooks_.openArtist(artist->id, artist->name);
    } else if (const auto album = albums_.constFind(key); album != albums_.cend()) {
        // A top card's cover and a row's fly under tags of their own.
        const QString kind = key.startsWith(QLatin1String("search-top-result-")) ? QStringLiteral("search_top_album")
                                                                                    : QStringLiteral("search_album");
        hooks_.openAlbum(album->id, album->name, album->artist, coverArtHeroTag(kind, album->coverArt, album->id));
    } else if (const auto song = songs_.constFind(key); song != songs_.cend()) {
        hooks_.playSong(*song);
    } else if (const auto genre = genres_.constFind(key); genre != genres_.cend()) {
        hooks_.openGenre(*genre);
    } else if (const auto playlist = playlistIds_.constFind(key); playlist != playlistIds_.cend()) {
        hooks_.openPlaylist(*playlist);
    } else if (const auto station = stations_.constFind(key); station != stations_.cend()) {
        const std::optional<QString> current = hooks_.currentStationId();
        // The second argument says whether this station is the current one. With no current
        // station the comparison is false.
        hooks_.toggleStation(*station, current == station->id);
    }
}

QList<SearchSongMenuItem> SearchScreenViewModel::songMenuEntries(const QString& key) const
{
    QList<SearchSongMenuItem> out;
    const auto song = songs_.constFind(key);
    if (song == songs_.cend()) {
        return out;
    }
    // Passing true here and false in songSheetEntries() is what sets the two sets of entries
    // apart; the sheet also fills in the icons. A key without a song, such as an album row's,
    // gives an empty list in both.
    for (const SearchSongMenuEntry& entry : searchSongMenuEntries(*song, true)) {
        out << SearchSongMenuItem{.text = entry.label,
                                  .value = entry.action,
                                  .objectName = QStringLiteral("searchSongMenu-") + searchSongActionWord(entry.action)};
    }
    return out;
}

QList<SearchSongMenuItem> SearchScreenViewModel::songSheetEntries(const QString& key) const
{
    QList<SearchSongMenuItem> out;
    const auto song = songs_.constFind(key);
    if (song == songs_.cend()) {
        return out;
    }
    for (const SearchSongMenuEntry& entry : searchSongMenuEntries(*song, false)) {
        out << SearchSongMenuItem{.text = entry.label,
                                  .value = entry.action,
                                  .objectName = QStringLiteral("searchSongSheet-") + searchSongActionWord(entry.action),
                                  .icon = entry.icon};
    }
    return out;
}

SearchSongHeader SearchScreenViewModel::songHeader(const QString& key) const
{
    const auto song = songs_.constFind(key);
    if (song == songs_.cend()) {
        return {};
    }
    return {.title = song->title,
            .artist = song->artist.value_or(QString()),
            .album = song->album.value_or(QString()),
            .coverArt = song->coverArt.value_or(QString()),
            .external = song->isExternal.value_or(false)};
}

void SearchScreenViewModel::chooseSongMenuEntry(const QString& key, SearchSongAction action)
{
    // The song is looked up again when the entry is chosen, since the list may have been rebuilt
    // while the menu was open. If the song has left by then, the action is dropped.
    const auto song = songs_.constFind(key);
    if (song != songs_.cend()) {
        hooks_.runSongMenu(action, *song);
    }
}

TopResultView SearchScreenViewModel::topView(const SearchTopResult& result)
{
    // The library's row of the artist or album, followed while it is shown.
    const auto follow = [this](const QString& key, const QString& id,
                               const std::function<LibraryCoverWatch(const QString&)>& open) -> LibraryCoverOf {
        // Each rebuild asks again for the same covers. A hit reuses the open watch, so only a
        // result that is new to the cards opens and connects one.
        auto found = covers_.find(key);
        if (found == covers_.end()) {
            FollowedCover followed{open(id), {}};
            // A watch may come without a cell. The connection then stays empty, and the later
            // disconnect() on it simply returns false.
            if (followed.watch.cell) {
                followed.changed = connect(followed.watch.cell.get(), &StateCell::changed, this, [this] {
                    // A change that arrives in the middle of a build must not start a nested one,
                    // which would clear the maps and prune covers_ under the outer build.
                    if (!building_) {
                        rebuildLines();
                    }
                });
            }
            found = covers_.insert(key, std::move(followed));
        }
        // The function is copied, so the lookup returned here does not depend on the covers_ entry
        // staying in place. It ignores its argument because the watch was opened for this very id.
        const std::function<std::optional<QString>()> cover = found->watch.cover;
        return [cover](const QString&) { return cover ? cover() : std::nullopt; };
    };
    if (const auto* artist = std::get_if<TopArtistResult>(&result)) {
        return topViewOf(result, follow(QStringLiteral("artist:") + artist->artist.id, artist->artist.id,
                                        hooks_.libraryArtistCover.function()));
    }
    if (const auto* album = std::get_if<TopAlbumResult>(&result)) {
        // The second argument is the artist cover lookup, empty for an album; the third is the
        // album's.
        return topViewOf(result, {},
                         follow(QStringLiteral("album:") + album->album.id, album->album.id, hooks_.libraryAlbumCover.function()));
    }
    return topViewOf(result);
}

void SearchScreenViewModel::watchHeroSeed(const std::optional<QString>& artworkId)
{
    // Called from each rebuild with results. Keeping the watch for the same artwork matters,
    // because a new seed itself causes a rebuild: starting over each time would loop.
    if (artworkId == heroArtwork_) {
        return;
    }
    heroArtwork_ = artworkId;
    // The watch and the seed go together, so the new hero is not tinted with the old artwork's
    // colour while its own seed is pending.
    heroSeedWatch_.reset();
    heroSeed_.reset();
    if (!artworkId) {
        return;
    }
    // The callback may come after this object is gone; the QPointer is null by then and the call
    // does nothing.
    QPointer<SearchScreenViewModel> self(this);
    // The hero's artwork is shown at 104 px: its seed is taken at twice that.
    heroSeedWatch_ = hooks_.watchArtworkSeed(*artworkId, 208, [self](std::optional<quint32> seed) {
        if (!self || seed == self->heroSeed_) {
            return;
        }
        self->heroSeed_ = seed;
        // A seed delivered straight from the watch call, during a build, is only stored.
        // rebuildLines() reads heroSeed_ right after watchHeroSeed(), so that build still uses it.
        if (!self->building_) {
            self->rebuildLines();
        }
    });
}

void SearchScreenViewModel::rebuildLines()
{
    // While this is set, cover and seed callbacks do not start a rebuild of their own.
    building_ = true;
    // The covers_ keys this build uses; the entries not named here are dropped at the end.
    QSet<QString> coversUsed;
    QList<SearchResultLine> lines;
    artists_.clear();
    albums_.clear();
    songs_.clear();
    genres_.clear();
    playlistIds_.clear();
    stations_.clear();
    // While a new run has no answer the page shows it is loading, not the
    // answer to the old query or filter.
    const std::optional<SearchResultsState> none;
    const auto& state = pipeline_->isLoading() ? none : pipeline_->state();
    const std::optional<SearchResultType> filter = screen_->filter();
    // Genres have no kind: every row, never an action.
    const auto add = [&](std::optional<SearchResultType> kind, const QString& name, const QString& title,
                         const QList<SearchResultLine>& rows) {
        if (rows.isEmpty()) {
            return;
        }
        // The check on kind is needed for genres: without a filter, their missing kind would equal
        // the missing filter and count as expanded.
        const bool expanded = kind && filter == kind;
        // Eight songs without a filter give a header with "Show All" and 5 rows; with the songs
        // filter, "Show Less" and all 8.
        const SearchSectionLayout layout = kind ? searchSectionLayout(int(rows.size()), expanded)
                                                : SearchSectionLayout{.visibleRows = int(rows.size())};
        SearchResultLine header;
        header.key = name;
        header.kind = SearchLineKind::header;
        header.section = name;
        header.sectionKind = kind ? int(*kind) : kAll;
        header.title = title;
        header.action = layout.action.value_or(QString());
        header.expanded = expanded;
        lines << header;
        // Rows past the visible ones stay out of the list, but their keys are already in the maps.
        for (int i = 0; i < layout.visibleRows; ++i) {
            lines << rows.at(i);
        }
    };
    // Playlist and station matches wait here as well: they are ready without the pipeline, but no
    // section is added before it has a state.
    if (hasQuery() && state) {
        const AppLocalizations& text = appLocalizationsEn();
        if (!state->topResults.isEmpty()) {
            SearchResultLine top;
            top.key = QStringLiteral("top");
            top.kind = SearchLineKind::top;
            top.section = QStringLiteral("top");
            top.title = QStringLiteral("Top Results");
            // At most three cards; further top results are ignored.
            for (int i = 0; i < state->topResults.size() && i < 3; ++i) {
                const SearchTopResult& result = state->topResults.at(i);
                const TopResultView view = topView(result);
                QString tint;
                if (i == 0) {
                    // Only the first card can have a tint. A result that is not tintable passes no
                    // artwork, which ends the watch of an earlier hero. A seed that comes later
                    // fills the tint in the rebuild it causes.
                    watchHeroSeed(view.tintable ? view.artworkId : std::nullopt);
                    if (view.tintable && heroSeed_) {
                        // HexRgb leaves out the alpha: the seed 0x80336699 becomes "#336699".
                        tint = QColor::fromRgba(*heroSeed_).name(QColor::HexRgb);
                    }
                }
                // Cards are keyed by position, not by id. A song that is both the first card and a
                // row is in songs_ twice, as "search-top-result-0" and as "songs-<id>".
                const QString cardKey = QStringLiteral("search-top-result-%1").arg(i);
                SearchLineKind kind = SearchLineKind::song;
                QString id;
                if (const auto* artist = std::get_if<TopArtistResult>(&result)) {
                    kind = SearchLineKind::artist;
                    id = artist->artist.id;
                    // Must be spelled as in topView(). With a different key the watch would be
                    // dropped at the end of this build and opened again in the next.
                    coversUsed.insert(QStringLiteral("artist:") + id);
                    artists_.insert(cardKey, artist->artist);
                } else if (const auto* album = std::get_if<TopAlbumResult>(&result)) {
                    kind = SearchLineKind::album;
                    id = album->album.id;
                    coversUsed.insert(QStringLiteral("album:") + id);
                    albums_.insert(cardKey, album->album);
                } else {
                    // Only a song is left after the two checks; std::get would throw for another
                    // alternative.
                    const Song& song = std::get<TopSongResult>(result).song;
                    kind = SearchLineKind::song;
                    id = song.id;
                    songs_.insert(cardKey, song);
                }
                top.cards << QVariantMap{{QStringLiteral("key"), cardKey},
                                         {QStringLiteral("kind"), QVariant::fromValue(kind)},
                                         {QStringLiteral("itemId"), id},
                                         {QStringLiteral("title"), view.title},
                                         {QStringLiteral("subtitle"), view.subtitle},
                                         {QStringLiteral("artworkId"), view.artworkId.value_or(QString())},
                                         {QStringLiteral("external"), view.external},
                                         {QStringLiteral("accessibilityLabel"), view.accessibilityLabel},
                                         {QStringLiteral("tint"), tint},
                                         {QStringLiteral("heroTag"),
                                          kind == SearchLineKind::album
                                              ? coverArtHeroTag(QStringLiteral("search_top_album"), view.artworkId, id)
                                              : QString()}};
            }
            lines << top;
        }
        const QString artistsName = QStringLiteral("artists");
        QList<SearchResultLine> artists;
        for (const Artist& artist : state->results.artists) {
            SearchResultLine line = rowLine(artistsName, SearchLineKind::artist, artist.id, artist.name,
                                            artist.albumCount ? text.albumCountFormatted(*artist.albumCount) : QString());
            line.coverArt = artist.coverArt.value_or(QString());
            line.external = isExternalCatalogId(artist.id, artist.isExternal);
            artists_.insert(line.key, artist);
            artists << line;
        }
        const QString genresName = QStringLiteral("genres");
        QList<SearchResultLine> genres;
        for (const GenreSummary& genre : state->genres) {
            SearchResultLine line = rowLine(genresName, SearchLineKind::genre, genre.key, genre.name,
                                            genreResultSubtitle(genre));
            genres_.insert(line.key, genre.key);
            genres << line;
        }
        const QString albumsName = QStringLiteral("albums");
        QList<SearchResultLine> albums;
        for (const Album& album : state->results.albums) {
            SearchResultLine line = rowLine(albumsName, SearchLineKind::album, album.id, album.name,
                                            album.artist.value_or(QString()));
            line.coverArt = album.coverArt.value_or(QString());
            line.external = isExternalCatalogId(album.id, album.isExternal);
            // The same kind, cover and id as activate() uses for an album row, so the tag given to
            // openAlbum equals the one on the row.
            line.heroTag = coverArtHeroTag(QStringLiteral("search_album"), album.coverArt, album.id);
            albums_.insert(line.key, album);
            albums << line;
        }
        const QString songsName = QStringLiteral("songs");
        QList<SearchResultLine> songs;
        for (const Song& song : state->results.songs) {
            SearchResultLine line = rowLine(songsName, SearchLineKind::song, song.id, song.title,
                                            song.artist.value_or(QString()));
            line.coverArt = song.coverArt.value_or(QString());
            line.external = isExternalCatalogId(song.id, song.isExternal);
            line.album = song.album.value_or(QString());
            // A missing or negative duration becomes 0, the line's value for unknown; 245 stays
            // 245.
            line.duration = int(std::max<qint64>(0, song.duration.value_or(0)));
            songs_.insert(line.key, song);
            songs << line;
        }
        const SearchCollectionMatches& matches = screen_->collectionMatches();
        const QString playlistsName = QStringLiteral("playlists");
        QList<SearchResultLine> playlists;
        // The pipeline is told the filter, but collectionMatches() ignores it, so it is applied
        // here and for the stations below. With the songs filter neither section gets rows.
        if (!filter || filter == SearchResultType::playlists) {
            for (const PlaylistsTableData& playlist : matches.playlists) {
                // A local playlist without a count reads as 0 songs; any other playlist without
                // one gets an empty subtitle.
                const QString subtitle = playlist.isLocal
                    ? text.withSongCount(QStringLiteral("On This Device"), playlist.songCount.value_or(0))
                    : playlist.songCount ? text.songCount(*playlist.songCount) : QString();
                SearchResultLine line = rowLine(playlistsName, SearchLineKind::playlist, playlist.id, playlist.name,
                                                subtitle);
                line.coverArt = playlist.coverArt.value_or(QString());
                playlistIds_.insert(line.key, playlist.id);
                playlists << line;
            }
        }
        const QString radioName = QStringLiteral("radio");
        QList<SearchResultLine> radio;
        if (!filter || filter == SearchResultType::radio) {
            const std::optional<QString> current = hooks_.currentStationId();
            for (const InternetRadioStation& station : matches.radioStations) {
                const bool playing = current == station.id;
                SearchResultLine line = rowLine(radioName, SearchLineKind::radio, station.id, station.name,
                                                radioStationSubtitle(station, playing).value_or(QString()));
                line.current = playing;
                stations_.insert(line.key, station);
                radio << line;
            }
        }
        // The order of these calls is the order of the sections on the page. A section without
        // rows adds nothing, not even a header.
        add(SearchResultType::artists, artistsName, QStringLiteral("Artists"), artists);
        add(std::nullopt, genresName, QStringLiteral("Genres"), genres);
        add(SearchResultType::albums, albumsName, QStringLiteral("Albums"), albums);
        add(SearchResultType::songs, songsName, QStringLiteral("Songs"), songs);
        add(SearchResultType::playlists, playlistsName, QStringLiteral("Playlists"), playlists);
        add(SearchResultType::radio, radioName, QStringLiteral("Radio"), radio);
    }
    // The loop above reaches the hero only when there is a first card. Without one, the watch on
    // the last hero's artwork has to be ended here.
    if (!hasQuery() || !state || state->topResults.isEmpty()) {
        watchHeroSeed(std::nullopt);
    }
    // Covers of results that left stop being followed.
    for (auto it = covers_.begin(); it != covers_.end();) {
        if (coversUsed.contains(it.key())) {
            ++it;
        } else {
            // Disconnected before the entry goes: if the cell lives on elsewhere, its changes
            // would otherwise keep causing rebuilds for a cover no card shows.
            disconnect(it->changed);
            it = covers_.erase(it);
        }
    }
    // Cleared before the list is published, because handlers of the signals below may change a
    // cover or seed, and that change needs a rebuild of its own.
    building_ = false;
    // The lines are set before changed() goes out, since showsResults(), showsNoResults() and the
    // other state getters read them.
    lines_.setLines(std::move(lines));
    emit changed();
}

// Shuffle has no meaning for a single song, so a shuffled request for one does nothing, as does a
// key with no artist, album or song behind it.
void SearchScreenViewModel::playTop(const QString& key, bool shuffle)
{
    if (const auto artist = artists_.constFind(key); artist != artists_.cend()) {
        hooks_.playArtist(artist->id, shuffle);
    } else if (const auto album = albums_.constFind(key); album != albums_.cend()) {
        hooks_.playAlbum(album->id, shuffle);
    } else if (const auto song = songs_.constFind(key); song != songs_.cend() && !shuffle) {
        hooks_.playSong(*song);
    }
}

SearchMenuTarget SearchScreenViewModel::menuTarget(const QString& key) const
{
    if (const auto artist = artists_.constFind(key); artist != artists_.cend()) {
        return SearchMenuTarget{EntityMenuKind::artist, artist->id};
    }
    if (const auto album = albums_.constFind(key); album != albums_.cend()) {
        return SearchMenuTarget{EntityMenuKind::album, album->id};
    }
    if (const auto song = songs_.constFind(key); song != songs_.cend()) {
        return SearchMenuTarget{EntityMenuKind::song, song->id};
    }
    // Genres, playlists, stations and unknown keys get the default target.
    return {};
}

void SearchScreenViewModel::startFocusRequests(int current) { screen_->startFocusRequests(current); }

void SearchScreenViewModel::focusRequest(int counter)
{
    // Checked before takeFocusRequest(), whose false does not tell a repeated request from an open
    // player. After request 3, another 3 does nothing; 4 scrolls to the top, and also focuses the
    // field unless the player is open.
    if (counter == screen_->lastFocusRequest()) {
        return;
    }
    const bool focus = screen_->takeFocusRequest(counter);
    emit scrollToTopRequested();
    if (focus) {
        emit focusRequested(true);
    }
}

void SearchScreenViewModel::setPlayerExpanded(bool expanded)
{
    if (expanded == screen_->playerExpanded()) {
        return;
    }
    screen_->setPlayerExpanded(expanded);
    // Only opening the player dismisses the keyboard; closing it does not bring the focus back.
    if (expanded) {
        emit keyboardDismissed();
    }
}

bool SearchScreenViewModel::playerExpanded() const { return screen_->playerExpanded(); }

void SearchScreenViewModel::clearSearch()
{
    // Does nothing when the text is already empty, but the field is still focused below, unless
    // the player covers it.
    setQuery(QString());
    if (!screen_->playerExpanded()) {
        emit focusRequested(false);
    }
}

} // namespace tarlo
