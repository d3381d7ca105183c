#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QRectF>

#include <optional>

namespace tarlo {

// Where the stretch already available ahead of the playhead lies on a
// slider's track, given in the slider's own units: never behind the thumb,
// mirrored in right-to-left text. None when nothing is to be drawn.
std::optional<QRectF> aheadRangeRect(const QRectF& track, double aheadStart, double aheadEnd, double maxValue,
                                     double thumbCentre, bool rightToLeft);

// A slider track that draws the ordinary track and, over it, the ahead
// range in the theme's secondary active track colour (none: no range).
// Repaints only when one of its values changes.
class AheadRangeTrack : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double aheadStart READ aheadStart WRITE setAheadStart NOTIFY changed)
    Q_PROPERTY(double aheadEnd READ aheadEnd WRITE setAheadEnd NOTIFY changed)
    Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue NOTIFY changed)
    // In the item's coordinates.
    Q_PROPERTY(double thumbCentre READ thumbCentre WRITE setThumbCentre NOTIFY changed)
    Q_PROPERTY(bool rightToLeft READ rightToLeft WRITE setRightToLeft NOTIFY changed)
    Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY changed)
    Q_PROPERTY(QColor aheadColor READ aheadColor WRITE setAheadColor NOTIFY changed)
    Q_PROPERTY(double trackHeight READ trackHeight WRITE setTrackHeight NOTIFY changed)

public:
    explicit AheadRangeTrack(QQuickItem* parent = nullptr);

    double aheadStart() const { return aheadStart_; }
    double aheadEnd() const { return aheadEnd_; }
    double maxValue() const { return maxValue_; }
    double thumbCentre() const { return thumbCentre_; }
    bool rightToLeft() const { return rightToLeft_; }
    QColor trackColor() const { return trackColor_; }
    QColor aheadColor() const { return aheadColor_; }
    double trackHeight() const { return trackHeight_; }
    void setAheadStart(double value);
    void setAheadEnd(double value);
    void setMaxValue(double value);
    void setThumbCentre(double value);
    void setRightToLeft(bool value);
    void setTrackColor(const QColor& color);
    void setAheadColor(const QColor& color);
    void setTrackHeight(double value);

    // The track's rectangle: the full width, centred vertically.
    QRectF trackRect() const;
    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    template <typename T>
    void assign(T& slot, const T& value);

    double aheadStart_ = 0;
    double aheadEnd_ = 0;
    double maxValue_ = 0;
    double thumbCentre_ = 0;
    bool rightToLeft_ = false;
    QColor trackColor_ = Qt::gray;
    QColor aheadColor_;
    double trackHeight_ = 4;
};

} // namespace tarlo
