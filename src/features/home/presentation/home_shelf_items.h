#pragma once

#include <QObject>
#include <QString>

namespace tarlo {

// One album card of a home carousel as its delegate reads it.
struct HomeAlbumItem {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT FINAL)
    Q_PROPERTY(QString name MEMBER name CONSTANT FINAL)
    Q_PROPERTY(QString artistName MEMBER artistName CONSTANT FINAL)
    Q_PROPERTY(QString coverArt MEMBER coverArt CONSTANT FINAL)
    Q_PROPERTY(int coverArtRevision MEMBER coverArtRevision CONSTANT FINAL)
    Q_PROPERTY(bool isExternal MEMBER isExternal CONSTANT FINAL)
    Q_PROPERTY(QString heroTag MEMBER heroTag CONSTANT FINAL)

public:
    QString id;
    QString name;
    QString artistName;
    QString coverArt;
    int coverArtRevision = 0;
    bool isExternal = false;
    QString heroTag;
    bool operator==(const HomeAlbumItem&) const = default;
};

// One card of the new releases shelf; libraryId is empty when the library
// does not hold the album.
struct HomeNewReleaseItem {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT FINAL)
    Q_PROPERTY(QString catalogId MEMBER catalogId CONSTANT FINAL)
    Q_PROPERTY(QString name MEMBER name CONSTANT FINAL)
    Q_PROPERTY(QString artistName MEMBER artistName CONSTANT FINAL)
    Q_PROPERTY(QString coverArt MEMBER coverArt CONSTANT FINAL)
    Q_PROPERTY(QString artworkUrl MEMBER artworkUrl CONSTANT FINAL)
    Q_PROPERTY(QString libraryId MEMBER libraryId CONSTANT FINAL)

public:
    QString id;
    QString catalogId;
    QString name;
    QString artistName;
    QString coverArt;
    QString artworkUrl;
    QString libraryId;
    bool operator==(const HomeNewReleaseItem&) const = default;
};

} // namespace tarlo
