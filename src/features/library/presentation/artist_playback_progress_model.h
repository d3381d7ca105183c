#pragma once

#include "features/library/data/artist_playback_controller.h"

#include <QObject>
#include <QString>

namespace tarlo {

// The line under an artist page's play and shuffle actions while that
// artist's queue is being built: a spinner, how many albums are in, and
// Cancel. Shows nothing for another artist's run or once the run has ended.
class ArtistPlaybackProgressModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
public:
    ArtistPlaybackProgressModel(ArtistPlaybackController& controller, QString artistId, QObject* parent = nullptr);

    bool shown() const;
    QString statusText() const;
    Q_INVOKABLE void cancel();

signals:
    void changed();

private:
    ArtistPlaybackController& controller_;
    QString artistId_;
};

// "Loading artist queue" until the album count is known, then
// "Loaded 3 of 12 albums" (English digits with thousands separators).
QString artistPlaybackProgressText(int loadedAlbums, int totalAlbums);

} // namespace tarlo
