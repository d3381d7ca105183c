#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QQuickPaintedItem>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

#include <array>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace tarlo {

class CoverColourFieldCell;
class HomeCells;

// A cover colour field's nine ARGB colours, row by row. (The field itself
// stays out of this header: the album cards declare a type of that name.)
using CoverColourGrid = std::array<quint32, 9>;

// Paints a cover's nine colours as a smooth field over `box`: a 3 x 3 grid
// of vertices at -12 %, 50 % and 112 % of each side (so no edge shows),
// eight triangles with their vertex colours interpolated across them, and
// the colours alone (nothing of what lay below).
void paintCoverColourField(QPainter& painter, const QRectF& box, const CoverColourGrid& colours);

// CoverColourFieldPainter: repaints only when the colours change.
class CoverColourFieldPainter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit CoverColourFieldPainter(QQuickItem* parent = nullptr);

    const CoverColourGrid& colours() const { return colours_; }
    void setColours(const CoverColourGrid& colours);
    void paint(QPainter* painter) override;

private:
    CoverColourGrid colours_{};
};

// One gradient stop: position and colour.
using GradientStops = QList<QPair<double, QColor>>;

// The colour at each (position, opacity) stop, with ten smooth steps
// (smoothstep of the opacity) between neighbours; shared stops once.
GradientStops easedAlphaGradient(const QColor& colour, const QList<QPair<double, double>>& stops);

// What the showcase wash shows for a sampled field, or none: the sampled
// colours brought into the style (revision 0), else the base colour flat.
using ArtColourAdapter = std::function<quint32(quint32)>;
CoverColourGrid showcaseWashTarget(const std::optional<CoverColourGrid>& sampled, const ArtColourAdapter& adapt,
                                   quint32 baseColour);

// _ShowcaseColourWash: the target field (the first at once, later ones
// reached colour by colour in 400 ms, at once under reduced motion), inset
// 1 px at the top and bottom, under a veil of the base colour that is
// opaque at the top and bottom and `veilOpacity` in the middle band, with
// 40 px fades of the base colour at the chosen edges. Ignores pointers.
class ShowcaseColourWash : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    // False while nobody can see it (home hidden or minimised): a running
    // transition ends at its target and new ones apply at once.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
public:
    static constexpr int kTransitionMs = 400;
    static constexpr double kFadeWidth = 40.0;

    explicit ShowcaseColourWash(QQuickItem* parent = nullptr);

    void setTarget(const CoverColourGrid& target);
    const std::optional<CoverColourGrid>& target() const { return target_; }
    const CoverColourGrid& shown() const { return shown_; }
    bool isAnimating() const { return animation_.state() == QAbstractAnimation::Running; }

    void setBaseColour(QColor colour);
    void setVeilOpacity(double opacity);
    void setFades(bool left, bool right);
    // Reduced motion also ends a fade under way at its target.
    void setReducedMotion(bool reduced);
    double veilOpacity() const { return veilOpacity_; }
    bool active() const { return active_; }
    void setActive(bool active);

    // The cover to show: its background field while the cell has one, else
    // the field the shared cache holds; none or blanks show the base
    // colour. Sampled colours go through `adapt` (the colour style).
    void showCover(HomeCells* home, const std::optional<QString>& coverArtId, qint64 revision);
    void setArtColourAdapter(ArtColourAdapter adapt);

    // The veil's stops: (0, 1), (0.18, o), (0.7, o), (1, 1).
    GradientStops veilStops() const;

    void paint(QPainter* painter) override;

signals:
    void activeChanged();

private:
    void retarget();

    HomeCells* home_ = nullptr;
    QString coverArtId_;
    std::shared_ptr<CoverColourFieldCell> fieldCell_;
    QMetaObject::Connection fieldConnection_;
    ArtColourAdapter adapt_;
    std::optional<CoverColourGrid> target_;
    CoverColourGrid from_{};
    CoverColourGrid shown_{};
    QVariantAnimation animation_;
    QColor base_ = Qt::black;
    double veilOpacity_ = 0.84;
    bool fadeLeft_ = false;
    bool fadeRight_ = false;
    bool reducedMotion_ = false;
    bool active_ = true;
};

} // namespace tarlo
