/*
 * Backs one desktop showcase page, whose slide is an album, a weekly playlist or the trending
 * chart. refreshItem fetches the slide by key and feeds the part that matches its kind: the weekly
 * song model, the chart rows, or, through watchAlbum, two library cells whose changes run
 * rebuildSongs. The accessors and actions then read the stored item and branch on its kind, giving
 * an empty result or doing nothing where the kind does not fit. Calls into the queue, playback and
 * library check disposed() first, since the page can outlast those dependencies' use.
 */
#include "features/home/presentation/desktop_showcase_pages.h"

#include "common/app_localizations.h"
#include "database/rules/songs_rules.h"
#include "features/cover_art/data/cover_art_cache_key.h"
#include "features/home/presentation/listenbrainz_playlist_artwork.h"
#include "features/home/presentation/listenbrainz_weekly_detail_view_model.h"
#include "features/library/presentation/artist_top_tracks_view.h"
#include "features/library/data/library_sync_controller.h"
#include "features/player/presentation/collection_playback.h"
#include "features/player/data/queue_controller.h"
#include "utils/catalog_source.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <random>

namespace tarlo {

namespace {

const AppLocalizations& english() { return lookupAppLocalizations(QStringLiteral("en")); }

// The extent is the distance from one row's top to the next, gap included, so n rows take n * 60 -
// 4.
constexpr double kSongRowExtent = 60;
constexpr double kSongRowGap = 4;

} // namespace

QString showcaseHeroDetails(const AppLocalizations& texts, const HomeRandomShowcaseAlbum& album)
{
    QStringList parts;
    // An absent year and a year of 0 are treated alike and leave no stray separator behind.
    if (album.year.value_or(0) > 0) {
        parts.append(QString::number(*album.year));
    }
    if (album.songCount.value_or(0) > 0) {
        parts.append(texts.songCount(*album.songCount));
    }
    return parts.join(QStringLiteral(" \u2022 "));
}

QString showcaseHeroStatus(const HomeRandomShowcaseItem& item)
{
    if (const auto* weekly = std::get_if<HomeRandomShowcaseListenBrainz>(&item)) {
        // The missing playlist has to be caught here because the next return dereferences it.
        if (!weekly->playlist || weekly->isLoading) {
            return QStringLiteral("Loading playlist...");
        }
        return weekly->playlist->matchingComplete ? QStringLiteral("Ready") : QStringLiteral("Matching");
    }
    if (std::holds_alternative<HomeRandomShowcaseTrending>(item)) {
        return QStringLiteral("Popular on Deezer");
    }
    return {};
}

QList<SongsTableData> desktopRandomSongs(const std::optional<QList<SongsTableData>>& albumSongs,
                                         const std::optional<SongsTableData>& song)
{
    QList<SongsTableData> songs = albumSongs.value_or(QList<SongsTableData>());
    // The single song only stands in when the album brought no songs; it is never added to an
    // album's list.
    if (songs.isEmpty() && song) {
        songs.append(*song);
    }
    // Stable, so songs the comparison ranks equal keep the order they arrived in.
    std::stable_sort(songs.begin(), songs.end(), [](const SongsTableData& a, const SongsTableData& b) {
        return compareDesktopRandomSongs(a, b) < 0;
    });
    return songs;
}

DesktopShowcasePageGeometry desktopShowcasePageGeometry(double maxWidth, double maxHeight, bool flatSurfaces)
{
    DesktopShowcasePageGeometry g;
    // An unbounded layout passes an infinite height, which would otherwise spread into the
    // visual's width.
    g.height = std::isfinite(maxHeight) ? maxHeight : 330.0;
    // The visual is square while 40% of the width allows it: at height 330, a width of 1000 gives
    // 330 but a width of 700 gives 280.
    g.visualWidth = std::min(g.height, 0.4 * maxWidth);
    g.gap = flatSurfaces ? 16 : 8;
    return g;
}

// Snaps the list to whole rows so that none is cut at the bottom edge. Five songs need 296; with
// 200 available, (200 + 4) / 60 rounds down to 3 rows, giving 176. No value means that no snapped
// height applies.
std::optional<double> desktopRandomSongListHeight(int songCount, double available, bool flatSurfaces)
{
    if (!flatSurfaces || !std::isfinite(available)) {
        return std::nullopt;
    }
    const double all = songCount * kSongRowExtent - kSongRowGap;
    if (all <= available) {
        // Zero songs would compute to -4, hence the floor at 0.
        return std::max(0.0, all);
    }
    // The last row needs no gap after it, so one gap is added to the space before dividing.
    const int fit = int(std::floor((available + kSongRowGap) / kSongRowExtent));
    if (fit < 1) {
        return std::nullopt;
    }
    return fit * kSongRowExtent - kSongRowGap;
}

DesktopShowcasePageModel::DesktopShowcasePageModel(Deps deps, Hooks hooks, QString key, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , hooks_(std::move(hooks))
    , key_(std::move(key))
{
    ListenBrainzSongListModel::Inputs inputs{.openSearch = hooks_.openSearch, .scrollOffsets = hooks_.scrollOffsets};
    // Must exist before refreshItem below, which may hand it a slide at once. The page is its
    // QObject parent and deletes it.
    weeklySongs_ = new ListenBrainzSongListModel(deps_.weeklySongs, std::move(inputs), this);
    refreshItem();
}

DesktopShowcasePageModel::~DesktopShowcasePageModel()
{
    // QObject's own destructor would cut these connections only after this class's members are
    // gone. Cutting them first keeps a late changed signal from reaching rebuildSongs on a
    // half-destroyed page.
    for (const QMetaObject::Connection& c : cellConnections_) {
        QObject::disconnect(c);
    }
}

void DesktopShowcasePageModel::refreshItem()
{
    std::optional<HomeRandomShowcaseItem> next = hooks_.itemOf(key_);
    // The last item stays while its key is briefly absent.
    if (!next || next == item_) {
        return;
    }
    item_ = std::move(next);
    // The weekly model is only told about weekly slides; for other kinds it keeps whatever it last
    // had.
    if (const auto* weekly = std::get_if<HomeRandomShowcaseListenBrainz>(&*item_)) {
        weeklySongs_->setSlide(*weekly);
    }
    const auto* chart = std::get_if<HomeRandomShowcaseTrending>(&*item_);
    // Any other kind clears the chart rows, so no tracks linger after the slide changes.
    chartRows_.setTracks(chart ? chart->tracks : QList<ResolvedArtistTopTrack>());
    // Reads item_, so it has to follow the assignment; running before the signal means listeners
    // already find the new album's songs state.
    watchAlbum();
    emit itemChanged();
}

// Moves the subscription to the current album's id. The same id is asked for both as an album and
// as a song, and rebuildSongs uses whichever answers. Slides of other kinds have an empty id,
// which releases the cells.
void DesktopShowcasePageModel::watchAlbum()
{
    const auto* album = item_ ? std::get_if<HomeRandomShowcaseAlbum>(&*item_) : nullptr;
    const QString id = album ? album->id : QString();
    // New item data under the same id, such as a changed cover revision, keeps the running cells
    // and their songs.
    if (id == watchedId_) {
        return;
    }
    // Disconnected before the cells are released, so a cell that lives on elsewhere no longer
    // calls this page for the old album.
    for (const QMetaObject::Connection& c : cellConnections_) {
        QObject::disconnect(c);
    }
    cellConnections_.clear();
    albumCell_.reset();
    songCell_.reset();
    watchedId_ = id;
    if (!id.isEmpty() && !deps_.disposed()) {
        albumCell_ = deps_.library.album(id);
        songCell_ = deps_.library.songById(id);
        cellConnections_.push_back(connect(albumCell_.get(), &StateCell::changed, this, [this] { rebuildSongs(); }));
        cellConnections_.push_back(connect(songCell_.get(), &StateCell::changed, this, [this] { rebuildSongs(); }));
    }
    // Run at once because a cell may already hold a value and then need not signal; with no cells
    // it empties the previous album's rows.
    rebuildSongs();
}

void DesktopShowcasePageModel::rebuildSongs()
{
    std::optional<QList<SongsTableData>> albumSongs;
    std::optional<SongsTableData> song;
    // The value is tested twice: first whether the cell has an answer, then whether that answer
    // holds an album.
    if (albumCell_ && albumCell_->state().value && *albumCell_->state().value) {
        albumSongs = (*albumCell_->state().value)->songs;
    }
    if (songCell_ && songCell_->state().value && *songCell_->state().value) {
        song = **songCell_->state().value;
    }
    QList<SongsTableData> ordered = desktopRandomSongs(albumSongs, song);
    // Unchanged songs leave the row model alone, so the view keeps its rows. The signal still goes
    // out because songsState also depends on the cells' loading flags, which may have changed on
    // their own.
    if (ordered == ordered_ && !songRows_.isEmpty()) {
        emit songsChanged();
        return;
    }
    ordered_ = std::move(ordered);
    songRows_.clear();
    for (const SongsTableData& row : ordered_) {
        songRows_.append(songRow(row));
    }
    emit songsChanged();
}

ListBodyState DesktopShowcasePageModel::songsState() const
{
    const bool albumLoading = albumCell_ && albumCell_->state().loading;
    const bool songLoading = songCell_ && songCell_->state().loading;
    const bool albumData = albumCell_ && albumCell_->state().value && *albumCell_->state().value;
    const bool songData = songCell_ && songCell_->state().value && *songCell_->state().value;
    // Loading shows only while neither cell has data. If the song is there and the album still
    // loads, the list is shown already, and a reload that keeps its old value does not flash back
    // to loading.
    if ((albumLoading || songLoading) && !albumData && !songData) {
        return ListBodyState::loading;
    }
    // A failed query counts as no data.
    return ordered_.isEmpty() ? ListBodyState::empty : ListBodyState::list;
}

HomeShowcaseKind DesktopShowcasePageModel::kind() const
{
    if (!item_) {
        return HomeShowcaseKind::none;
    }
    if (std::holds_alternative<HomeRandomShowcaseAlbum>(*item_)) {
        return HomeShowcaseKind::album;
    }
    if (std::holds_alternative<HomeRandomShowcaseListenBrainz>(*item_)) {
        return HomeShowcaseKind::listenBrainz;
    }
    // Whatever is neither album nor weekly counts as trending, so a further item kind would need
    // its own branch above.
    return HomeShowcaseKind::trending;
}

QString DesktopShowcasePageModel::itemId() const
{
    const auto* album = item_ ? std::get_if<HomeRandomShowcaseAlbum>(&*item_) : nullptr;
    return album ? album->id : QString();
}

QString DesktopShowcasePageModel::title() const
{
    if (!item_) {
        return {};
    }
    if (const auto* album = std::get_if<HomeRandomShowcaseAlbum>(&*item_)) {
        return album->name;
    }
    if (const auto* weekly = std::get_if<HomeRandomShowcaseListenBrainz>(&*item_)) {
        return weekly->displayTitle();
    }
    return QStringLiteral("Trending Now");
}

QString DesktopShowcasePageModel::artist() const
{
    const auto* album = item_ ? std::get_if<HomeRandomShowcaseAlbum>(&*item_) : nullptr;
    // A missing artist and one of only spaces both come out empty, so callers need a single check.
    return album ? album->artist.value_or(QString()).trimmed() : QString();
}

QString DesktopShowcasePageModel::subtitle() const
{
    return item_ ? showcasePlaylistSubtitle(english(), *item_).value_or(QString()) : QString();
}

QString DesktopShowcasePageModel::reason() const { return item_ ? desktopRandomReason(english(), *item_) : QString(); }

QString DesktopShowcasePageModel::coverArt() const
{
    return item_ ? showcaseItemCoverArtId(*item_).value_or(QString()) : QString();
}

qint64 DesktopShowcasePageModel::coverArtRevision() const
{
    const auto* album = item_ ? std::get_if<HomeRandomShowcaseAlbum>(&*item_) : nullptr;
    return album ? album->coverArtRevision : 0;
}

QStringList DesktopShowcasePageModel::coverArtIds() const
{
    // The namespace is spelled out because this method hides the free function of the same name.
    return item_ ? tarlo::coverArtIds(*item_) : QStringList();
}

bool DesktopShowcasePageModel::isExternal() const
{
    const auto* album = item_ ? std::get_if<HomeRandomShowcaseAlbum>(&*item_) : nullptr;
    return album && album->isExternal;
}

bool DesktopShowcasePageModel::loading() const
{
    const auto* weekly = item_ ? std::get_if<HomeRandomShowcaseListenBrainz>(&*item_) : nullptr;
    return weekly && weekly->isLoading;
}

QString DesktopShowcasePageModel::heroTag() const
{
    const auto* album = item_ ? std::get_if<HomeRandomShowcaseAlbum>(&*item_) : nullptr;
    if (!album) {
        return {};
    }
    // openCard passes this same tag on when it opens the album, so changing the format here
    // changes both ends of that call together.
    return coverArtHeroTag(QStringLiteral("home_random_") + album->id + QStringLiteral("_desktop_page"),
                            album->coverArt, album->id);
}

QString DesktopShowcasePageModel::listKey() const
{
    if (!item_) {
        return {};
    }
    if (const auto* album = std::get_if<HomeRandomShowcaseAlbum>(&*item_)) {
        return QStringLiteral("home-random-desktop-song-list-") + album->id;
    }
    return showcaseKey(*item_);
}

// Speaks for the chart rows alone. An album slide reports empty here even with songs, as its rows
// are covered by songsState, and a weekly slide has its own model.
ListBodyState DesktopShowcasePageModel::rowsState() const
{
    if (!item_) {
        return ListBodyState::empty;
    }
    if (const auto* chart = std::get_if<HomeRandomShowcaseTrending>(&*item_)) {
        return chart->tracks.isEmpty() ? ListBodyState::empty : ListBodyState::list;
    }
    return ListBodyState::empty;
}

QObject* DesktopShowcasePageModel::weeklySongs() const { return weeklySongs_; }

bool DesktopShowcasePageModel::hasPlaylist() const
{
    const auto* weekly = item_ ? std::get_if<HomeRandomShowcaseListenBrainz>(&*item_) : nullptr;
    return weekly && weekly->playlist.has_value();
}

QString DesktopShowcasePageModel::imageUrl() const
{
    const auto* weekly = item_ ? std::get_if<HomeRandomShowcaseListenBrainz>(&*item_) : nullptr;
    if (!weekly || !weekly->playlist) {
        return {};
    }
    // The image text may yield no usable URL, which the caller sees as an empty string, the same
    // as having no playlist.
    const std::optional<QUrl> url = listenBrainzPlaylistImageUrl(weekly->playlist->playlist.image);
    return url ? url->toString() : QString();
}

void DesktopShowcasePageModel::queueAll(bool shuffle)
{
    const auto* album = item_ ? std::get_if<HomeRandomShowcaseAlbum>(&*item_) : nullptr;
    if (!album || ordered_.isEmpty() || deps_.disposed()) {
        return;
    }
    // A copy, because ordered_ has to keep matching the rows on screen and supplies the unshuffled
    // order below.
    QList<SongsTableData> order = ordered_;
    QueuePlayOptions options;
    options.startIndex = 0;
    options.autoPlay = true;
    if (shuffle) {
        std::mt19937 random(QRandomGenerator::global()->generate());
        std::shuffle(order.begin(), order.end(), random);
        // Songs a, b, c shuffled to c, a, b are queued in that order, while originalOrder keeps a,
        // b, c. It stays unset for a plain play, where the two would be the same.
        QStringList original;
        for (const SongsTableData& song : ordered_) {
            original.append(song.id);
        }
        options.originalOrder = original;
    }
    deps_.librarySync.prefetchAlbum(album->id);
    QueueController& controller = deps_.queue;
    QPointer<QueueController> guard(&controller);
    // Through the queue's runner: a failure is logged and shown, not lost.
    controller.runAction(
        [guard, order, options]() -> QCoro::Task<void> {
            if (guard) {
                co_await guard->playSongs(order, options);
            }
        },
        shuffle ? QStringLiteral("shuffle") : QStringLiteral("replace"));
}

void DesktopShowcasePageModel::playSong(int index)
{
    if (!item_ || deps_.disposed()) {
        return;
    }
    if (std::holds_alternative<HomeRandomShowcaseAlbum>(*item_)) {
        // The rows are appended in the order of ordered_, so a row index is also a song index.
        if (index >= 0 && index < ordered_.size()) {
            playLocalSongInCollection(deps_.playback, ordered_, index, true);
        }
        return;
    }
    const auto* chart = std::get_if<HomeRandomShowcaseTrending>(&*item_);
    if (!chart) {
        return;
    }
    // A chart row's index is not an index into the playable songs. rowToSong translates it and has
    // no entry value for a row that cannot be played, which is then ignored.
    const RankedPlaylistSongs ranked = rankedPlaylistSongs(chart->tracks);
    if (index < 0 || index >= ranked.rowToSong.size() || !ranked.rowToSong.at(index)) {
        return;
    }
    playRemoteSongInCollection(deps_.playback, ranked.playable, *ranked.rowToSong.at(index), true);
}

void DesktopShowcasePageModel::searchRow(int index)
{
    const auto* chart = item_ ? std::get_if<HomeRandomShowcaseTrending>(&*item_) : nullptr;
    if (!chart || index < 0 || index >= chart->tracks.size()) {
        return;
    }
    const ResolvedArtistTopTrack& track = chart->tracks.at(index);
    // A search is only offered for a row whose matching has ended without a song; until then the
    // song may still turn up.
    if (track.song || track.matching) {
        return;
    }
    // Trimming covers an empty title or artist, which would leave a space at one end of the query.
    hooks_.openSearch((track.title + QLatin1Char(' ') + track.artist).trimmed());
}

void DesktopShowcasePageModel::openCard()
{
    if (!item_) {
        return;
    }
    if (const auto* album = std::get_if<HomeRandomShowcaseAlbum>(&*item_)) {
        // Opens with the tag of this page's cover, whereas openAlbumPage opens the same album with
        // an empty one.
        hooks_.openAlbum(album->id, heroTag());
        return;
    }
    if (const auto* weekly = std::get_if<HomeRandomShowcaseListenBrainz>(&*item_)) {
        // The weekly page is addressed by its source patch, so a slide that is still loading or
        // has a blank patch opens nothing.
        if (weekly->playlist && !weekly->isLoading) {
            const QString patch = weekly->playlist->playlist.sourcePatch.value_or(QString()).trimmed();
            if (!patch.isEmpty()) {
                hooks_.openWeekly(patch);
            }
        }
        return;
    }
    hooks_.go(QStringLiteral("/library/trending"));
}

double DesktopShowcasePageModel::savedOffset(const QString& storageKey) const
{
    // The offset store is optional: without one a list starts at 0 and saveOffset drops what it is
    // given.
    return hooks_.scrollOffsets ? hooks_.scrollOffsets->saved(storageKey) : 0.0;
}

void DesktopShowcasePageModel::saveOffset(const QString& storageKey, double offset)
{
    if (hooks_.scrollOffsets) {
        hooks_.scrollOffsets->save(storageKey, offset);
    }
}

void DesktopShowcasePageModel::openAlbumPage()
{
    const auto* album = item_ ? std::get_if<HomeRandomShowcaseAlbum>(&*item_) : nullptr;
    if (album) {
        hooks_.openAlbum(album->id, QString());
    }
}

} // namespace tarlo
