/*
 * Drives the weekly playlist page and the desktop song list beside the showcase, which use the
 * same row model class. On the page, a change of the discover stream or the rematch controller
 * runs rebuild, which recomputes state, actions and rows, plans follow-up downloads and then emits
 * changed. User actions go the other way, to playback, the search hook, the home cells or a
 * detached coroutine. downloadChoice_, queued_ and downloadRun_ belong together: they tie later
 * downloads to one quality choice and one playlist. The song list has no stream of its own and
 * shows what setSlide gives it.
 */
#include "features/home/presentation/listenbrainz_weekly_detail_view_model.h"

#include "common/app_localizations.h"
#include "common/detached_task.h"
#include "features/downloads/data/download_transfer_worker.h"
#include "features/downloads/domain/download_quality_prompt.h"
#include "features/home/presentation/listenbrainz_playlist_artwork.h"
#include "features/home/presentation/virtual_playlist_playback.h"
#include "features/library/presentation/song_row_values.h"
#include "features/player/presentation/collection_playback.h"
#include "providers/download_cells.h"
#include "providers/home_cells.h"

#include <QTimer>

namespace tarlo {

namespace {

constexpr char kMatchFailed[] = "Could not match this playlist. Try again.";

// Parameters are taken by value and the list is a local, so they live in the coroutine frame until
// the worker's task has ended. The worker is a bare pointer and has to outlive the task.
QCoro::Task<int> enqueueWithWorker(DownloadTransferWorker* worker, QString songId, std::optional<QString> format,
                                   std::optional<QString> quality, std::optional<QString> albumId)
{
    QStringList one;
    one.append(songId);
    co_return co_await worker->enqueueSongs(one, format, quality, albumId);
}

// A free function, so the run can finish after the page is gone: the songs, the choice and the
// shared set travel in the parameters. The model is needed only for the closing signal, hence the
// check after the await.
QCoro::Task<void> queueFollowUp(QPointer<ListenBrainzWeeklyDetailViewModel> model, QList<SongsTableData> songs,
                                DownloadQualityChoice choice, EnqueueSongDownload enqueue,
                                std::shared_ptr<QSet<QString>> queued)
{
    const int count = co_await queueVirtualAlbumDownloads(std::move(songs), choice, std::move(enqueue), queued);
    if (model) {
        emit model->followUpQueued(count);
    }
}

} // namespace

EnqueueSongDownload enqueueSongDownloadOn(DownloadTransferWorker& worker)
{
    DownloadTransferWorker* target = &worker;
    // The lambda is not a coroutine itself; it copies its pointer into enqueueWithWorker, so a
    // running task does not depend on the closure still existing. The worker must outlive the
    // returned function.
    return [target](QString songId, std::optional<QString> format, std::optional<QString> quality,
                    std::optional<QString> albumId) {
        return enqueueWithWorker(target, std::move(songId), std::move(format), std::move(quality), std::move(albumId));
    };
}

void playWeeklyRecommendationAt(const CollectionPlaybackDeps& playback,
                                const QList<ListenBrainzResolvedRecommendation>& recommendations, int index)
{
    const auto songs = weeklyPlaybackAt(recommendations, index);
    if (songs) {
        playRemoteSongInCollection(playback, songs->first, songs->second);
    }
}

int ListenBrainzRecommendationRowsModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ListenBrainzRecommendationRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const WeeklyRecommendationRow& row = rows_.at(index.row());
    switch (role) {
    case KeyRole:
        return row.key;
    case NumberRole:
        return row.number;
    case LibraryRowRole:
        return row.libraryRow;
    case PendingRole:
        return row.pending;
    case UnresolvedRole:
        return row.unresolved;
    case HasSongRole:
        return row.song.has_value();
    case SongIdRole:
        return row.song ? row.song->id : QString();
    case AlbumIdRole:
        // The album id comes from the library row alone, so a matched song without a library row
        // has a song id but an empty album id.
        return row.localSong ? row.localSong->albumId.value_or(QString()) : QString();
    case SongRole:
        return QVariant::fromValue(row.localSong ? songRow(*row.localSong) : SongRow());
    case TitleRole:
        return row.title;
    case ArtistRole:
        return row.artist;
    case AlbumRole:
        return row.album;
    case DurationRole:
        return row.duration;
    case CoverArtRole:
        return row.coverArt;
    case IsRemoteRole:
        return row.isRemote;
    case StatusRole:
        return QVariant::fromValue(row.status);
    default:
        return {};
    }
}

// These names are what views bind to, so a new role needs an entry here as well as a case in data.
QHash<int, QByteArray> ListenBrainzRecommendationRowsModel::roleNames() const
{
    return {{KeyRole, "rowKey"},       {NumberRole, "number"},     {LibraryRowRole, "libraryRow"},
            {PendingRole, "pending"},  {UnresolvedRole, "unresolved"}, {HasSongRole, "hasSong"},
            {SongIdRole, "songId"},    {AlbumIdRole, "albumId"},   {SongRole, "song"},
            {TitleRole, "title"},      {ArtistRole, "artist"},     {AlbumRole, "album"},
            {DurationRole, "duration"}, {CoverArtRole, "coverArt"}, {IsRemoteRole, "isRemote"},
            {StatusRole, "status"}};
}

void ListenBrainzRecommendationRowsModel::setRows(QList<WeeklyRecommendationRow> rows)
{
    // Keys are positions, so a recommendation that gains a match keeps its key; the second
    // function is what tells that its contents changed.
    applyRows(
        rows_, std::move(rows), [](const WeeklyRecommendationRow& row) { return row.key; },
        [](const WeeklyRecommendationRow& a, const WeeklyRecommendationRow& b) { return a == b; });
}

ListenBrainzWeeklyDetailViewModel::ListenBrainzWeeklyDetailViewModel(Deps deps, QString sourcePatch, Inputs inputs,
                                                                     QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , sourcePatch_(std::move(sourcePatch))
    , inputs_(std::move(inputs))
{
    HomeCells& home = deps_.home;
    connect(&home.listenBrainzDiscoverStream(), &StateCell::changed, this,
            &ListenBrainzWeeklyDetailViewModel::rebuild);
    connect(&home.listenBrainzPlaylistRematch(), &ListenBrainzPlaylistRematchController::changed, this,
            &ListenBrainzWeeklyDetailViewModel::rebuild);
    // Fills state, actions and rows before the constructor returns, so the first read of a
    // property does not have to wait for a signal.
    rebuild();
}

ListenBrainzWeeklyDetailViewModel::~ListenBrainzWeeklyDetailViewModel() = default;

QDateTime ListenBrainzWeeklyDetailViewModel::now() const
{
    return inputs_.options.now();
}

// Recomputes everything from the cells instead of patching it, so either signal may arrive first
// or repeatedly. Once the cells are disposed it returns early and the last state stays readable.
void ListenBrainzWeeklyDetailViewModel::rebuild()
{
    if (deps_.disposed()) {
        return;
    }
    HomeCells& home = deps_.home;
    // Read before state_ is replaced, as the comparison below needs the old identifier. The first
    // playlist found has no previous one and does not count as a new week.
    const std::optional<QString> previousId =
        state_.playlist ? std::optional(state_.playlist->playlist.identifier) : std::nullopt;
    state_ = weeklyScreenState(home.listenBrainzDiscoverStream().state(), sourcePatch_, state_.playlist);
    if (state_.playlist && previousId && *previousId != state_.playlist->playlist.identifier) {
        // A new week: the last download choice belongs to the old list.
        downloadChoice_.reset();
        // A new set rather than a cleared one: a download still running holds the old set through
        // its shared pointer and must not mark ids for the new playlist.
        queued_ = std::make_shared<QSet<QString>>();
        ++downloadRun_;
    }
    const ListenBrainzPlaylistRematchController& rematch = home.listenBrainzPlaylistRematch();
    actions_ = state_.playlist ? weeklyActionStates(*state_.playlist, rematch.matching(), rematch.progress())
                               : WeeklyActionStates{};
    rows_.setRows(state_.playlist ? weeklyRecommendationRows(*state_.playlist) : QList<WeeklyRecommendationRow>());
    // Runs after state_ is updated, since it compares the new matches with queued_, and after the
    // reset above, so a new week queues nothing until the user chooses again.
    queueNewMatches();
    emit changed();
}

// Extends an earlier "Download Album" to songs matched since. If it queued songs A and B and a
// rematch also confirms C, only C is planned here, under the same quality.
void ListenBrainzWeeklyDetailViewModel::queueNewMatches()
{
    if (!downloadChoice_ || !state_.playlist) {
        return;
    }
    QList<SongsTableData> pending;
    for (const SongsTableData& song : weeklyMatchedLibrarySongs(*state_.playlist)) {
        if (!queued_->contains(song.id)) {
            pending.append(song);
        }
    }
    if (pending.isEmpty()) {
        return;
    }
    // After this turn, and only for the choice it was planned under.
    const quint64 run = downloadRun_;
    QPointer<ListenBrainzWeeklyDetailViewModel> self(this);
    // With this as context object, the timer does not fire once the model is destroyed.
    QTimer::singleShot(0, this, [self, run, pending] {
        if (!self || self->downloadRun_ != run || !self->downloadChoice_) {
            return;
        }
        launchDetached(queueFollowUp(self, pending, *self->downloadChoice_, self->inputs_.enqueue.function(),
                                     self->queued_),
                       QStringLiteral("Queueing newly matched weekly songs"));
    });
}

QString ListenBrainzWeeklyDetailViewModel::barTitle() const
{
    return state_.playlist ? QString() : screenTitle();
}

QString ListenBrainzWeeklyDetailViewModel::title() const
{
    return state_.playlist ? weeklyPlaylistDisplayTitle(*state_.playlist) : screenTitle();
}

QString ListenBrainzWeeklyDetailViewModel::details() const
{
    if (!state_.playlist) {
        return {};
    }
    // The wording is taken from the English texts, while the date follows the default locale.
    return weeklyPlaylistDetails(*state_.playlist, appLocalizationsEn(), now(), QLocale());
}

QString ListenBrainzWeeklyDetailViewModel::imageUrl() const
{
    if (!state_.playlist) {
        return {};
    }
    // An image address that is refused gives an empty text here, just like a missing playlist.
    const std::optional<QUrl> url = listenBrainzPlaylistImageUrl(state_.playlist->playlist.image);
    return url ? url->toString() : QString();
}

QStringList ListenBrainzWeeklyDetailViewModel::mosaicCovers() const
{
    return state_.playlist ? weeklyMosaicCovers(*state_.playlist) : QStringList();
}

void ListenBrainzWeeklyDetailViewModel::play(bool shuffle)
{
    if (state_.playlist && !deps_.disposed()) {
        playVirtualPlaylistSongs(deps_.queue, state_.playlist->playableSongs(), shuffle, false);
    }
}

void ListenBrainzWeeklyDetailViewModel::tapRow(int row)
{
    if (!state_.playlist || deps_.disposed()) {
        return;
    }
    // Row numbers equal recommendation indexes because rebuild makes one row per recommendation in
    // the same order; range and match are checked in weeklyPlaybackAt.
    playWeeklyRecommendationAt(deps_.playback, state_.playlist->recommendations, row);
}

void ListenBrainzWeeklyDetailViewModel::searchRow(int row)
{
    if (!state_.playlist || row < 0 || row >= state_.playlist->recommendations.size()) {
        return;
    }
    // rows_ was filled from this same playlist, so the range check above covers this access too.
    // Rows with a song or still pending have nothing to search for.
    const WeeklyRecommendationRow& shown = rows_.rows().at(row);
    if (shown.song || shown.pending) {
        return;
    }
    inputs_.openSearch(weeklyRecommendationSearch(state_.playlist->recommendations.at(row).track));
}

void ListenBrainzWeeklyDetailViewModel::retry()
{
    if (!deps_.disposed()) {
        deps_.home.refreshListenBrainzDiscover();
    }
}

void ListenBrainzWeeklyDetailViewModel::downloadAlbum()
{
    launchDetached(downloadAlbumTask(), QStringLiteral("Downloading a weekly playlist"));
}

void ListenBrainzWeeklyDetailViewModel::rematch()
{
    launchDetached(rematchTask(), QStringLiteral("Matching a weekly playlist"));
}

// The page may be closed during either await. Members are used directly only before the first one;
// after that they are reached through self, once it has been checked.
QCoro::Task<void> ListenBrainzWeeklyDetailViewModel::downloadAlbumTask()
{
    QPointer<ListenBrainzWeeklyDetailViewModel> self(this);
    if (!state_.playlist) {
        co_return;
    }
    // The local copy keeps the callable alive in this frame while the prompt is open, even if the
    // model and its inputs_ are destroyed meanwhile.
    std::function<QCoro::Task<std::optional<DownloadQualityChoice>>()> prompt = inputs_.promptQuality.function();
    const std::optional<DownloadQualityChoice> choice = co_await prompt();
    // Cancelling leaves an earlier choice, its queued ids and its run number untouched, so
    // follow-ups for that choice go on.
    if (!choice || !self || !self->state_.playlist) {
        co_return;
    }
    self->downloadChoice_ = choice;
    self->queued_ = std::make_shared<QSet<QString>>();
    // Makes follow-ups still waiting on their timer under the previous choice drop out.
    ++self->downloadRun_;
    emit self->changed();
    // Collected after the prompt, so matches that arrived while it was open are included.
    const QList<SongsTableData> songs = weeklyMatchedLibrarySongs(*self->state_.playlist);
    const int count = co_await queueVirtualAlbumDownloads(songs, *choice, self->inputs_.enqueue.function(), self->queued_);
    if (self) {
        self->inputs_.notice(withDownloadQualitySuffix(appLocalizationsEn().tracksQueuedForDownload(count), *choice),
                             false);
    }
}

// Reports the outcome but does not touch the rows; those change through rebuild when the stream or
// the controller signals.
QCoro::Task<void> ListenBrainzWeeklyDetailViewModel::rematchTask()
{
    QPointer<ListenBrainzWeeklyDetailViewModel> self(this);
    if (!state_.playlist || deps_.disposed()) {
        co_return;
    }
    ListenBrainzPlaylistRematchController& controller = deps_.home.listenBrainzPlaylistRematch();
    std::optional<QString> message;
    bool failed = false;
    // Covers both a throw from the call itself and one from the awaited task. The notice is sent
    // outside the block, so an exception from it is not taken for a failed match.
    try {
        QCoro::Task<ListenBrainzDiscoverPlaylist> running = controller.rematch(*state_.playlist);
        const ListenBrainzDiscoverPlaylist result = co_await std::move(running);
        message = weeklyMatchedNotice(result);
    } catch (...) {
        failed = true;
    }
    if (self) {
        // message is set whenever failed is false, so the dereference holds on that branch.
        self->inputs_.notice(failed ? QString::fromLatin1(kMatchFailed) : *message, failed);
    }
}

ListenBrainzSongListModel::ListenBrainzSongListModel(Deps deps, Inputs inputs, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , inputs_(std::move(inputs))
{
}

double ListenBrainzSongListModel::savedOffset() const
{
    // Without a store the list starts at its top.
    return inputs_.scrollOffsets ? inputs_.scrollOffsets->saved(storageKey()) : 0.0;
}

void ListenBrainzSongListModel::saveOffset(double offset)
{
    // A slide without a key would be stored under the bare prefix "lb-desktop-songs-", which all
    // such slides would share, so nothing is saved for it.
    if (inputs_.scrollOffsets && !slide_.showcaseKey().isEmpty()) {
        inputs_.scrollOffsets->save(storageKey(), offset);
    }
}

// A slide without a playlist and a playlist without tracks give the same empty list; bodyState
// tells them apart through slide_.
QList<ListenBrainzResolvedRecommendation> ListenBrainzSongListModel::recommendations() const
{
    return slide_.playlist ? slide_.playlist->recommendations : QList<ListenBrainzResolvedRecommendation>();
}

void ListenBrainzSongListModel::setSlide(const HomeRandomShowcaseListenBrainz& slide)
{
    slide_ = slide;
    if (!recommendations().isEmpty()) {
        // Never set back to false, so one slide with tracks is enough to rule out the loading body
        // for the rest of this object's life.
        hasShownTracks_ = true;
    }
    QList<WeeklyRecommendationRow> rows;
    if (slide_.playlist) {
        rows = weeklyRecommendationRows(*slide_.playlist);
    }
    rows_.setRows(std::move(rows));
    emit changed();
}

ListBodyState ListenBrainzSongListModel::bodyState() const
{
    // Before tracks were shown, the slide needs a playlist and must have stopped loading to leave
    // the loading body. Afterwards only the number of recommendations decides, so a slide without
    // any reads as empty.
    if (hasShownTracks_ || (!slide_.isLoading && slide_.playlist)) {
        return recommendations().isEmpty() ? ListBodyState::empty : ListBodyState::list;
    }
    return ListBodyState::loading;
}

void ListenBrainzSongListModel::tapRow(int row)
{
    if (!deps_.disposed()) {
        playWeeklyRecommendationAt(deps_.playback, recommendations(), row);
    }
}

void ListenBrainzSongListModel::searchRow(int row)
{
    const QList<ListenBrainzResolvedRecommendation> list = recommendations();
    // The range tests must stay in front: rows_ has as many entries as list, since setSlide fills
    // both from one slide, and at() needs a valid index.
    if (row < 0 || row >= list.size() || rows_.rows().at(row).song || rows_.rows().at(row).pending) {
        return;
    }
    inputs_.openSearch(weeklyRecommendationSearch(list.at(row).track));
}

} // namespace tarlo
