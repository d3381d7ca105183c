#pragma once

#include "utils/value_hash.h"

#include <QColor>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tarlo {

// The plain rounded track the range is drawn over.
struct SliderTrackShape {
    double height = 4;
    bool rightToLeft = false;
    double maxValue = 0;
    bool operator==(const SliderTrackShape&) const = default;
    std::size_t hash() const { return combinedHash(height, rightToLeft, maxValue); }
};

// The track shape of a seek bar with its buffered-ahead range: the range and
// the bar's value in the bar's own units.
struct AheadRangeTrackShape {
    SliderTrackShape track;
    double aheadStart = 0;
    double aheadEnd = 0;
    double value = 0;
    bool operator==(const AheadRangeTrackShape&) const = default;
    std::size_t hash() const { return combinedHash(track, aheadStart, aheadEnd, value); }
};

// Where the stretch already available ahead of the playhead lies on a
// slider's track: never behind the thumb (at the bar's value), mirrored in
// right-to-left text. None when nothing is to be drawn.
std::optional<QRectF> aheadRangeRect(const QRectF& track, const AheadRangeTrackShape& shape);

// A slider track that draws the ordinary track and, over it, the ahead
// range in the theme's secondary active track colour (none: no range).
// Repaints only when one of its values changes.
class AheadRangeTrack : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double aheadStart READ aheadStart WRITE setAheadStart NOTIFY changed)
    Q_PROPERTY(double aheadEnd READ aheadEnd WRITE setAheadEnd NOTIFY changed)
    Q_PROPERTY(double maxValue READ maxValue WRITE setMaxValue NOTIFY changed)
    // The bar's value, where its thumb is.
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY changed)
    Q_PROPERTY(bool rightToLeft READ rightToLeft WRITE setRightToLeft NOTIFY changed)
    Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY changed)
    Q_PROPERTY(QColor aheadColor READ aheadColor WRITE setAheadColor NOTIFY changed)
    Q_PROPERTY(double trackHeight READ trackHeight WRITE setTrackHeight NOTIFY changed)

public:
    explicit AheadRangeTrack(QQuickItem* parent = nullptr);

    double aheadStart() const { return shape_.aheadStart; }
    double aheadEnd() const { return shape_.aheadEnd; }
    double maxValue() const { return shape_.track.maxValue; }
    double value() const { return shape_.value; }
    bool rightToLeft() const { return shape_.track.rightToLeft; }
    QColor trackColor() const { return trackColor_; }
    QColor aheadColor() const { return aheadColor_; }
    double trackHeight() const { return shape_.track.height; }
    const AheadRangeTrackShape& shape() const { return shape_; }
    void setAheadStart(double value);
    void setAheadEnd(double value);
    void setMaxValue(double value);
    void setValue(double value);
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
    // Repaints only when the shape or a colour changed.
    void reshape(const AheadRangeTrackShape& next);
    void recolour(QColor& slot, const QColor& colour);

    AheadRangeTrackShape shape_;
    QColor trackColor_ = Qt::gray;
    QColor aheadColor_;
};

} // namespace tarlo
