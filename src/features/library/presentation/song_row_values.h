#pragma once

#include "database/tables/songs_table.h"

#include <QObject>
#include <QVariantMap>

namespace tarlo {

// A song row as TrackListTile and the song actions read it; empty for no
// song. The track and duration are 0 when unknown.
struct SongRow {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString artist MEMBER artist CONSTANT FINAL)
    Q_PROPERTY(QString album MEMBER album CONSTANT FINAL)
    Q_PROPERTY(QString albumId MEMBER albumId CONSTANT FINAL)
    Q_PROPERTY(int track MEMBER track CONSTANT FINAL)
    Q_PROPERTY(int duration MEMBER duration CONSTANT FINAL)
    Q_PROPERTY(QString coverArt MEMBER coverArt CONSTANT FINAL)
    Q_PROPERTY(int coverArtRevision MEMBER coverArtRevision CONSTANT FINAL)
    Q_PROPERTY(bool isExternal MEMBER isExternal CONSTANT FINAL)

public:
    QString id;
    QString title;
    QString artist;
    QString album;
    QString albumId;
    int track = 0;
    int duration = 0;
    QString coverArt;
    int coverArtRevision = 0;
    bool isExternal = false;
    bool operator==(const SongRow&) const = default;
};

SongRow songRow(const SongsTableData& song);

// A song row as TrackListTile reads it: id, title, artist, album, track,
// duration, coverArt, coverArtRevision and isExternal.
QVariantMap songRowValues(const SongsTableData& song);

} // namespace tarlo
