/*
 * Gives a track info view one object to read: song, album, download and server data come in
 * through shared state cells, and the getters hand out the last result built from them. The
 * getters work on stored values and do no lookups, so an absent result shows as empty strings,
 * empty lists or false. One signal announces changes for every property that has one. A second,
 * smaller object holds song, album and server detail cells for the current song, so that they can
 * already be loaded when the view opens. Both keep references to the cell collections, which have
 * to outlive them.
 */
#pragma once

#include "features/player/presentation/media_info.h"
#include "providers/async_value.h"

#include <QObject>

#include <memory>
#include <optional>

namespace tarlo {

class DownloadCells;
class LibraryCells;
class PlaybackStateCells;
class SongServerDetailsCells;
class StateCell;

// Track Info of the current song: the library's data, what plays and the
// server's details, rebuilt whenever one of them changes (it follows a
// track change while open). Holding it keeps the server details alive.
class MediaInfoViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool asSheet READ asSheet CONSTANT)
    Q_PROPERTY(bool hasInfo READ hasInfo NOTIFY changed)
    Q_PROPERTY(bool songLoading READ songLoading NOTIFY changed)
    // "Track Info" without a song row.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString coverArtId READ coverArtId NOTIFY changed)
    Q_PROPERTY(bool remote READ remote NOTIFY changed)
    // "Loading server details…", "Server details unavailable" or "".
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString sourceTitle READ sourceTitle NOTIFY changed)
    Q_PROPERTY(QString sourceSubtitle READ sourceSubtitle NOTIFY changed)
    Q_PROPERTY(QStringList playingQuality READ playingQuality NOTIFY changed)
    Q_PROPERTY(QString storedQuality READ storedQuality NOTIFY changed)
    Q_PROPERTY(QString fileTitle READ fileTitle NOTIFY changed)
    Q_PROPERTY(QString fileSubtitle READ fileSubtitle NOTIFY changed)
    Q_PROPERTY(QList<tarlo::MediaInfoRow> fileRows READ fileRows NOTIFY changed)
    Q_PROPERTY(QList<tarlo::MediaInfoRow> serverRows READ serverRows NOTIFY changed)
    Q_PROPERTY(QList<tarlo::MediaInfoRow> libraryRows READ libraryRows NOTIFY changed)
    Q_PROPERTY(QList<tarlo::MediaInfoRow> trackRows READ trackRows NOTIFY changed)

public:
    // References, not owners. The struct is stored in deps_, so what it names is needed for as
    // long as the view model exists.
    struct Deps {
        PlaybackStateCells& playback;
        AsyncCell<bool>& serverUserIsAdmin;
        LibraryCells& library;
        DownloadCells& downloads;
    };

    // asSheet backs a CONSTANT property, which QML does not watch for changes, so it has to be
    // settled here.
    MediaInfoViewModel(Deps deps, SongServerDetailsCells& details, bool asSheet = false, QObject* parent = nullptr);
    ~MediaInfoViewModel() override;

    bool asSheet() const { return asSheet_; }
    // Refers to the member itself, not to a copy. Copy the value if it has to survive a later
    // rebuild.
    const std::optional<MediaInfo>& info() const { return info_; }
    bool hasInfo() const { return info_.has_value(); }
    bool songLoading() const { return songLoading_; }
    QString title() const;
    QString subtitle() const { return info_ ? info_->subtitle : QString(); }
    QString coverArtId() const;
    // False also while there is no info, so false alone does not prove that the track is local.
    bool remote() const { return info_ && info_->origin == MediaInfoOrigin::remote; }
    QString status() const { return status_; }
    QString sourceTitle() const { return info_ ? info_->sourceTitle : QString(); }
    QString sourceSubtitle() const { return info_ ? info_->sourceSubtitle : QString(); }
    QStringList playingQuality() const { return info_ ? info_->playingQuality : QStringList(); }
    // Two absences look the same here: no info at all, and info without a stored quality, both
    // read as an empty string.
    QString storedQuality() const { return info_ ? info_->storedQuality.value_or(QString()) : QString(); }
    QString fileTitle() const { return info_ ? info_->fileTitle : QString(); }
    QString fileSubtitle() const { return info_ ? info_->fileSubtitle : QString(); }
    QList<MediaInfoRow> fileRows() const;
    QList<MediaInfoRow> serverRows() const;
    QList<MediaInfoRow> libraryRows() const;
    QList<MediaInfoRow> trackRows() const;

    // showMediaInfo, before the view opens: a failed request of the
    // current song runs again.
    static void prepareToShow(PlaybackStateCells& playback, SongServerDetailsCells& details);

signals:
    // Shared by all properties except asSheet, so one emission makes QML read every bound value
    // again.
    void changed();

private:
    void rebuild();
    void follow(const std::optional<QString>& songId);
    void followAlbum(const std::optional<QString>& albumId);

    Deps deps_;
    SongServerDetailsCells& details_;
    bool asSheet_;
    std::optional<QString> songId_;
    std::optional<QString> albumId_;
    // StateCell is only forward declared here. That is enough for a shared_ptr member, because the
    // deleter is chosen where the pointer is first made.
    std::shared_ptr<StateCell> songCell_;
    std::shared_ptr<StateCell> detailsCell_;
    std::shared_ptr<StateCell> downloadCell_;
    std::shared_ptr<StateCell> albumCell_;
    // Kept as handles, apart from the album's, so that the song's connections can be cut without
    // touching the album's.
    QList<QMetaObject::Connection> songConnections_;
    QMetaObject::Connection albumConnection_;
    std::optional<SongsTableData> song_;
    std::optional<MediaInfo> info_;
    bool songLoading_ = false;
    QString status_;
};

// mediaInfoPrefetchProvider: while a song (not a station) is current, its
// row, its album and its server details load and stay held.
class MediaInfoPrefetch : public QObject {
    Q_OBJECT
public:
    // Narrower than the view model's set: neither the admin state nor the downloads are needed to
    // hold the cells.
    struct Deps {
        PlaybackStateCells& playback;
        LibraryCells& library;
    };

    MediaInfoPrefetch(Deps deps, SongServerDetailsCells& details, QObject* parent = nullptr);
    ~MediaInfoPrefetch() override;
    std::optional<QString> songId() const { return songId_; }

private:
    void update();
    Deps deps_;
    SongServerDetailsCells& details_;
    std::optional<QString> songId_;
    // These members are the point of the class: as long as a pointer is held, its cell cannot be
    // destroyed.
    std::shared_ptr<StateCell> songCell_;
    std::shared_ptr<StateCell> albumCell_;
    std::shared_ptr<StateCell> detailsCell_;
    QMetaObject::Connection songConnection_;
};

} // namespace tarlo
