/*
 * Feeds two flat lists to their views, queue rows and downloaded tracks, each row joined with its
 * song. setRows takes a fresh snapshot, resolves the songs by id and either announces changed data
 * or resets the model. data then reads the row and its song from the same position and falls back
 * to the row's own fields where no song was found. The row list and the song list are replaced
 * together, since data checks its bound against the rows alone before indexing both.
 */
#include "features/downloads/presentation/download_list_models.h"

#include "features/downloads/presentation/download_screen_texts.h"
#include "utils/format_bytes.h"

#include <QMetaEnum>

namespace tarlo {

namespace {

// Returns one entry per row, in row order, so an index fits both lists. Rows with the ids a, none
// and b against a map holding only a give song a, nullopt, nullopt; leaving the gaps out would
// shift later songs onto the wrong rows.
template <typename Row>
QList<std::optional<SongsTableData>> songsOf(const QList<Row>& rows, const QHash<QString, SongsTableData>& songs,
                                             auto songIdOf)
{
    QList<std::optional<SongsTableData>> found;
    found.reserve(rows.size());
    for (const Row& row : rows) {
        const std::optional<QString> id = songIdOf(row);
        const auto it = id ? songs.constFind(*id) : songs.constEnd();
        found << (it == songs.constEnd() ? std::nullopt : std::optional<SongsTableData>(*it));
    }
    return found;
}

// Progress ticks keep the rows: only a changed list of rows resets the view.
template <typename Row, typename Key>
bool sameKeys(const QList<Row>& before, const QList<Row>& after, Key key)
{
    if (before.size() != after.size()) {
        return false;
    }
    // Keys are compared by position, so a new order counts as a change: 7, 8 against 8, 7 returns
    // false and leads to a reset.
    for (int i = 0; i < before.size(); ++i) {
        if (key(before.at(i)) != key(after.at(i))) {
            return false;
        }
    }
    return true;
}

} // namespace

void DownloadQueueListModel::setRows(QList<DownloadQueueTableData> rows, const QHash<QString, SongsTableData>& songs)
{
    // Must run before rows is moved from, as must the key check, which also needs the old rows_
    // still in place.
    auto nextSongs = songsOf(rows, songs, [](const DownloadQueueTableData& row) { return row.songId; });
    if (sameKeys(rows_, rows, [](const DownloadQueueTableData& row) { return row.id; })) {
        rows_ = std::move(rows);
        songs_ = std::move(nextSongs);
        // An empty list has no last row, so index(-1) would be an invalid end of the range.
        if (!rows_.isEmpty()) {
            // Without a role list dataChanged covers all roles, so status, progress and song texts
            // are read again while the view keeps its delegates and scroll position.
            emit dataChanged(index(0), index(int(rows_.size()) - 1));
        }
        return;
    }
    // Views have to hear of the reset before the lists change, and both lists have to be in place
    // before endResetModel lets them read again.
    beginResetModel();
    rows_ = std::move(rows);
    songs_ = std::move(nextSongs);
    endResetModel();
}

std::optional<SongsTableData> DownloadQueueListModel::songOf(int index) const
{
    // The bound check lets a caller pass -1 for no row; the result is then nullopt, the same as
    // for a row with an unknown song.
    return index >= 0 && index < songs_.size() ? songs_.at(index) : std::nullopt;
}

int DownloadQueueListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, and Qt's model contract wants 0 for the children of a valid row.
    return parent.isValid() ? 0 : int(rows_.size());
}

QString DownloadQueueListModel::titleOf(const DownloadQueueTableData& row, const SongsTableData* song)
{
    if (song) {
        return song->title;
    }
    // An empty id counts as none, so the row gets the dash instead of a blank title.
    if (row.songId && !row.songId->isEmpty()) {
        return *row.songId;
    }
    return QString::fromUtf8("\u2014");
}

QVariant DownloadQueueListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const DownloadQueueTableData& row = rows_.at(index.row());
    const std::optional<SongsTableData>& song = songs_.at(index.row());
    const bool failed = row.status == DownloadStatus::failed;
    switch (role) {
    case RowIdRole:
        return row.id;
    case SongIdRole:
        return row.songId.value_or(QString());
    case TitleRole:
        return titleOf(row, song ? &*song : nullptr);
    case ArtistRole:
        return song ? song->artistName.value_or(QString()) : QString();
    case ShowsArtistLineRole:
        // An external song shows the line even when it names no artist; a row without a known song
        // does not.
        return song && (!song->artistName.value_or(QString()).isEmpty() || song->isExternal);
    case IsExternalRole:
        return song && song->isExternal;
    case CoverArtRole:
        return song ? song->coverArt.value_or(QString()) : QString();
    case StatusRole:
        // Sends the enumerator's name, such as "downloading", so renaming a member of
        // DownloadStatus changes what the view receives.
        return QString::fromLatin1(QMetaEnum::fromType<DownloadStatus>().valueToKey(int(row.status)));
    case DownloadingRole:
        return row.status == DownloadStatus::downloading;
    case ProgressRole:
        return row.progress;
    case IndeterminateRole:
        // At 0 there is no share to draw yet; from the first value above it, say 0.25, this turns
        // false and ProgressRole carries the amount.
        return row.progress <= 0.0;
    case FailedRole:
        return failed;
    case FailureTextRole:
        return failed ? downloadFailureText(row.failureReason) : QString();
    case FailureAnnouncementRole:
        return failed ? QStringLiteral("Failed: ") + downloadFailureText(row.failureReason) : QString();
    case CanCopyErrorRole:
        // Depends on a stored reason alone, while the two text roles above depend on the failed
        // status.
        return row.failureReason.has_value();
    default:
        return {};
    }
}

QHash<int, QByteArray> DownloadQueueListModel::roleNames() const
{
    // QML binds to these names, so a rename here has to be carried into the delegates.
    return {{RowIdRole, "rowId"},
            {SongIdRole, "songId"},
            {TitleRole, "title"},
            {ArtistRole, "artist"},
            {ShowsArtistLineRole, "showsArtistLine"},
            {IsExternalRole, "isExternal"},
            {CoverArtRole, "coverArt"},
            {StatusRole, "status"},
            {DownloadingRole, "downloading"},
            {ProgressRole, "progress"},
            {IndeterminateRole, "indeterminate"},
            {FailedRole, "failed"},
            {FailureTextRole, "failureText"},
            {FailureAnnouncementRole, "failureAnnouncement"},
            {CanCopyErrorRole, "canCopyError"}};
}

void DownloadedTracksListModel::setRows(QList<CachedTracksTableData> rows, const QHash<QString, SongsTableData>& songs)
{
    auto nextSongs = songsOf(rows, songs, [](const CachedTracksTableData& row) { return std::optional(row.songId); });
    // Keyed by song id, so a track whose path, size or format changed at the same position is
    // updated in place rather than by a reset.
    if (sameKeys(rows_, rows, [](const CachedTracksTableData& row) { return row.songId; })) {
        rows_ = std::move(rows);
        songs_ = std::move(nextSongs);
        if (!rows_.isEmpty()) {
            emit dataChanged(index(0), index(int(rows_.size()) - 1));
        }
        return;
    }
    beginResetModel();
    rows_ = std::move(rows);
    songs_ = std::move(nextSongs);
    endResetModel();
}

std::optional<SongsTableData> DownloadedTracksListModel::songOf(int index) const
{
    return index >= 0 && index < songs_.size() ? songs_.at(index) : std::nullopt;
}

int DownloadedTracksListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

QString DownloadedTracksListModel::metadataLineOf(const CachedTracksTableData& row, const SongsTableData* song)
{
    QString line;
    // Needs a known song: a track whose song is not in the map gets no prefix, since nothing is
    // known about its place on the server.
    if (song && song->serverDeletedAt) {
        line = QString::fromUtf8("Not on your server \u00B7 ");
    }
    return line + row.format.toUpper() + QString::fromUtf8(" \u00B7 ") + formatBytes(row.fileSize);
}

QVariant DownloadedTracksListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const CachedTracksTableData& row = rows_.at(index.row());
    const std::optional<SongsTableData>& song = songs_.at(index.row());
    switch (role) {
    case SongIdRole:
        return row.songId;
    case TitleRole:
        // The id stands in for the title, so a track without a known song can still be told apart.
        return song ? song->title : row.songId;
    case ArtistRole:
        return song ? song->artistName.value_or(QString()) : QString();
    case AlbumRole:
        return song ? song->albumName.value_or(QString()) : QString();
    case DurationRole:
        // An unknown duration goes out as an invalid QVariant, which QML sees as undefined, so it
        // differs from a length of 0.
        return song && song->duration ? QVariant(*song->duration) : QVariant();
    case CoverArtRole:
        return song ? song->coverArt.value_or(QString()) : QString();
    case IsExternalRole:
        return song && song->isExternal;
    case NotOnServerRole:
        return song && song->serverDeletedAt.has_value();
    case MetadataLineRole:
        return metadataLineOf(row, song ? &*song : nullptr);
    case FilePathRole:
        return row.filePath;
    default:
        return {};
    }
}

QHash<int, QByteArray> DownloadedTracksListModel::roleNames() const
{
    return {{SongIdRole, "songId"},         {TitleRole, "title"},           {ArtistRole, "artist"},
            {AlbumRole, "album"},           {DurationRole, "duration"},     {CoverArtRole, "coverArt"},
            {IsExternalRole, "isExternal"}, {NotOnServerRole, "notOnServer"}, {MetadataLineRole, "metadataLine"},
            {FilePathRole, "filePath"}};
}

} // namespace tarlo
