#include "features/playlists/presentation/playlist_detail_screen.h"

#include "common/app_localizations.h"
#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/task_timeout.h"
#include "features/playlists/domain/playlist_ownership.h"
#include "common/state_cell_wait.h"
#include "utils/search_text.h"

#include <QHash>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace tarlo {

namespace {

QCoro::Task<void> hydrationTimer(QPointer<PlaylistDetailModel> self,
                                 std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationToken)> delay,
                                 CancellationToken token, std::function<void()> expired)
{
    const std::chrono::milliseconds timeout = PlaylistDetailModel::kHydrationTimeout;
    const bool fired = co_await delay(timeout, token);
    if (fired && self && !token.isCancelled()) {
        expired();
    }
}

// A change that stopped part-way on the server says what the server holds.
QString withServerState(const QString& notice, const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const PlaylistReplaceIncompleteException& incomplete) {
        return notice + QStringLiteral(". ") + QString::fromUtf8(incomplete.what());
    } catch (...) {
    }
    return notice;
}

} // namespace

QList<PlaylistEntry> playlistEntries(const QString& playlistId, const QList<SongsTableData>& songs)
{
    QList<PlaylistEntry> entries;
    entries.reserve(songs.size());
    QHash<QString, int> seen;
    for (qsizetype i = 0; i < songs.size(); ++i) {
        int& before = seen[songs[i].id];
        entries.append(PlaylistEntry{static_cast<int>(i), songs[i], before,
                                     playlistId + QLatin1Char('-') + songs[i].id + QLatin1Char('-') +
                                         QString::number(before)});
        ++before;
    }
    return entries;
}

namespace {

// normalizeSearchText of an all-ASCII text, appended to `out` without a
// string of its own; false, with nothing appended, for any other text.
bool appendAsciiNormalized(QString& out, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    const qsizetype start = out.size();
    out.resize(start + text.size());
    char16_t* const begin = reinterpret_cast<char16_t*>(out.data()) + start;
    char16_t* at = begin;
    bool pendingSpace = false;
    for (const QChar c : text) {
        char16_t unit = c.unicode();
        if (unit >= u'A' && unit <= u'Z') {
            unit += u'a' - u'A';
        } else if (!((unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9'))) {
            pendingSpace = true;
            continue;
        }
        // Runs of separators become one space; none at either end.
        if (pendingSpace && at != begin) {
            *at++ = u' ';
        }
        pendingSpace = false;
        *at++ = unit;
    }
    out.truncate(start + (at - begin));
    return true;
}

void appendNormalized(QString& out, const QString& text, QHash<QString, QString>* folded)
{
    if (appendAsciiNormalized(out, text)) {
        return;
    }
    if (!folded) {
        out += normalizeSearchText(text);
        return;
    }
    auto at = folded->constFind(text);
    if (at == folded->cend()) {
        at = folded->insert(text, normalizeSearchText(text));
    }
    out += *at;
}

// Entries enough that a chunk outweighs its hand-over; a 10,000-entry
// playlist makes 20.
constexpr int kSearchTextChunk = 512;
constexpr int kSearchTextThreads = 4;

} // namespace

QString playlistEntrySearchText(const SongsTableData& song, QHash<QString, QString>* folded)
{
    QString text;
    text.reserve(song.title.size() + song.artistName.value_or(QString()).size()
                 + song.albumName.value_or(QString()).size() + 2);
    // Titles seldom repeat: not kept.
    appendNormalized(text, song.title, nullptr);
    for (const std::optional<QString>& field : {song.artistName, song.albumName}) {
        text += QLatin1Char('\n');
        if (field) {
            appendNormalized(text, *field, folded);
        }
    }
    return text;
}

QStringList playlistSearchTexts(const QList<PlaylistEntry>& entries)
{
    QStringList texts;
    texts.reserve(entries.size());
    // Artists and albums repeat down a playlist: each folded once.
    QHash<QString, QString> folded;
    for (const PlaylistEntry& entry : entries) {
        texts.append(playlistEntrySearchText(entry.song, &folded));
    }
    return texts;
}

QList<PlaylistEntry> visiblePlaylistEntries(const QList<PlaylistEntry>& entries, const QString& filter,
                                            const std::optional<QSet<QString>>& downloadedOnly,
                                            const QStringList* searchTexts)
{
    const QString query = normalizeSearchText(filter);
    if (query.isEmpty() && !downloadedOnly) {
        return entries;
    }
    // The matches are found first and copied once into a list of their
    // size: an entry holds a whole song row, and a list grown as it goes
    // moves every entry again at each step.
    std::vector<qsizetype> matches;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const PlaylistEntry& entry = entries[i];
        if (downloadedOnly && !downloadedOnly->contains(entry.song.id)) {
            continue;
        }
        if (!query.isEmpty()) {
            const bool found = searchTexts ? searchTexts->at(i).contains(query)
                                           : playlistEntrySearchText(entry.song).contains(query);
            if (!found) {
                continue;
            }
        }
        matches.push_back(i);
    }
    QList<PlaylistEntry> visible;
    visible.reserve(qsizetype(matches.size()));
    for (const qsizetype i : matches) {
        visible.append(entries[i]);
    }
    return visible;
}

QString playlistOwnerLine(const PlaylistsTableData& playlist, int visibleCount)
{
    const QString owner = playlist.isLocal ? QStringLiteral("On This Device") : playlist.owner.value_or(QString());
    return appLocalizationsEn().withSongCount(owner, visibleCount);
}

PlaylistDetailModel::PlaylistDetailModel(QString playlistId, PlaylistDetailInputs inputs, QObject* parent)
    : QObject(parent)
    , id_(std::move(playlistId))
    , in_(std::move(inputs))
{
    // Sent before the cells' reads, which go out on the next turn of the
    // event loop, and never queued behind the whole list on a reader; what
    // the cells already hold wins over it.
    QCoro::Task<PlaylistHead> head = in_.cells->playlistHead(id_, kFirstEntries);
    row_ = in_.cells->playlistById(id_);
    songs_ = in_.cells->playlistSongs(id_);
    // Held so the refresh runs, and run again even when it already had a
    // result.
    refresh_ = in_.cells->playlistDetailSync(id_);
    in_.cells->invalidatePlaylistDetailSync(id_);
    for (StateCell* cell : {static_cast<StateCell*>(row_.get()), static_cast<StateCell*>(songs_.get()),
                            static_cast<StateCell*>(refresh_.get())}) {
        connect(cell, &StateCell::changed, this, &PlaylistDetailModel::rebuild);
    }
    PlaylistCells::MovedCell* moved = &in_.cells->movedToServer();
    connect(moved, &StateCell::changed, this, [this, moved] {
        const QString serverId = moved->value().value(id_);
        if (!serverId.isEmpty() && !redirected_) {
            redirected_ = true;
            emit movedTo(serverId);
        }
    });
    startHydrationTimer();
    launchDetached(showFirstEntries(std::move(head)), QStringLiteral("Reading a playlist's first entries"));
    rebuild();
}

PlaylistDetailModel::~PlaylistDetailModel()
{
    if (pendingTexts_) {
        pendingTexts_->drop();
    }
    if (hydrationToken_) {
        hydrationToken_->cancel();
    }
}

void PlaylistDetailModel::startHydrationTimer()
{
    if (hydrationToken_) {
        hydrationToken_->cancel();
    }
    hydrationToken_ = CancellationToken();
    QPointer<PlaylistDetailModel> self(this);
    std::function<void()> expired = [self] {
        if (self) {
            self->hydrationTimedOut_ = true;
            emit self->changed();
        }
    };
    launchDetached(hydrationTimer(self, in_.options.delay, *hydrationToken_, expired), QStringLiteral("Playlist hydration"));
}

QCoro::Task<void> PlaylistDetailModel::showFirstEntries(QCoro::Task<PlaylistHead> reading)
{
    QPointer<PlaylistDetailModel> self(this);
    PlaylistHead head;
    try {
        head = co_await std::move(reading);
    } catch (...) {
        // The cells' own reads tell of a failure.
        AppLogger::debug(QStringLiteral("Playlist: first entries not read: ") + errorText(std::current_exception()));
        co_return;
    }
    if (!self) {
        co_return;
    }
    firstRow_ = head.playlist;
    // Entries too late once the whole list is in.
    if (songs_->state().value || songs_->state().error || head.songs.isEmpty()) {
        emit changed();
        co_return;
    }
    if (head.songs.size() >= head.total) {
        // A short list: these are all its entries.
        setWholeList(head.songs);
    } else if (!filterActive() && !downloaded_) {
        entries_ = playlistEntries(id_, head.songs);
        firstTotal_ = head.total;
        ++visibleRevision_;
    }
    // Else what a filter or the downloaded-only set would hide is not shown,
    // even at first.
    emit changed();
}

std::optional<std::optional<PlaylistsTableData>> PlaylistDetailModel::knownRow() const
{
    const auto& row = row_->state().value;
    return row ? row : firstRow_;
}

bool PlaylistDetailModel::takeSongs()
{
    // The row and the refresh change without the songs: the entries stay.
    const auto& songs = songs_->state().value;
    if (!songs || songs->isSharedWith(entriesFrom_)) {
        return false;
    }
    setWholeList(*songs);
    return true;
}

void PlaylistDetailModel::setWholeList(const QList<SongsTableData>& songs)
{
    entriesFrom_ = songs;
    entries_ = playlistEntries(id_, entriesFrom_);
    firstTotal_.reset();
    searchTexts_.reset();
    if (pendingTexts_) {
        pendingTexts_->drop();
        pendingTexts_.reset();
    }
    if (!entries_.isEmpty()) {
        // Each chunk writes its own slots of one list, made here and held
        // by the chunks too, since one may still be at work when dropped.
        auto texts = std::make_shared<QStringList>(entries_.size());
        QString* const written = texts->data();
        pendingTexts_ = PoolChunks::start(int(entries_.size()), kSearchTextChunk, kSearchTextThreads,
                                          [entries = entries_, texts, written](int begin, int end) {
                                              QHash<QString, QString> folded;
                                              for (int i = begin; i < end; ++i) {
                                                  written[i] = playlistEntrySearchText(entries.at(i).song, &folded);
                                              }
                                          });
        pendingTextList_ = std::move(texts);
    }
    ++visibleRevision_;
}

void PlaylistDetailModel::rebuild()
{
    takeSongs();
    emit changed();
}

QCoro::Task<bool> PlaylistDetailModel::wholeList()
{
    QPointer<PlaylistDetailModel> self(this);
    while (partial() && !songs_->state().error) {
        QPointer<StateCell> cell(songs_.get());
        co_await nextChangeOf(cell);
        if (!self) {
            co_return false;
        }
        if (takeSongs()) {
            emit changed();
        }
    }
    co_return !partial();
}

QList<PlaylistEntry> PlaylistDetailModel::visibleEntries() const
{
    // The filter and the downloaded-only set apply to the whole list only:
    // until it is in, the first entries stay as they show.
    if (partial()) {
        return entries_;
    }
    if (filterActive() && !searchTexts_) {
        if (pendingTexts_) {
            pendingTexts_->finish();
            searchTexts_ = std::move(*pendingTextList_);
            pendingTexts_.reset();
            pendingTextList_.reset();
        } else {
            searchTexts_ = playlistSearchTexts(entries_);
        }
    }
    return visiblePlaylistEntries(entries_, filter_, downloaded_, searchTexts_ ? &*searchTexts_ : nullptr);
}

PlaylistDetailView PlaylistDetailModel::view() const
{
    if (row_->state().error) {
        return PlaylistDetailView::rowFailed;
    }
    const auto row = knownRow();
    if (!row) {
        return PlaylistDetailView::loadingRow;
    }
    if (!*row) {
        return PlaylistDetailView::notFound;
    }
    const auto& songs = songs_->state();
    if (songs.error) {
        return PlaylistDetailView::songsFailed;
    }
    if (!songs.value) {
        // Entries before the songs' own list: those read on their own.
        return entries_.isEmpty() ? PlaylistDetailView::loadingSongs : PlaylistDetailView::list;
    }
    const auto& refresh = refresh_->state();
    const bool waiting = songs.value->isEmpty() && !(**row).isLocal && !refresh.value;
    if (waiting && (refresh.error || hydrationTimedOut_)) {
        return PlaylistDetailView::hydrationFailed;
    }
    if (waiting) {
        return PlaylistDetailView::loadingSongs;
    }
    return PlaylistDetailView::list;
}

std::optional<PlaylistsTableData> PlaylistDetailModel::playlist() const
{
    const auto row = knownRow();
    return row ? *row : std::nullopt;
}

std::optional<PlaylistsTableData> PlaylistDetailModel::editablePlaylist() const
{
    const std::optional<PlaylistsTableData> row = playlist();
    const std::optional<QString> viewer = in_.viewer();
    if (!row || !isPlaylistEditableBy(*row, viewer)) {
        return std::nullopt;
    }
    return row;
}

bool PlaylistDetailModel::reorderable() const { return editablePlaylist() && !filterActive() && !downloaded_; }

bool PlaylistDetailModel::filterActive() const { return !normalizeSearchText(filter_).isEmpty(); }

void PlaylistDetailModel::setFilter(const QString& filter)
{
    if (normalizeSearchText(filter) != normalizeSearchText(filter_)) {
        ++visibleRevision_;
    }
    filter_ = filter;
    emit changed();
}

void PlaylistDetailModel::setDownloadedOnly(std::optional<QSet<QString>> downloadedIds)
{
    if (downloadedIds != downloaded_) {
        ++visibleRevision_;
    }
    downloaded_ = std::move(downloadedIds);
    emit changed();
}

void PlaylistDetailModel::retryHydration()
{
    hydrationTimedOut_ = false;
    startHydrationTimer();
    in_.cells->invalidatePlaylistDetailSync(id_);
    emit changed();
}

QCoro::Task<void> PlaylistDetailModel::refresh()
{
    const std::shared_ptr<PlaylistCells::RefreshCell> cell = refresh_;
    in_.cells->invalidatePlaylistDetailSync(id_);
    while (cell->state().loading && !cell->isDisposed()) {
        co_await nextChangeOf(QPointer<StateCell>(cell.get()));
    }
}

QCoro::Task<void> PlaylistDetailModel::removeEntry(int playlistIndex)
{
    if (!editablePlaylist() || playlistIndex < 0 || playlistIndex >= entries_.size()) {
        co_return;
    }
    // Found again by its key once the whole list is in: it is counted on
    // the whole list.
    const QString key = entries_[playlistIndex].key;
    QPointer<PlaylistDetailModel> self(this);
    if (partial()) {
        const bool whole = co_await wholeList();
        if (!whole) {
            co_return;
        }
    }
    const std::optional<PlaylistsTableData> playlist = editablePlaylist();
    const auto at = std::find_if(entries_.cbegin(), entries_.cend(),
                                 [&key](const PlaylistEntry& entry) { return entry.key == key; });
    if (!playlist || at == entries_.cend()) {
        co_return;
    }
    // Counted on the list as it stands now, so a changed playlist is
    // refused rather than the wrong row removed.
    const PlaylistEntry entry = *at;
    int count = 0;
    for (const PlaylistEntry& other : entries_) {
        count += other.song.id == entry.song.id ? 1 : 0;
    }
    PlaylistActions* actions = in_.actions;
    const std::function<void(const PlaylistNotice&)> notice = in_.showNotice.function();
    std::exception_ptr failure;
    try {
        co_await actions->removeSong(*playlist, count, entry.occurrence, entry.song.id);
    } catch (...) {
        failure = std::current_exception();
        AppLogger::debug(QStringLiteral("Playlist: removal failed: ") + errorText(failure));
    }
    if (self) {
        notice(failure ? PlaylistNotice{PlaylistNoticeLevel::error,
                                        withServerState(QStringLiteral("Failed to remove track"), failure)}
                       : PlaylistNotice{PlaylistNoticeLevel::success, QStringLiteral("Track removed")});
    }
}

QCoro::Task<void> PlaylistDetailModel::reorder(int from, int to)
{
    if (!editablePlaylist() || from == to) {
        co_return;
    }
    // The first entries lead the whole list: their places stay the same in it.
    QPointer<PlaylistDetailModel> self(this);
    if (partial()) {
        const bool whole = co_await wholeList();
        if (!whole) {
            co_return;
        }
    }
    const std::optional<PlaylistsTableData> playlist = editablePlaylist();
    if (!playlist) {
        co_return;
    }
    QStringList ids;
    for (const PlaylistEntry& entry : entries_) {
        ids.append(entry.song.id);
    }
    PlaylistActions* actions = in_.actions;
    const std::function<void(const PlaylistNotice&)> notice = in_.showNotice.function();
    try {
        co_await actions->moveSong(*playlist, ids, from, to);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        AppLogger::debug(QStringLiteral("Playlist: reorder failed: ") + errorText(failure));
        if (self) {
            notice(PlaylistNotice{PlaylistNoticeLevel::error,
                                  withServerState(QStringLiteral("Failed to reorder tracks"), failure)});
        }
    }
}

} // namespace tarlo
