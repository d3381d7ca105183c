#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace tarlo {

namespace home_showcase_enums {
Q_NAMESPACE
// What a showcase slide shows; none for an empty page.
enum class HomeShowcaseKind { none, album, listenBrainz, trending };
Q_ENUM_NS(HomeShowcaseKind)
} // namespace home_showcase_enums
using home_showcase_enums::HomeShowcaseKind;

// One slide of the home showcase as the pager and its strip read it. The
// album fields are empty on playlist slides, the playlist fields on albums.
struct HomeShowcaseSlide {
    Q_GADGET
    Q_PROPERTY(tarlo::home_showcase_enums::HomeShowcaseKind kind MEMBER kind CONSTANT FINAL)
    Q_PROPERTY(QString key MEMBER key CONSTANT FINAL)
    Q_PROPERTY(QString reason MEMBER reason CONSTANT FINAL)
    Q_PROPERTY(QString source MEMBER source CONSTANT FINAL)
    Q_PROPERTY(QStringList coverArtIds MEMBER coverArtIds CONSTANT FINAL)
    Q_PROPERTY(QString id MEMBER id CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT FINAL)
    Q_PROPERTY(QString coverArt MEMBER coverArt CONSTANT FINAL)
    Q_PROPERTY(int coverArtRevision MEMBER coverArtRevision CONSTANT FINAL)
    Q_PROPERTY(bool isExternal MEMBER isExternal CONSTANT FINAL)
    Q_PROPERTY(QString heroTag MEMBER heroTag CONSTANT FINAL)
    Q_PROPERTY(QString details MEMBER details CONSTANT FINAL)
    Q_PROPERTY(QString status MEMBER status CONSTANT FINAL)
    Q_PROPERTY(QString sourcePatch MEMBER sourcePatch CONSTANT FINAL)
    Q_PROPERTY(bool hasPlaylist MEMBER hasPlaylist CONSTANT FINAL)
    Q_PROPERTY(QString imageUrl MEMBER imageUrl CONSTANT FINAL)
    Q_PROPERTY(bool loading MEMBER loading CONSTANT FINAL)

public:
    HomeShowcaseKind kind = HomeShowcaseKind::none;
    QString key;
    QString reason;
    QString source;
    QStringList coverArtIds;
    QString id;
    QString title;
    QString subtitle;
    QString coverArt;
    int coverArtRevision = 0;
    bool isExternal = false;
    QString heroTag;
    QString details;
    QString status;
    QString sourcePatch;
    bool hasPlaylist = false;
    QString imageUrl;
    bool loading = false;
    bool operator==(const HomeShowcaseSlide&) const = default;
};

} // namespace tarlo
