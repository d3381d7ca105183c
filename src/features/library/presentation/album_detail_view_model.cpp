/*
 * Drives the page of one album: it follows the stored album, its rating and its info through
 * cells, requests a sync at the start and on refresh, and turns taps into database writes,
 * playback or requests to the page. A change of the album cell or of a filter leads to rebuild,
 * which derives the visible songs, the list rows and the empty state and then signals. Likes and
 * ratings are written to the database and come back through the cells; until then an optimistic
 * value stands in for the like. Coroutines can outlive the page, so those that use it after a wait
 * check a QPointer first.
 */
#include "features/library/presentation/album_detail_view_model.h"

#include "common/app_localizations.h"
#include "common/detached_task.h"
#include "database/daos/library_dao.h"
#include "database/daos/star_sync_dao.h"
#include "features/downloads/data/download_transfer_worker.h"
#include "features/library/data/library_sync_controller.h"
#include "features/player/presentation/collection_playback.h"
#include "features/server/domain/reachability_timer_source.h"
#include "providers/download_cells.h"
#include "providers/library_sync_cells.h"
#include "providers/queue_cells.h"
#include "utils/catalog_source.h"
#include "utils/search_text.h"

#include <algorithm>

#include <QMetaEnum>

namespace tarlo {

namespace {

QString discKey(int disc)
{
    return QStringLiteral("disc:") + QString::number(disc);
}

// Names a row by what it stands for and not by its position, so a song keeps its key when a filter
// shifts it. The prefixes keep headers and songs from sharing a key.
QString rowKey(const AlbumTrackListModel::Row& row)
{
    return row.item.kind == AlbumRenderItem::Kind::disc ? discKey(row.item.disc)
                                                        : QStringLiteral("song:") + row.song.id;
}

// The songs and options are taken by value, so the coroutine owns them across its wait. With the
// queue gone it ends without doing anything.
QCoro::Task<void> playSongsTask(QPointer<QueueController> queue, QList<SongsTableData> songs,
                                QueuePlayOptions options)
{
    if (queue) {
        co_await queue->playSongs(std::move(songs), std::move(options));
    }
}

} // namespace

AlbumTrackListModel::AlbumTrackListModel(const AppLocalizations& texts, QObject* parent)
    : KeyedListModel(parent)
    , texts_(texts)
{
}

int AlbumTrackListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant AlbumTrackListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const Row& row = rows_.at(index.row());
    const bool disc = row.item.kind == AlbumRenderItem::Kind::disc;
    // These roles have an answer for both kinds of row; the song's own roles follow in the second
    // switch.
    switch (role) {
    case KindRole:
        return int(row.item.kind);
    case DiscRole:
        return row.item.disc;
    case FirstHeaderRole:
        return row.item.firstHeader;
    case DiscLabelRole:
        return disc ? texts_.discLabel(row.item.disc) : QString();
    case VisibleIndexRole:
        return row.item.songIndex;
    default:
        break;
    }
    // A header row carries a default-made song, whose fields must not pass for real ones.
    if (disc) {
        return {};
    }
    switch (role) {
    case SongIdRole:
        return row.song.id;
    case TitleRole:
        return row.song.title;
    case ArtistNameRole:
        return row.song.artistName.value_or(QString());
    case TrackRole:
        // An empty variant tells a missing number from 0; the duration does the same.
        return row.song.track ? QVariant(qint64(*row.song.track)) : QVariant();
    case DurationRole:
        return row.song.duration ? QVariant(qint64(*row.song.duration)) : QVariant();
    case LikedRole:
        return row.song.starred.has_value();
    case ExternalRole:
        return row.song.isExternal;
    default:
        return {};
    }
}

// Delegates reach the roles by these names, so renaming one here means changing its uses there as
// well.
QHash<int, QByteArray> AlbumTrackListModel::roleNames() const
{
    return {{KindRole, "kind"},           {DiscRole, "disc"},         {FirstHeaderRole, "firstHeader"},
            {SongIdRole, "songId"},       {TitleRole, "title"},       {ArtistNameRole, "artistName"},
            {TrackRole, "track"},         {DurationRole, "duration"}, {LikedRole, "liked"},
            {ExternalRole, "isExternal"}, {VisibleIndexRole, "visibleIndex"}, {DiscLabelRole, "discLabel"}};
}

void AlbumTrackListModel::setRows(QList<Row> rows)
{
    applyRows(rows_, std::move(rows), rowKey, [](const Row& a, const Row& b) { return a == b; });
}

// The initialisers build on each other: hydration_ takes the timers from inputs_, and tracks_
// takes texts_. Members are initialised in the order of their declaration, so inputs_ and texts_
// must be declared before the members that use them.
AlbumDetailViewModel::AlbumDetailViewModel(Deps deps, QString albumId, std::optional<QString> name,
                                           std::optional<QString> artistName, std::optional<QString> heroTag,
                                           bool desktop, Inputs inputs, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , texts_(lookupAppLocalizations(QStringLiteral("en")))
    , albumId_(std::move(albumId))
    , name_(std::move(name))
    , artistName_(std::move(artistName))
    , heroTag_(std::move(heroTag))
    , desktop_(desktop)
    , inputs_(std::move(inputs))
    , hydration_(inputs_.timers,
                 [this] {
                     // No answer in time: the refresh indication ends too.
                     refreshing_ = false;
                     emit changed();
                 })
    , tracks_(texts_)
{
    albumCell_ = deps_.library.album(albumId_);
    ratingCell_ = deps_.library.albumRating(albumId_);
    infoCell_ = deps_.library.albumInfo(albumId_);
    connect(albumCell_.get(), &StateCell::changed, this, &AlbumDetailViewModel::onAlbumChanged);
    connect(ratingCell_.get(), &StateCell::changed, this, &AlbumDetailViewModel::changed);
    // The rating shows on the page and in the overflow sheet, and each listens to its own signal.
    connect(ratingCell_.get(), &StateCell::changed, this, &AlbumDetailViewModel::overflowChanged);
    connect(infoCell_.get(), &StateCell::changed, this, &AlbumDetailViewModel::changed);
    // The signal tells only of later changes, so what the cell already holds is taken in by hand.
    onAlbumChanged();
    // Comes last, so that the cells are connected and the first rows stand before an outcome can
    // arrive.
    launchDetached(startupHydration(), QStringLiteral("Album hydration"));
}

AlbumDetailViewModel::~AlbumDetailViewModel()
{
    // The watchdog's callback writes to this object, so it must not fire once the page is being
    // torn down.
    hydration_.cancelWatchdog();
    closeOverflow();
    // A sheet's like waiting on the write ends with the page.
    if (!likeWrite_.isCompleted()) {
        likeWrite_.complete();
    }
}

// Requests the album once as the page opens. The result is not needed here, since viewState reads
// the outcome from the hydration phase.
QCoro::Task<void> AlbumDetailViewModel::startupHydration()
{
    QCoro::Task<std::optional<LibrarySyncState>> request = inputs_.hydrate(albumId_);
    co_await trackHydration(std::move(request));
}

// Shared by the first load and the refresh. The result is true for a failure, which is how
// refreshAlbum reads it.
QCoro::Task<bool> AlbumDetailViewModel::trackHydration(QCoro::Task<std::optional<LibrarySyncState>> request)
{
    // The state the sync returns is ignored; what counts is what has reached the database.
    DetailHydration::OutcomeReader read = [this](std::optional<LibrarySyncState>) { return readHydratedAlbum(); };
    std::function<void(int)> settled = [this](int generation) {
        emit changed();
        emit hydrationSettled(generation);
    };
    co_return co_await hydration_.track(this, std::move(request), std::move(read), std::move(settled));
}

QCoro::Task<DetailHydrationPhase> AlbumDetailViewModel::readHydratedAlbum()
{
    const QPointer<AlbumDetailViewModel> guard(this);
    LibraryDao& dao = deps_.database.libraryDao();
    // Copied because the member goes away with the page, which may close during a wait.
    const QString albumId = albumId_;
    const std::optional<AlbumsTableData> stored = co_await dao.getAlbumById(albumId);
    // A request that ended without a stored row leaves nothing to show, so it counts as failed.
    if (!guard || !stored) {
        co_return DetailHydrationPhase::failed;
    }
    const qint64 count = co_await dao.countAlbumSongs(albumId);
    if (!guard) {
        co_return DetailHydrationPhase::failed;
    }
    // The cell reads the mirror anew when it lacks songs the sync stored.
    const auto& held = albumCell_->state().value;
    // With 10 songs held and 12 stored the cell is read again; with equal counts it is left alone.
    if (!held || !*held || (*held)->songs.size() < count) {
        albumCell_->invalidate();
    }
    // Zero songs are a valid result for a library album but a failure for a remote one, the same
    // line that albumHasContent draws.
    co_return isRemoteAlbum(stored, albumId) && count == 0 ? DetailHydrationPhase::failed
                                                           : DetailHydrationPhase::settled;
}

void AlbumDetailViewModel::onAlbumChanged()
{
    const AsyncValue<std::optional<AlbumWithSongs>>& state = albumCell_->state();
    // A reload that still has a value does not count as loading, so the page stays up instead of
    // falling back to its placeholder.
    albumLoading_ = state.loading && !state.value;
    albumFailed_ = state.hasError();
    // A value replaces the album, even with none if the row is gone. Loading without a value keeps
    // the old album for the time being; neither of the two drops it.
    if (state.value) {
        album_ = *state.value;
    } else if (!state.loading) {
        album_.reset();
    }
    rebuild();
}

// The one place that derives the list and the empty state. The setters and cell handlers store
// their value first and then call this, so all results stem from the same inputs.
void AlbumDetailViewModel::rebuild()
{
    // The optimistic like has done its work once the row agrees. After a tap on an unliked album
    // it is true and stays while the row is unstarred; dropped earlier, the heart would flicker
    // back.
    if (album_ && likedOverride_ && *likedOverride_ == album_->album.starred.has_value()) {
        likedOverride_.reset();
    }
    // Brought into search form once, for the filter and the empty state alike.
    const QString query = normalizeSearchText(activeQuery());
    if (album_ && hasContent()) {
        AlbumSongFilter filter{query, showLikedOnly_, downloadedOnly_, {}};
        if (downloadedOnly_) {
            const auto& ids = deps_.downloads.downloadedSongIds().state();
            // Until the ids are known the set is empty, so the list is too.
            filter.downloadedSongIds = ids.value.value_or(QSet<QString>());
        }
        visibleSongs_ = visibleAlbumSongs(album_->songs, filter);
    } else {
        visibleSongs_.clear();
    }
    const QList<AlbumRenderItem> items =
        album_ ? buildAlbumRenderItems(visibleSongs_, album_->songs) : QList<AlbumRenderItem>();
    QList<AlbumTrackListModel::Row> rows;
    rows.reserve(items.size());
    for (const AlbumRenderItem& item : items) {
        // Headers have the index -1 and get a blank song; other items point into the list filtered
        // just above.
        rows.append({item, item.songIndex >= 0 ? visibleSongs_.at(item.songIndex) : SongsTableData{}});
    }
    tracks_.setRows(std::move(rows));
    empty_ = albumEmptyState(!items.isEmpty(), query, showLikedOnly_, downloadedOnly_);
    // The sheet follows one download cell per song, so a changed song count means following them
    // anew.
    if (overflowOpen_ && album_ && album_->songs.size() != qsizetype(overflowDownloads_.size())) {
        followOverflowDownloads();
    }
    // Signalled after everything is in place, so a listener never reads new rows with an old empty
    // state.
    emit changed();
    if (overflowOpen_) {
        emit overflowChanged();
    }
}

// Each notice goes out both through the callback given at construction and as a signal.
void AlbumDetailViewModel::showNotice(const QString& message, DetailNoticeLevel level)
{
    inputs_.notice(message, level);
    emit notice(message, level);
}

std::optional<AlbumsTableData> AlbumDetailViewModel::row() const
{
    return album_ ? std::optional<AlbumsTableData>(album_->album) : std::nullopt;
}

AlbumViewState AlbumDetailViewModel::viewState() const
{
    // A failed read of the album comes before all else, even when an older album is still held.
    if (albumFailed_) {
        return AlbumViewState::failed;
    }
    const bool failedPhase = hydration_.phase() == DetailHydrationPhase::failed;
    if (albumLoading_) {
        // No row has arrived yet, so only the id can tell. A library album waits for the database
        // and shimmers; a remote one waits for its fetch, which can fail.
        if (!isRemoteAlbum(std::nullopt, albumId_)) {
            return AlbumViewState::shimmer;
        }
        return failedPhase ? AlbumViewState::failed : AlbumViewState::loading;
    }
    // The read is done but there is nothing to show. A remote album with a row and no songs shows
    // as loading while its request runs, and as failed once readHydratedAlbum has counted zero
    // songs.
    if (!hasContent()) {
        return failedPhase ? AlbumViewState::failed : AlbumViewState::loading;
    }
    return AlbumViewState::data;
}

bool AlbumDetailViewModel::hasContent() const
{
    return albumHasContent(album_, albumId_);
}

bool AlbumDetailViewModel::isRemote() const
{
    return isRemoteAlbum(row(), albumId_);
}

QString AlbumDetailViewModel::entityName() const
{
    // The stored name wins over the one the page was opened with. Empty means that no name is
    // known, and the search then has nothing to offer.
    if (album_) {
        return album_->album.name;
    }
    return name_ && !name_->trimmed().isEmpty() ? *name_ : QString();
}

QString AlbumDetailViewModel::barTitle() const
{
    const QString name = entityName();
    return name.isEmpty() ? QStringLiteral("Album") : name;
}

QString AlbumDetailViewModel::loadingMessage() const
{
    return isRemote() ? QStringLiteral("Loading Remote Album…") : QStringLiteral("Loading Album…");
}

QString AlbumDetailViewModel::searchActionLabel() const
{
    const QString name = entityName();
    return name.isEmpty() ? QString() : QStringLiteral("Search for ") + name;
}

QString AlbumDetailViewModel::albumName() const
{
    return album_ ? album_->album.name : entityName();
}

QString AlbumDetailViewModel::coverArt() const
{
    return album_ ? album_->album.coverArt.value_or(QString()) : QString();
}

qint64 AlbumDetailViewModel::coverArtRevision() const
{
    return album_ ? album_->album.coverArtRevision.value_or(0) : 0;
}

QString AlbumDetailViewModel::heroTag() const
{
    return albumHeroTag(heroTag_, albumId_, desktop_);
}

QList<AlbumArtistLink> AlbumDetailViewModel::artistLinks() const
{
    QList<AlbumArtistLink> links;
    if (!album_) {
        return links;
    }
    for (const ArtistRef& ref : albumArtistLinks(album_->album)) {
        links.append({.id = ref.id, .name = ref.name});
    }
    return links;
}

QString AlbumDetailViewModel::metadataLine() const
{
    return album_ ? albumMetadataLine(album_->album.year, album_->songs, texts_) : QString();
}

QStringList AlbumDetailViewModel::genres() const
{
    return album_ ? albumGenreNames(album_->songs) : QStringList();
}

AlbumAbout AlbumDetailViewModel::about() const
{
    const auto& state = infoCell_->state();
    // Info that is loading or failed gives an empty result, whose visible() is false, so the
    // section is absent meanwhile.
    if (state.loading || state.hasError() || !state.value) {
        return {};
    }
    return albumAboutOf(*state.value);
}

bool AlbumDetailViewModel::liked() const
{
    // Set by a tap and not yet confirmed by the row, so it goes before the stored value.
    if (likedOverride_) {
        return *likedOverride_;
    }
    return album_ && album_->album.starred.has_value();
}

int AlbumDetailViewModel::rating() const
{
    const auto& state = ratingCell_->state();
    // Two levels of "none" meet here: a cell that has answered with no rating means 0, while a
    // cell without an answer falls back to the album row.
    if (state.value) {
        return int(state.value->value_or(0));
    }
    return album_ ? int(album_->album.userRating.value_or(0)) : 0;
}

QString AlbumDetailViewModel::ratingLabel() const
{
    const int value = rating();
    return value > 0 ? QString::number(value) + QStringLiteral("/5") : QStringLiteral("Rate");
}

bool AlbumDetailViewModel::offersLibraryActions() const
{
    // Asked before likes and downloads and when the sheet is filled or used, so an album that its
    // row or its id marks as remote gets none of them.
    return !(album_ && album_->album.isExternal) && !isRemote();
}

void AlbumDetailViewModel::setShowLikedOnly(bool on)
{
    if (showLikedOnly_ != on) {
        showLikedOnly_ = on;
        rebuild();
    }
}

void AlbumDetailViewModel::setDownloadedOnly(bool on)
{
    // An unchanged value must not reach the connection code below, which keeps the flag and the
    // connection in step.
    if (downloadedOnly_ == on) {
        return;
    }
    downloadedOnly_ = on;
    if (on) {
        // Followed only while the filter is on.
        connect(&deps_.downloads.downloadedSongIds(), &StateCell::changed, this, &AlbumDetailViewModel::rebuild,
                Qt::UniqueConnection);
    } else {
        disconnect(&deps_.downloads.downloadedSongIds(), &StateCell::changed, this,
                   &AlbumDetailViewModel::rebuild);
    }
    // The ids may have been known for long and then send no signal, so they are read right away.
    rebuild();
}

void AlbumDetailViewModel::setTypeFilterText(const QString& text)
{
    if (typeFilterText_ != text) {
        typeFilterText_ = text;
        rebuild();
    }
}

void AlbumDetailViewModel::setSearchQuery(const QString& text)
{
    // Trimmed before the comparison, so a blank typed at the end causes no rebuild. The type
    // filter is kept as typed, since activeAlbumQuery trims it.
    const QString trimmed = text.trimmed();
    if (searchQuery_ != trimmed) {
        searchQuery_ = trimmed;
        rebuild();
    }
}

void AlbumDetailViewModel::clearFilter()
{
    // Both texts go before the single rebuild; clearing one alone could bring the other into
    // effect. The liked and downloaded filters stay as they are.
    searchQuery_.clear();
    typeFilterText_.clear();
    rebuild();
    emit filterCleared();
}

void AlbumDetailViewModel::playTrack(int visibleIndex)
{
    // The index is the one of VisibleIndexRole, a position among the songs and not the rows.
    // Headers report -1 and end here.
    if (visibleIndex < 0 || visibleIndex >= visibleSongs_.size()) {
        return;
    }
    const AlbumSongPlayback playback = albumSongPlayback(visibleSongs_, visibleSongs_.at(visibleIndex));
    playLocalSongInCollection(deps_.playback, playback.songs, playback.startIndex, true);
}

void AlbumDetailViewModel::playSongById(const QString& songId)
{
    if (!album_) {
        return;
    }
    // Searched in the whole album, so a song hidden by the filter is found too. It then plays
    // alone, because albumSongPlayback does not find it among the visible ones.
    const auto found = std::find_if(album_->songs.cbegin(), album_->songs.cend(),
                                    [&](const SongsTableData& song) { return song.id == songId; });
    if (found == album_->songs.cend()) {
        return;
    }
    const AlbumSongPlayback playback = albumSongPlayback(visibleSongs_, *found);
    playLocalSongInCollection(deps_.playback, playback.songs, playback.startIndex, true);
}

void AlbumDetailViewModel::playAll(bool shuffle)
{
    if (visibleSongs_.isEmpty()) {
        return;
    }
    QList<SongsTableData> songs = visibleSongs_;
    QueuePlayOptions options;
    if (shuffle) {
        // The ids are noted before the shuffle, as the listed order cannot be told from the
        // shuffled songs. Only the copy is shuffled, so the page's own list keeps its order.
        QStringList order;
        for (const SongsTableData& song : visibleSongs_) {
            order.append(song.id);
        }
        options.originalOrder = order;
        std::shuffle(songs.begin(), songs.end(), random_);
    }
    QueueController& queue = deps_.queue.controller();
    // The action may run after the page has closed, so it holds copies and a guarded pointer
    // instead of this. It hands them by value to playSongsTask rather than being a coroutine
    // itself, whose captures would die with the lambda.
    QueueController::Action action = [guard = QPointer<QueueController>(&queue), songs, options] {
        return playSongsTask(guard, songs, options);
    };
    queue.runAction(std::move(action), QStringLiteral("replace"));
}

void AlbumDetailViewModel::toggleLike()
{
    // A second tap during a write is ignored, unlike one from the sheet, which waits for its turn.
    if (likeBusy_) {
        return;
    }
    launchDetached(toggleAlbumLike(liked()), QStringLiteral("Album like"));
}

// Writes the opposite of the given value, so the caller decides what the user saw as the current
// state.
QCoro::Task<void> AlbumDetailViewModel::toggleAlbumLike(bool current)
{
    if (!offersLibraryActions()) {
        // The server knows no outside-catalogue album: nothing is queued.
        showNotice(QStringLiteral("Not available for remote albums."), DetailNoticeLevel::error);
        co_return;
    }
    const QPointer<AlbumDetailViewModel> guard(this);
    // Held both here and in the member, so it can still be completed when the page, and the member
    // with it, is gone.
    const Completer<> written;
    likeWrite_ = written;
    // Set before the write starts, so the heart flips with the tap.
    likedOverride_ = !current;
    likeBusy_ = true;
    emit changed();
    try {
        StarSyncDao& dao = deps_.database.starSyncDao();
        co_await dao.setStarred(albumId_, AnnotatedItemType::album, !current);
    } catch (...) {
        if (guard) {
            // Falls back to the stored value. After a successful write the override stays until
            // rebuild sees the row agree.
            likedOverride_.reset();
            showNotice(QLatin1String(kLikeFailed), DetailNoticeLevel::error);
        }
    }
    if (guard) {
        // The busy flag falls before the completion below: a like from the sheet wakes on that and
        // checks the flag again.
        likeBusy_ = false;
        rebuild();
    }
    written.complete();
}

QCoro::Task<void> AlbumDetailViewModel::toggleLikeFromSheet()
{
    const QPointer<AlbumDetailViewModel> guard(this);
    // Flipping what the row showed while a write runs would undo it.
    while (likeBusy_) {
        // A copy, since the member is replaced by the next like.
        const Completer<> running = likeWrite_;
        co_await running.wait();
        if (!guard) {
            co_return;
        }
    }
    if (!offersLibraryActions()) {
        // Only shows the notice: toggleAlbumLike turns remote albums away before it looks at the
        // value.
        co_await toggleAlbumLike(false);
        co_return;
    }
    LibraryDao& dao = deps_.database.libraryDao();
    // The value to flip is read from the database, as the page's row can lag behind a write that
    // has just ended.
    const std::optional<AlbumsTableData> stored = co_await dao.getAlbumById(albumId_);
    if (!guard || !stored) {
        co_return;
    }
    if (likeBusy_) {
        // Another like started meanwhile: this tap goes after it.
        co_await toggleLikeFromSheet();
        co_return;
    }
    co_await toggleAlbumLike(stored->starred.has_value());
}

void AlbumDetailViewModel::openOverflow()
{
    // Set first, because followOverflowDownloads returns early while the sheet is closed.
    overflowOpen_ = true;
    // Stands in for the rating as long as the cell has no value; see overflowRating.
    overflowRatingAtOpen_ = rating();
    followOverflowDownloads();
    emit overflowChanged();
}

// Can be called with the sheet already closed, as the destructor may do: it then finds empty
// lists.
void AlbumDetailViewModel::closeOverflow()
{
    overflowOpen_ = false;
    for (const QMetaObject::Connection& connection : overflowConnections_) {
        disconnect(connection);
    }
    overflowConnections_.clear();
    overflowDownloads_.clear();
}

void AlbumDetailViewModel::followOverflowDownloads()
{
    // The old connections go first, so a repeated call leaves one connection per song and not
    // several.
    for (const QMetaObject::Connection& connection : overflowConnections_) {
        disconnect(connection);
    }
    overflowConnections_.clear();
    overflowDownloads_.clear();
    if (!overflowOpen_ || !album_) {
        return;
    }
    for (const SongsTableData& song : album_->songs) {
        std::shared_ptr<ValueCell<SongDownloadState>> cell = deps_.downloads.songDownloadState(song.id);
        overflowConnections_.push_back(
            connect(cell.get(), &StateCell::changed, this, &AlbumDetailViewModel::overflowChanged));
        // Held for as long as the sheet is open, both to keep the cell alive and to let
        // overflowEntries read its status.
        overflowDownloads_.push_back(std::move(cell));
    }
}

int AlbumDetailViewModel::overflowRating() const
{
    const auto& state = ratingCell_->state();
    if (state.value) {
        return int(state.value->value_or(0));
    }
    return overflowRatingAtOpen_;
}

// Builds the sheet from top to bottom in display order. Every call starts afresh, so the entries
// follow the album and the downloads as overflowChanged announces them.
QList<AlbumSheetItem> AlbumDetailViewModel::overflowEntries() const
{
    auto entry = [](AlbumSheetEntry which, const char* label, const char* icon) {
        return AlbumSheetItem{
            .entry = which,
            .key = QString::fromLatin1(QMetaEnum::fromType<AlbumSheetEntry>().valueToKey(static_cast<int>(which))),
            .label = QString::fromUtf8(label),
            .icon = QString::fromLatin1(icon)};
    };
    QList<AlbumSheetItem> entries;
    entries.append(entry(AlbumSheetEntry::showAlbumArt, "Show Album Art", "image_outlined"));
    if (album_ && !album_->album.artistId.value_or(QString()).isEmpty()) {
        entries.append(entry(AlbumSheetEntry::openArtist, "Open Artist", "person_outline"));
    }
    // A remote album ends here with at most two entries.
    if (!offersLibraryActions()) {
        return entries;
    }
    // The row as stored, not the header's optimistic value.
    const bool liked = album_ && album_->album.starred.has_value();
    entries.append(liked ? entry(AlbumSheetEntry::like, "Liked", "favorite") : entry(AlbumSheetEntry::like, "Like", "favorite_border"));
    AlbumSheetItem rating = entry(AlbumSheetEntry::rating, "Rating", "star_outline");
    rating.subtitle = QStringLiteral("Tap a star to set or clear");
    entries.append(rating);
    entries.append(entry(AlbumSheetEntry::addToPlaylist, "Add to Playlist", "playlist_add"));
    // all_of is true for an empty list, so without the first test an album with no songs would
    // offer to delete its download. One song not yet downloaded is enough to offer the download
    // instead.
    const bool allDownloaded =
        !overflowDownloads_.empty()
        && std::all_of(overflowDownloads_.begin(), overflowDownloads_.end(), [](const auto& cell) {
               return cell->value().status == SongDownloadStatus::downloaded;
           });
    if (allDownloaded) {
        AlbumSheetItem remove = entry(AlbumSheetEntry::deleteDownload, "Delete Download", "delete_outline");
        remove.dividerBefore = true;
        remove.destructive = true;
        entries.append(remove);
    } else {
        entries.append(entry(AlbumSheetEntry::download, "Download Album", "download_outlined"));
    }
    return entries;
}

bool AlbumDetailViewModel::overflowClosesSheet(AlbumSheetEntry entry) const
{
    // These two change in place, so the sheet stays open to show the new value.
    return entry != AlbumSheetEntry::like && entry != AlbumSheetEntry::rating;
}

void AlbumDetailViewModel::chooseOverflow(AlbumSheetEntry entry)
{
    // The artwork and the artist come before the check for library actions, because remote albums
    // offer them too. The rating entry has no branch, as its stars come in through tapStar.
    if (entry == AlbumSheetEntry::showAlbumArt) {
        showCoverArt(200);
    } else if (entry == AlbumSheetEntry::openArtist) {
        if (album_ && !album_->album.artistId.value_or(QString()).isEmpty()) {
            emit openArtistRequested(*album_->album.artistId, album_->album.artistName.value_or(QString()));
        }
    } else if (!offersLibraryActions()) {
        return;
    } else if (entry == AlbumSheetEntry::like) {
        launchDetached(toggleLikeFromSheet(), QStringLiteral("Album like from its sheet"));
    } else if (entry == AlbumSheetEntry::addToPlaylist) {
        if (album_ && !album_->songs.isEmpty()) {
            QStringList ids;
            // The whole album goes to the playlist, whatever the page's filter hides.
            for (const SongsTableData& song : album_->songs) {
                ids.append(song.id);
            }
            inputs_.addToPlaylist(ids);
        }
    } else if (entry == AlbumSheetEntry::download) {
        downloadAlbum();
    } else if (entry == AlbumSheetEntry::deleteDownload) {
        removeAlbumDownload();
    }
}

void AlbumDetailViewModel::showCoverArt(int previewSize)
{
    const QString cover = coverArt().trimmed();
    if (!cover.isEmpty()) {
        emit coverArtViewerRequested(cover, heroTag(), isRemote(), previewSize);
    }
}

void AlbumDetailViewModel::tapStar(int star)
{
    // While a write runs, rating() may still be the old value, and the comparison below would
    // judge the tap by it.
    if (ratingBusy_) {
        return;
    }
    // A tap on the star already set clears the rating: with 4 shown, star 4 writes 0 and star 2
    // writes 2.
    rate(star == rating() ? 0 : star);
}

void AlbumDetailViewModel::rate(int stars)
{
    launchDetached(rateAlbum(stars), QStringLiteral("Album rating"));
}

// Nothing optimistic here, unlike the like: the stars change when the rating cell does, and a
// failed write needs no undoing.
QCoro::Task<void> AlbumDetailViewModel::rateAlbum(int stars)
{
    const QPointer<AlbumDetailViewModel> guard(this);
    ratingBusy_ = true;
    emit changed();
    try {
        StarSyncDao& dao = deps_.database.starSyncDao();
        // Kept within 0 to 5, so 7 is written as 5 and -1 as 0, which stands for no rating.
        co_await dao.setRating(albumId_, AnnotatedItemType::album, std::clamp(stars, 0, 5));
    } catch (...) {
        if (guard) {
            showNotice(QLatin1String(kRatingFailed), DetailNoticeLevel::error);
        }
    }
    if (guard) {
        ratingBusy_ = false;
        emit changed();
    }
}

void AlbumDetailViewModel::downloadAlbum()
{
    if (!offersLibraryActions()) {
        return;
    }
    launchDetached(downloadAlbumTask(), QStringLiteral("Album download"));
}

QCoro::Task<void> AlbumDetailViewModel::downloadAlbumTask()
{
    // No member is used after the wait, so this coroutine needs no guard.
    QCoro::Task<void> download = inputs_.downloadAlbum(albumId_);
    co_await std::move(download);
}

void AlbumDetailViewModel::removeAlbumDownload()
{
    launchDetached(removeDownloadTask(), QStringLiteral("Album download removal"));
}

QCoro::Task<void> AlbumDetailViewModel::removeDownloadTask()
{
    if (!album_) {
        co_return;
    }
    const QPointer<AlbumDetailViewModel> guard(this);
    // The songs are noted before the question is asked, so a sync in the meantime does not widen
    // what the user confirms.
    QStringList ids;
    for (const SongsTableData& song : album_->songs) {
        ids.append(song.id);
    }
    const bool confirmed = co_await inputs_.confirmRemoveDownload();
    if (!confirmed || !guard) {
        co_return;
    }
    co_await deps_.downloads.worker().deleteSongDownloads(ids);
}

void AlbumDetailViewModel::refresh()
{
    launchDetached(refreshAlbum(), QStringLiteral("Album refresh"));
}

QCoro::Task<void> AlbumDetailViewModel::refreshAlbum()
{
    // A refresh while one is indicated is ignored. The hydration watchdog also ends the
    // indication, so a new one can start while an old request is still out.
    if (refreshing_) {
        co_return;
    }
    const QPointer<AlbumDetailViewModel> guard(this);
    if (albumCell_->state().hasError()) {
        // A failed read of the mirror is read again with the refresh.
        albumCell_->invalidate();
    }
    refreshing_ = true;
    hydration_.setRunning();
    emit changed();
    // The number the request tracked below will carry. It is noted before the wait to tell
    // afterwards whether a newer request has taken over.
    const int mine = hydration_.generation() + 1;
    LibrarySyncTarget target{LibrarySyncTargetKind::album, albumId_};
    QCoro::Task<LibrarySyncState> sync = inputs_.syncTarget(target);
    bool failed = true;
    try {
        failed = co_await trackHydration(asHydrationRequest(std::move(sync)));
    } catch (...) {
        failed = true;
    }
    // A request that has been replaced must not end the newer one's indication or report its own
    // outcome.
    if (!guard || !hydration_.isCurrent(mine)) {
        co_return;
    }
    if (!failed) {
        inputs_.confirmHaptic();
    }
    // The notes and links are loaded again whether or not the sync worked.
    infoCell_->start();
    // A notice is for a page that still shows its album; without content viewState reports the
    // failure itself.
    if (failed && hasContent()) {
        showNotice(QLatin1String(kRefreshFailed), DetailNoticeLevel::error);
    }
    refreshing_ = false;
    emit changed();
}

void AlbumDetailViewModel::searchForAlbum()
{
    const QString name = entityName();
    if (name.isEmpty()) {
        return;
    }
    QString artist = album_ ? album_->album.artistName.value_or(QString()) : QString();
    // The artist the page was opened with serves when the row has none. With neither, the search
    // runs on the album name alone.
    if (artist.trimmed().isEmpty()) {
        artist = artistName_ && !artistName_->trimmed().isEmpty() ? *artistName_ : QString();
    }
    inputs_.openAlbumSearch(artist.isEmpty() ? name : name + QLatin1Char(' ') + artist);
}

// The result depends on the three sizes alone and nothing is stored, so the caller has to ask
// again when one of them changes.
AlbumDesktopHeaderMetrics AlbumDetailViewModel::headerMetrics(double windowWidth, double windowHeight,
                                                              double headerWidth) const
{
    return albumDesktopHeaderMetrics(windowWidth, windowHeight, headerWidth);
}

} // namespace tarlo
