#pragma once

#include <QImage>
#include <QObject>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tarlo {

inline constexpr int kHeroFlightMinPixels = 96;
inline constexpr int kHeroFlightMaxPixels = 2048;
// The cover viewer closes on a vertical fling faster than this.
inline constexpr double kCoverViewerCloseVelocity = 300;

// The pixel size of a flying cover, from the cover it leaves: its decode
// size, else its requested size, else its laid-out box at the screen's pixel
// ratio (rounded up, 96..2,048). None when nothing is known.
std::optional<int> heroFlightPixelSize(std::optional<int> decodeSize, std::optional<int> requestedSize,
                                       std::optional<QSizeF> box, double devicePixelRatio);
// The flying cover's corner radius at progress t (0..1).
double heroFlightRadius(std::optional<double> fromRadius, double toRadius, double t);
bool coverViewerDragCloses(double velocity);

// The rules for QML.
class HeroFlightRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // Non-positive sizes are none; -1 when nothing is known.
    Q_INVOKABLE int pixelSize(int decodeSize, int requestedSize, double boxWidth, double boxHeight,
                              double devicePixelRatio) const;
    // A negative radius is none.
    Q_INVOKABLE double radiusAt(double fromRadius, double toRadius, double t) const
    {
        return heroFlightRadius(fromRadius >= 0 ? std::optional<double>(fromRadius) : std::nullopt, toRadius, t);
    }
    Q_INVOKABLE bool dragCloses(double velocity) const { return coverViewerDragCloses(velocity); }
};

// A cover drawn with corners that may change every frame: the flying cover
// of a hero flight. It takes the decoded image of a cover source from the
// cover provider's memory (the flight's own CoverArtImage loads it), so a
// corner change repaints without decoding again.
class RoundedCoverImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY readyChanged)

public:
    explicit RoundedCoverImage(QQuickItem* parent = nullptr);

    QUrl source() const { return source_; }
    void setSource(const QUrl& source);
    double radius() const { return radius_; }
    void setRadius(double radius);
    bool ready() const { return !image_.isNull(); }
    QSize imageSize() const { return image_.size(); }
    // Takes the decoded image again (after the cover reported it ready).
    Q_INVOKABLE void reload();

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void radiusChanged();
    void readyChanged();

private:
    QUrl source_;
    double radius_ = 0;
    QImage image_;
};

} // namespace tarlo
