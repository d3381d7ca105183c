#pragma once

#include "database/tables/songs_table.h"
#include "features/player/domain/playback_types.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarlo {

enum class MediaInfoOrigin { server, downloaded, remote };
QString mediaInfoOriginText(MediaInfoOrigin origin); // "MediaInfoOrigin.server"

// One line of Track Info: a label and its value.
struct MediaInfoRow {
    Q_GADGET
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(QString value MEMBER value CONSTANT FINAL)
    Q_PROPERTY(bool stacked MEMBER stacked CONSTANT FINAL)

public:
    QString label;
    QString value;
    // The label stands above the value (long values such as paths).
    bool stacked = false;
    bool operator==(const MediaInfoRow&) const = default;
};

// Where what plays comes from and what it is, as Track Info shows it.
struct MediaInfo {
    MediaInfoOrigin origin = MediaInfoOrigin::server;
    QString subtitle;
    QString sourceTitle;
    QString sourceSubtitle;
    QStringList playingQuality;
    // Only when what plays differs from the stored file.
    std::optional<QString> storedQuality;
    QString fileTitle;
    QString fileSubtitle;
    QList<MediaInfoRow> fileRows;
    QList<MediaInfoRow> serverRows;
    QList<MediaInfoRow> libraryRows;
    QList<MediaInfoRow> trackRows;
    bool operator==(const MediaInfo&) const = default;
};

struct MediaInfoInputs {
    std::optional<qint64> albumYear;
    // The "song" object of the server's getSong answer.
    std::optional<QJsonObject> serverSong;
    bool downloaded = false;
    bool isAdmin = false;
    std::optional<PlaybackQueueItem> queueItem;
    SongsTableData song;
};

MediaInfo buildMediaInfo(const MediaInfoInputs& inputs);

// A value of the server's song object read as a whole number: a number
// truncated, or a text parsed; below 1, out of range or unreadable is none.
std::optional<qint64> serverSongWhole(const QJsonObject& song, const QString& key);
// The value's text, trimmed; none when empty.
std::optional<QString> serverSongText(const QJsonObject& song, const QString& key);

} // namespace tarlo
