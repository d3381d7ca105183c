#pragma once

#include "common_widgets/now_playing_artwork_cache.h"
#include "theme/artwork_seed.h"

#include <QQuickPaintedItem>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace tarlo {

// The blurred artwork behind a now-playing view: the artwork of `sourceKey`
// ("id:<cover>@600" or "url:<station art>"), decoded 96 pixels wide,
// blurred once through the application's cache and painted to cover the
// item. Tells once per key whether its image could be made; a key that
// failed is never tried again by this item.
class NowPlayingArtworkImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString sourceKey READ sourceKey WRITE setSourceKey NOTIFY sourceKeyChanged)
    // The blurred-artwork cache key of the source (the backdrop's, with the
    // cover's revision); the source key itself when empty. Reports name it.
    Q_PROPERTY(QString artworkKey READ artworkKey WRITE setArtworkKey NOTIFY sourceKeyChanged)
    Q_PROPERTY(QString shownKey READ shownKey NOTIFY shownChanged)
    Q_PROPERTY(QColor meanColour READ meanColour NOTIFY shownChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY shownChanged)
    // 0 to 1: a new image fades in over the one it replaces, which fades out
    // beneath it; the view animates it on every new image.
    Q_PROPERTY(double fade READ fade WRITE setFade NOTIFY fadeChanged)

public:
    static constexpr int kDecodeWidth = 96;

    explicit NowPlayingArtworkImage(QQuickItem* parent = nullptr);
    ~NowPlayingArtworkImage() override;

    // The artwork bytes and the blurred-artwork cache every item shares.
    static void setServices(ArtworkBytesLoad bytes, std::shared_ptr<NowPlayingArtworkCache> cache);

    // Fills the cache entry of `key` from `sourceKey` as an item would, and
    // lets the handle go: the cache keeps its copy. Errors are dropped.
    static QCoro::Task<void> prewarm(QString key, QString sourceKey);

    QString sourceKey() const { return sourceKey_; }
    void setSourceKey(const QString& key);
    QString artworkKey() const { return artworkKey_.isEmpty() ? sourceKey_ : artworkKey_; }
    void setArtworkKey(const QString& key);
    QString shownKey() const { return shownKey_; }
    QColor meanColour() const { return artwork_.meanColour.value_or(QColor()); }
    bool hasImage() const { return !artwork_.image.isNull(); }
    double fade() const { return fade_; }
    void setFade(double fade);
    void paint(QPainter* painter) override;

signals:
    void sourceKeyChanged();
    void shownChanged();
    void fadeChanged();
    void artworkAvailability(const QString& key, bool available);

private:
    void sync();
    void scheduleSync();
    QCoro::Task<void> acquire(QString key, QString source);

    QString sourceKey_;
    QString artworkKey_;
    bool syncScheduled_ = false;
    QString shownKey_;
    QString pendingKey_;
    QSet<QString> failedKeys_;
    BlurredNowPlayingArtwork artwork_;
    // The image being replaced, painted beneath until the fade ends.
    QImage outgoing_;
    double fade_ = 1;
};

} // namespace tarlo
