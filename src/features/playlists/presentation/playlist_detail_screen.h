#pragma once

#include "common/cancellation_token.h"
#include "common/pool_fold.h"
#include "common/required_hook.h"
#include "common/task_timeout.h"
#include "features/playlists/data/playlist_actions.h"
#include "features/playlists/presentation/add_to_playlist_sheet.h"
#include "providers/playlist_providers.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

// One row of the playlist: its place in the whole list, the song, how many
// entries of the same song come before it, and its stable key.
struct PlaylistEntry {
    int playlistIndex = 0;
    SongsTableData song;
    int occurrence = 0;
    QString key;
};

// What the page shows, decided in this order.
enum class PlaylistDetailView { loadingRow, rowFailed, notFound, loadingSongs, songsFailed, hydrationFailed, list };

// Every entry with its occurrence number and key ("<playlist>-<song>-<n>").
QList<PlaylistEntry> playlistEntries(const QString& playlistId, const QList<SongsTableData>& songs);
// The song's title, artist and album, each folded for search, one a line: a
// folded query has no line break, so it is in this text exactly when it is
// in one of the three. `folded`, when given, keeps the folded artists and
// albums met so far.
QString playlistEntrySearchText(const SongsTableData& song, QHash<QString, QString>* folded = nullptr);
// playlistEntrySearchText of each entry, in the entries' order.
QStringList playlistSearchTexts(const QList<PlaylistEntry>& entries);
// The entries that pass the downloaded-only switch and the filter (folded,
// any of title, artist and album). `searchTexts`, when given, holds
// playlistEntrySearchText of each entry, in the entries' order.
QList<PlaylistEntry> visiblePlaylistEntries(const QList<PlaylistEntry>& entries, const QString& filter,
                                            const std::optional<QSet<QString>>& downloadedOnly,
                                            const QStringList* searchTexts = nullptr);
// "On This Device · 3 songs", "<owner> · 1 song", " · No songs".
QString playlistOwnerLine(const PlaylistsTableData& playlist, int visibleCount);

struct PlaylistDetailOptions {
    // The hydration time-out; false when cancelled.
    std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationToken)> delay =
        [](std::chrono::milliseconds timeout, CancellationToken token) { return sleepUnlessCancelled(timeout, token); };
};

struct PlaylistDetailInputs {
    PlaylistCells* cells = nullptr;
    PlaylistActions* actions = nullptr;
    RequiredHook<std::optional<QString>()> viewer;
    RequiredHook<void(const PlaylistNotice&)> showNotice;
    PlaylistDetailOptions options;
};

// The playlist page without its window: which view shows, the entries, the
// edit right, the hydration time-out of a server playlist whose songs have
// not arrived, the redirect after a move to the server, and the remove and
// reorder commands with their notices.
//
// The page opens on one quick read of the row and the first entries (a
// screenful), taken before the cells' own reads, which run after it. A long
// playlist so fills in two steps: its first entries show while the whole
// list is still being read. Until the whole list is in, the entries are
// those first ones, the filter and the downloaded-only set wait to apply,
// and the commands that need the whole list wait for it.
class PlaylistDetailModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kHydrationTimeout{20};
    // Rows enough for the tallest window.
    static constexpr int kFirstEntries = 64;

    PlaylistDetailModel(QString playlistId, PlaylistDetailInputs inputs, QObject* parent = nullptr);
    ~PlaylistDetailModel() override;

    PlaylistDetailView view() const;
    // The whole list, or its first entries while only they are known.
    const QList<PlaylistEntry>& entries() const { return entries_; }
    // Only the first entries are known yet.
    bool partial() const { return firstTotal_.has_value(); }
    // How many entries the whole list has, known before it is.
    int entryCount() const { return firstTotal_.value_or(int(entries_.size())); }
    // Waits until the whole list is in; false when the page went or the
    // songs failed first.
    QCoro::Task<bool> wholeList();
    QList<PlaylistEntry> visibleEntries() const;
    // Goes up whenever the visible entries may have changed: the songs, the
    // filter's folded form or the downloaded-only set.
    int visibleRevision() const { return visibleRevision_; }
    std::optional<PlaylistsTableData> editablePlaylist() const;
    // The playlist row once it has been read and exists.
    std::optional<PlaylistsTableData> playlist() const;
    // Drag handles only on an editable playlist without filter or
    // downloaded-only.
    bool reorderable() const;
    bool hydrationTimedOut() const { return hydrationTimedOut_; }

    void setFilter(const QString& filter);
    // The filter as typed; active when its folded form is not empty.
    const QString& filter() const { return filter_; }
    bool filterActive() const;
    void setDownloadedOnly(std::optional<QSet<QString>> downloadedIds);
    void retryHydration();
    // Pull-to-refresh: runs the server refresh again and waits for it to
    // end; its failure leaves the page as it was.
    QCoro::Task<void> refresh();

    // The entry at this place of the whole list: "Track removed" or "Failed
    // to remove track". Before the whole list is in, it is removed once it is.
    QCoro::Task<void> removeEntry(int playlistIndex);
    // A drag ended: "Failed to reorder tracks" on failure, nothing else.
    // Before the whole list is in, it moves once it is.
    QCoro::Task<void> reorder(int from, int to);

signals:
    void changed();
    // The device playlist became this server playlist: the page is to be
    // replaced by that one.
    void movedTo(const QString& serverPlaylistId);

private:
    void startHydrationTimer();
    QCoro::Task<void> showFirstEntries(QCoro::Task<PlaylistHead> reading);
    // The row's cell's value, else the first read's; none while neither is in.
    std::optional<std::optional<PlaylistsTableData>> knownRow() const;
    // Takes the songs' new list, if any: true when the entries changed.
    bool takeSongs();
    void setWholeList(const QList<SongsTableData>& songs);
    void rebuild();

    QString id_;
    PlaylistDetailInputs in_;
    std::shared_ptr<PlaylistCells::PlaylistCell> row_;
    std::shared_ptr<PlaylistCells::SongsCell> songs_;
    std::shared_ptr<PlaylistCells::RefreshCell> refresh_;
    QList<PlaylistEntry> entries_;
    // The whole list's length while entries_ holds only its first entries.
    std::optional<int> firstTotal_;
    // The row as the first read found it.
    std::optional<std::optional<PlaylistsTableData>> firstRow_;
    // The songs the entries were made from: other changes keep the entries.
    QList<SongsTableData> entriesFrom_;
    // Folded on pool threads once the entries arrive, so that the first
    // key finds them made (or what is left of them to do); then kept for
    // these entries.
    mutable std::optional<QStringList> searchTexts_;
    mutable std::shared_ptr<PoolChunks> pendingTexts_;
    // The list the pool's chunks write into.
    mutable std::shared_ptr<QStringList> pendingTextList_;
    int visibleRevision_ = 0;
    QString filter_;
    std::optional<QSet<QString>> downloaded_;
    bool hydrationTimedOut_ = false;
    std::optional<CancellationToken> hydrationToken_;
    bool redirected_ = false;
};

} // namespace tarlo
