/*
 * Keeps the downloaded page in step with the download cells and carries out its play, cancel and
 * navigation actions. Changes to tracks or related songs run rebuild(), which pairs them, applies
 * the query and fills the row model; queue changes run rebuildQueue(), which renews the summary.
 * Labels and storage figures are read from the cells on demand, so for these a signal is enough.
 * Playing and cancelling run as detached coroutines that may outlast the page, and the shared
 * alive_ flag stops their late error notices.
 */
#include "features/library/presentation/library_downloaded_page_model.h"

#include "common/detached_task.h"
#include "features/downloads/data/downloads_screen_actions.h"
#include "features/library/presentation/library_screen.h"
#include "features/player/presentation/collection_playback.h"
#include "features/player/data/queue_controller.h"
#include "providers/preference_cells.h"
#include "providers/queue_cells.h"
#include "providers/rolling_cache_cells.h"
#include "utils/format_bytes.h"

#include <algorithm>
#include <random>

namespace tarlo {

namespace {

const QString kPlaybackFailed = QStringLiteral("Playback action failed. Please try again.");

QCoro::Task<void> playDownloadedSongs(QueueController& queue, QStringList ids, bool shuffle, std::weak_ptr<bool> alive,
                                      std::function<void(const QString&)> notify)
{
    QueuePlayOptions options;
    if (shuffle) {
        // The unshuffled order must be saved before the shuffle, which rearranges ids in place.
        options.originalOrder = ids;
        std::shuffle(ids.begin(), ids.end(), std::mt19937(std::random_device{}()));
    }
    bool failed = false;
    try {
        co_await queue.playSongIds(std::move(ids), options);
    } catch (...) {
        failed = true;
    }
    // The page may have been destroyed during the await. Both an expired pointer and a cleared
    // flag mean there is nobody left to tell, so the failure is dropped.
    const auto flag = alive.lock();
    if (failed && flag && *flag && notify)
        notify(kPlaybackFailed);
}

} // namespace

QVariant DownloadedPairsModel::data(const QModelIndex& index, int role) const
{
    // An invalid index gets an empty value here, before it can be used to reach into rows_.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const DownloadedPair& pair = rows_.at(rowIndex(index.row()));
    switch (role) {
    case SongIdRole: return pair.song.id;
    case Qt::DisplayRole:
    case TitleRole: return pair.song.title;
    case ArtistNameRole: return pair.song.artistName.value_or(QString());
    case AlbumNameRole: return pair.song.albumName.value_or(QString());
    case DetailRole: return pair.detail();
    case PlayableRole: return pair.playable;
    case CoverArtRole: return pair.song.coverArt.value_or(QString());
    case AlbumIdRole: return pair.song.albumId.value_or(QString());
    // A missing or negative duration is reported as 0.
    case DurationRole: return int(std::max<qint64>(0, pair.song.duration.value_or(0)));
    default: return {};
    }
}

QHash<int, QByteArray> DownloadedPairsModel::roleNames() const
{
    return {{SongIdRole, "songId"},       {TitleRole, "title"},       {ArtistNameRole, "artistName"},
            {AlbumNameRole, "albumName"}, {DetailRole, "fileLine"},   {PlayableRole, "playable"},
            {CoverArtRole, "coverArt"},   {AlbumIdRole, "albumId"},   {DurationRole, "duration"}};
}

void DownloadedPairsModel::setPairs(QList<DownloadedPair> pairs)
{
    // Rows are identified by song id and compared by content. A placeholder carries its track's
    // songId, so when a song with that same id arrives, the row keeps its identity and counts as
    // changed.
    applySweptRows(rows_, std::move(pairs), [](const DownloadedPair& p) { return p.song.id; },
              [](const DownloadedPair& a, const DownloadedPair& b) {
                  return a.track == b.track && a.song == b.song && a.playable == b.playable;
              });
}

LibraryDownloadedPageModel::LibraryDownloadedPageModel(Deps deps, Hooks hooks, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), hooks_(std::move(hooks)), rows_(this)
{
    DownloadCells& downloads = deps_.downloads;
    // Held as a member because the constructor's connection, loading() and both list builders keep
    // using this cell.
    related_ = downloads.downloadRelatedSongs();
    actions_ = std::make_shared<DownloadsScreenActions>(
        deps_.database, downloads.worker(),
        [alive = std::weak_ptr<bool>(alive_), notify = hooks_.notifyError](const QString& text, DownloadsNoticeKind kind) {
            const auto flag = alive.lock();
            if (kind == DownloadsNoticeKind::error && flag && *flag)
                notify(text);
        });
    connect(&downloads.permanentCachedTracks(), &StateCell::changed, this, &LibraryDownloadedPageModel::rebuild);
    // Songs supply titles and covers to the downloading section as well, so both lists must be
    // refreshed.
    connect(related_.get(), &StateCell::changed, this, [this] {
        rebuild();
        rebuildQueue();
    });
    // Nothing derived from the stats is stored; the signal makes storageLabel() get read again.
    connect(&downloads.permanentCacheStats(), &StateCell::changed, this, &LibraryDownloadedPageModel::contentChanged);
    connect(&downloads.downloadQueue(), &StateCell::changed, this, &LibraryDownloadedPageModel::rebuildQueue);
    connect(&deps_.preferences.visibleLibrarySections(), &StateCell::changed, this,
            &LibraryDownloadedPageModel::contentChanged);
    // The connections report later changes only, so whatever the cells already hold is loaded
    // here.
    rebuild();
    rebuildQueue();
}

LibraryDownloadedPageModel::~LibraryDownloadedPageModel()
{
    *alive_ = false;
}

bool LibraryDownloadedPageModel::loading() const
{
    const auto& tracks = deps_.downloads.permanentCachedTracks().state();
    // An error ends the loading state even when no value ever came; failed() then takes over.
    if (tracks.hasError())
        return false;
    if (!tracks.hasValue())
        return true;
    // Tracks without their songs yet: still loading the first time.
    return !tracks.value->isEmpty() && !related_->state().hasValue();
}

bool LibraryDownloadedPageModel::failed() const
{
    const auto& tracks = deps_.downloads.permanentCachedTracks().state();
    // An error that arrives while an earlier value is still held doesn't count as failed, so the
    // page goes on showing those tracks.
    return tracks.hasError() && !tracks.hasValue();
}

void LibraryDownloadedPageModel::retry()
{
    deps_.downloads.permanentCachedTracks().invalidate();
}

void LibraryDownloadedPageModel::setQuery(const QString& query)
{
    if (query == query_)
        return;
    query_ = query;
    // Filtering starts from the full pairs_, so a shorter query brings rows back. The model is
    // updated before the signal because noMatches() reads its row count.
    rows_.setPairs(filterDownloadedPairs(pairs_, query_));
    emit contentChanged();
}

void LibraryDownloadedPageModel::rebuild()
{
    // Without a value the list counts as empty; loading() and failed() are what tell that apart
    // from having no downloads.
    const QList<CachedTracksTableData> tracks =
        deps_.downloads.permanentCachedTracks().state().value.value_or(QList<CachedTracksTableData>{});
    const QHash<QString, SongsTableData> songs = related_->state().value.value_or(QHash<QString, SongsTableData>{});
    pairs_ = downloadedPairsOf(tracks, songs);
    rows_.setPairs(filterDownloadedPairs(pairs_, query_));
    emit contentChanged();
}

void LibraryDownloadedPageModel::rebuildQueue()
{
    summary_ = downloadingSummaryOf(
        deps_.downloads.downloadQueue().state().value.value_or(QList<DownloadQueueTableData>{}));
    emit queueChanged();
}

QList<DownloadingRow> LibraryDownloadedPageModel::downloadingRows() const
{
    // Songs are looked up at read time, so the rows pick up titles that arrived after the summary
    // was made.
    const QHash<QString, SongsTableData> songs = related_->state().value.value_or(QHash<QString, SongsTableData>{});
    QList<DownloadingRow> list;
    for (const auto& row : summary_.shown) {
        const QString songId = row.songId.value_or(QString());
        const auto song = songs.constFind(songId);
        const bool known = song != songs.cend();
        // The id is widened to double for QML, which represents integers exactly up to 2^53. A row
        // without a known song shows its songId as title.
        list.append({.id = double(row.id),
                     .songId = songId,
                     .title = known ? song->title : songId,
                     .artist = known ? song->artistName.value_or(QString()) : QString(),
                     .coverArt = known ? song->coverArt.value_or(QString()) : QString(),
                     .downloading = row.status == DownloadStatus::downloading,
                     .progress = row.progress});
    }
    return list;
}

QString LibraryDownloadedPageModel::browseLabel() const
{
    const std::optional<QString> section = hooks_.browseSection();
    if (!section)
        return {};
    // The label stays empty when the hook's section isn't among the visible ones.
    for (const LibrarySection value : deps_.preferences.visibleLibrarySections().value()) {
        if (librarySectionName(value) == *section)
            return QStringLiteral("Browse ") + librarySectionLabel(value);
    }
    return {};
}

QString LibraryDownloadedPageModel::storageLabel() const
{
    const auto& stats = deps_.downloads.permanentCacheStats().state().value;
    if (!stats)
        return {};
    return QStringLiteral("%1 \u00B7 %2").arg(stats->count).arg(formatBytes(stats->totalBytes));
}

QString LibraryDownloadedPageModel::storageUsed() const
{
    const QList<CachedTracksTableData> tracks =
        deps_.downloads.permanentCachedTracks().state().value.value_or(QList<CachedTracksTableData>{});
    // Sums every kept track, whatever the query hides, as storageFormats() does too.
    qint64 total = 0;
    for (const auto& track : tracks)
        total += track.fileSize;
    return formatBytes(total) + QStringLiteral(" Used");
}

QList<StorageFormatShare> LibraryDownloadedPageModel::storageFormats() const
{
    const QList<CachedTracksTableData> tracks =
        deps_.downloads.permanentCachedTracks().state().value.value_or(QList<CachedTracksTableData>{});
    QList<StorageFormatShare> list;
    for (const FormatUsage& usage : storageByFormat(tracks)) {
        // The weight is at least 1, so a format whose files add up to 0 bytes still gets a
        // positive share. The text keeps the real size.
        list.append({.format = usage.format,
                     .weight = double(std::max<qint64>(1, usage.bytes)),
                     .text = QStringLiteral("%1 %2 \u00B7 %3").arg(usage.format, formatBytes(usage.bytes)).arg(usage.tracks)});
    }
    return list;
}

QStringList LibraryDownloadedPageModel::playableIds() const
{
    QStringList ids;
    // Reads the filtered rows, so playing during a search queues just the matches, in the order
    // listed.
    for (const auto& pair : rows_.pairs()) {
        if (pair.playable)
            ids.append(pair.song.id);
    }
    return ids;
}

void LibraryDownloadedPageModel::playAll(bool shuffle)
{
    const QStringList ids = playableIds();
    if (ids.isEmpty())
        return;
    // The coroutine gets its own copies of the ids and the hook, and alive_ converts to a weak
    // pointer, so it holds nothing that keeps the page alive.
    launchDetached(playDownloadedSongs(deps_.queue.controller(), ids, shuffle, alive_, hooks_.notifyError),
                   QStringLiteral("Downloaded songs play"));
}

void LibraryDownloadedPageModel::playRow(int row)
{
    if (row < 0 || row >= rows_.pairs().size() || !rows_.pairs().at(row).playable)
        return;
    const QStringList ids = playableIds();
    // The start index counts playable songs, not rows. If the middle one of three rows is
    // unplayable, row 2 becomes index 1. The playable check above guarantees that the id is found.
    const int index = int(ids.indexOf(rows_.pairs().at(row).song.id));
    // The lambda captures nothing: a coroutine doesn't keep its closure alive, so all it needs
    // must come in as parameters.
    std::function<QCoro::Task<void>(QueueController&, QList<QString>, int)> play =
        [](QueueController& queue, QList<QString> queued, int start) -> QCoro::Task<void> {
        QueuePlayOptions options;
        options.startIndex = start;
        co_await queue.playSongIds(std::move(queued), options);
    };
    playSongInCollection<QString>(deps_.playback, ids, index, std::move(play));
}

void LibraryDownloadedPageModel::openQueue()
{
    hooks_.go(QStringLiteral("/settings/downloads"));
}

void LibraryDownloadedPageModel::openDownloadSettings()
{
    hooks_.go(QStringLiteral("/settings/downloads?tab=settings"));
}

void LibraryDownloadedPageModel::cancelQueueRow(qint64 rowId)
{
    std::shared_ptr<DownloadsScreenActions> actions = actions_;
    // The shared pointer is passed as a parameter, and so held in the coroutine's frame, which
    // keeps the actions object alive until the cancel finishes even if the page closes first.
    launchDetached([](std::shared_ptr<DownloadsScreenActions> held, qint64 id) -> QCoro::Task<void> {
        co_await held->cancelDownload(id);
    }(actions, rowId), QStringLiteral("Download cancel"));
}

void LibraryDownloadedPageModel::browse()
{
    // The section is asked for at the moment of the press, and without one nothing happens.
    const std::optional<QString> section = hooks_.browseSection();
    if (section)
        hooks_.openSection(*section);
}

} // namespace tarlo
