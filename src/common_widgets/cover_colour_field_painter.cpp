/*
 * Turns nine cover colours into a smooth field and animates the showcase wash that is drawn from
 * it. Cover, adapter and base colour changes all end in retarget, which picks the sampled colours
 * or the flat base colour and hands them to setTarget. From there shown_ either jumps to the
 * target or is blended towards it by animation_, and each change asks for a repaint. paint reads
 * shown_ alone, never target_, so code that stops the animation must also bring shown_ to its
 * final value.
 */
#include "common_widgets/cover_colour_field_painter.h"

#include "providers/home_cells.h"

#include <QEasingCurve>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarlo {

namespace {

struct Rgba {
    double a, r, g, b;
};

Rgba unpack(quint32 c)
{
    return {double((c >> 24) & 0xFF), double((c >> 16) & 0xFF), double((c >> 8) & 0xFF), double(c & 0xFF)};
}

// Rounds each channel and clamps it to 0..255 before shifting. Without the clamp a value such as
// 256 would spill into the neighbouring channel's bits.
quint32 pack(const Rgba& c)
{
    auto ch = [](double v) { return quint32(std::clamp(std::lround(v), 0L, 255L)); };
    return (ch(c.a) << 24) | (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
}

Rgba mix3(const Rgba& p, double wp, const Rgba& q, double wq, const Rgba& s, double ws)
{
    return {p.a * wp + q.a * wq + s.a * ws, p.r * wp + q.r * wq + s.r * ws, p.g * wp + q.g * wq + s.g * ws,
            p.b * wp + q.b * wq + s.b * ws};
}

// Flutter's ease-out: cubic (0, 0, 0.58, 1).
QEasingCurve easeOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

void paintCoverColourField(QPainter& painter, const QRectF& box, const CoverColourGrid& grid)
{
    // The image has at least one pixel per side, so an empty box still gives a valid image. A
    // fractional box is rounded up and the image is then drawn scaled into it: a width of 100.4 is
    // rasterised as 101 pixels.
    const int width = std::max(1, int(std::ceil(box.width())));
    const int height = std::max(1, int(std::ceil(box.height())));
    // The mesh rasterised by hand: the software renderer has no vertex colours.
    QImage image(width, height, QImage::Format_ARGB32);
    std::array<Rgba, 9> colours;
    for (std::size_t i = 0; i < 9; ++i) {
        colours[i] = unpack(grid[i]);
    }
    // Vertex k of a side lies at (0.62 k - 0.12) of it.
    auto cellOf = [](double f, int& cell, double& local) {
        // Inverts the vertex formula. f = 0.5 gives g = 1, so cell 1 and local 0, exactly the
        // middle vertex. Near f = 0, g is about 0.19, and near f = 1 it is about 1.81, so the
        // outer vertices are approached but not reached inside the box.
        const double g = (f + 0.12) / 0.62;
        cell = std::clamp(int(std::floor(g)), 0, 1);
        local = std::clamp(g - cell, 0.0, 1.0);
    };
    for (int y = 0; y < height; ++y) {
        int row = 0;
        double v = 0;
        // Sampling at the pixel's centre, hence the 0.5, keeps the field symmetric across the
        // image.
        cellOf((y + 0.5) / height, row, v);
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            int column = 0;
            double u = 0;
            cellOf((x + 0.5) / width, column, u);
            // Index of the cell's top left vertex. Row and column are 0 or 1, so b is at most 4
            // and b + 4 stays within the nine colours.
            const std::size_t b = std::size_t(row * 3 + column);
            // Triangles (b, b+1, b+3) and (b+1, b+4, b+3).
            const Rgba c = u + v <= 1.0
                ? mix3(colours[b], 1.0 - u - v, colours[b + 1], u, colours[b + 3], v)
                : mix3(colours[b + 4], u + v - 1.0, colours[b + 1], 1.0 - v, colours[b + 3], 1.0 - u);
            // The three weights add up to 1 in either triangle. With u = 0.75 and v = 0.5 the
            // second applies: b + 4 gets 0.25, b + 1 gets 0.5 and b + 3 gets 0.25. On the diagonal
            // u + v = 1 both formulas agree, so no seam shows.
            line[x] = pack(c);
        }
    }
    painter.save();
    // Source mode replaces the pixels below, alpha included, instead of blending with them.
    // Anything that should lie over the field has to be painted after it.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(box, image);
    painter.restore();
}

CoverColourFieldPainter::CoverColourFieldPainter(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
}

void CoverColourFieldPainter::setColours(const CoverColourGrid& colours)
{
    if (colours == colours_) {
        return;
    }
    colours_ = colours;
    update();
}

void CoverColourFieldPainter::paint(QPainter* painter)
{
    paintCoverColourField(*painter, boundingRect(), colours_);
}

// Replaces the alpha of `colour`, so the alpha it came with has no effect. n stops give 10 (n - 1)
// + 1 results, 31 for the veil's four; fewer than two stops give an empty list.
GradientStops easedAlphaGradient(const QColor& colour, const QList<QPair<double, double>>& stops)
{
    GradientStops out;
    for (qsizetype i = 0; i + 1 < stops.size(); ++i) {
        const auto [p0, a0] = stops.at(i);
        const auto [p1, a1] = stops.at(i + 1);
        // Later segments start at step 1, because their step 0 is the last step of the segment
        // before.
        for (int j = i == 0 ? 0 : 1; j <= 10; ++j) {
            const double t = j / 10.0;
            // Smoothstep flattens the opacity curve at both ends: t = 0.1 gives 0.028 and t = 0.5
            // gives 0.5. Position still moves linearly with t.
            const double s = t * t * (3.0 - 2.0 * t);
            QColor c = colour;
            c.setAlphaF(float(a0 + s * (a1 - a0)));
            out.append({p0 + t * (p1 - p0), c});
        }
    }
    return out;
}

CoverColourGrid showcaseWashTarget(const std::optional<CoverColourGrid>& sampled, const ArtColourAdapter& adapt,
                                   quint32 baseColour)
{
    CoverColourGrid target;
    if (!sampled) {
        target.fill(baseColour);
        return target;
    }
    // An empty adapter passes the sampled colours through unchanged. The flat base colour above is
    // never adapted.
    for (std::size_t i = 0; i < target.size(); ++i) {
        target[i] = adapt ? adapt((*sampled)[i]) : (*sampled)[i];
    }
    return target;
}

ShowcaseColourWash::ShowcaseColourWash(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    animation_.setDuration(kTransitionMs);
    animation_.setEasingCurve(easeOut());
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    // The animation carries just the progress from 0 to 1; the colours are blended here between
    // from_ and target_. Both must therefore be set before the animation starts.
    QObject::connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (target_) {
            CoverColourField from;
            from.colours = from_;
            CoverColourField to;
            to.colours = *target_;
            shown_ = CoverColourField::lerp(from, to, value.toDouble()).colours;
            update();
        }
    });
}

void ShowcaseColourWash::setTarget(const CoverColourGrid& target)
{
    // Asking again for the target already being approached leaves the running transition alone
    // instead of restarting it.
    if (target_ && *target_ == target) {
        return;
    }
    const bool first = !target_;
    target_ = target;
    animation_.stop();
    if (first || reducedMotion_ || !active_) {
        shown_ = target;
        update();
        return;
    }
    // From what is on screen now, mid-transition or not.
    from_ = shown_;
    animation_.start();
}

void ShowcaseColourWash::setReducedMotion(bool reduced)
{
    reducedMotion_ = reduced;
    if (reduced && isAnimating()) {
        // Stopping leaves shown_ at the last blended frame, so it is moved to the target by hand.
        animation_.stop();
        if (target_) {
            shown_ = *target_;
        }
        update();
    }
}

void ShowcaseColourWash::setActive(bool active)
{
    if (active_ == active) {
        return;
    }
    // Set before anything else, so a setTarget call made from an activeChanged handler already
    // sees the new state. The transition is also finished before the signal goes out.
    active_ = active;
    if (!active_ && isAnimating()) {
        animation_.stop();
        if (target_) {
            shown_ = *target_;
        }
        update();
    }
    emit activeChanged();
}

void ShowcaseColourWash::showCover(HomeCells* home, const std::optional<QString>& coverArtId, qint64 revision)
{
    // Kept as a plain pointer and read again by later retarget calls, so `home` has to stay alive
    // until another showCover replaces it. Null is allowed and leads to the base colour.
    home_ = home;
    coverArtId_ = coverArtId.value_or(QString()).trimmed();
    // The old cell is disconnected before it is released, so a late change of the previous cover
    // cannot retarget the wash.
    QObject::disconnect(fieldConnection_);
    fieldCell_.reset();
    if (home_ && !coverArtId_.isEmpty()) {
        fieldCell_ = home_->coverColourField(coverArtId_, revision, CoverArtLoadPriority::background);
        fieldConnection_ = QObject::connect(fieldCell_.get(), &StateCell::changed, this, [this] { retarget(); });
    }
    // Runs without waiting for the cell, so a cached field or the base colour replaces the
    // previous cover's target right away.
    retarget();
}

void ShowcaseColourWash::setArtColourAdapter(ArtColourAdapter adapt)
{
    adapt_ = std::move(adapt);
    retarget();
}

void ShowcaseColourWash::retarget()
{
    // The cell's value wins over the cache, which is asked by cover id alone, without the
    // revision. Calling this often is cheap on screen, since setTarget drops an unchanged target.
    std::optional<CoverColourGrid> sampled;
    if (fieldCell_ && fieldCell_->value()) {
        sampled = fieldCell_->value()->colours;
    } else if (home_ && !coverArtId_.isEmpty()) {
        // Sampled for another view already: shown at once.
        if (const std::optional<CoverColourField> cached = home_->coverColourFieldCache().peek(coverArtId_)) {
            sampled = cached->colours;
        }
    }
    setTarget(showcaseWashTarget(sampled, adapt_, base_.rgba()));
}

void ShowcaseColourWash::setBaseColour(QColor colour)
{
    if (colour != base_) {
        base_ = colour;
        retarget();
        // Needed even though retarget may repaint: with a sampled field the target stays the same
        // and setTarget returns early, yet the backdrop, veil and fades all use base_.
        update();
    }
}

void ShowcaseColourWash::setVeilOpacity(double opacity)
{
    if (opacity != veilOpacity_) {
        veilOpacity_ = opacity;
        update();
    }
}

void ShowcaseColourWash::setFades(bool left, bool right)
{
    if (left != fadeLeft_ || right != fadeRight_) {
        fadeLeft_ = left;
        fadeRight_ = right;
        update();
    }
}

GradientStops ShowcaseColourWash::veilStops() const
{
    return easedAlphaGradient(base_, {{0.0, 1.0}, {0.18, veilOpacity_}, {0.7, veilOpacity_}, {1.0, 1.0}});
}

void ShowcaseColourWash::paint(QPainter* painter)
{
    const QRectF box = boundingRect();
    painter->save();
    painter->setClipRect(box);
    painter->fillRect(box, base_);
    // The field comes before the veil and fades because it overwrites what it covers. The 1 px
    // inset leaves the base colour visible along the top and bottom edges.
    paintCoverColourField(*painter, box.adjusted(0, 1, 0, -1), shown_);

    QLinearGradient veil(QPointF(box.center().x(), box.top()), QPointF(box.center().x(), box.bottom()));
    for (const auto& [position, colour] : veilStops()) {
        veil.setColorAt(position, colour);
    }
    // At a veil opacity of 0.84 the middle band keeps 16 % of the field: a channel of 200 over a
    // black base shows as 32.
    painter->fillRect(box, veil);

    // A box narrower than 40 px gets strips of its own width, so neither reaches outside it.
    const double fade = std::min(kFadeWidth, box.width());
    auto strip = [&](double left, bool opaqueLeft) {
        const QRectF area(left, box.top(), fade, box.height());
        QLinearGradient g(QPointF(area.left(), area.center().y()), QPointF(area.right(), area.center().y()));
        for (const auto& [position, colour] :
             easedAlphaGradient(base_, {{0.0, opaqueLeft ? 1.0 : 0.0}, {1.0, opaqueLeft ? 0.0 : 1.0}})) {
            g.setColorAt(position, colour);
        }
        painter->fillRect(area, g);
    };
    if (fadeLeft_) {
        strip(box.left(), true);
    }
    if (fadeRight_) {
        // Starts one fade width before the right edge and runs from clear to opaque: in a box 300
        // px wide it covers 260 to 300.
        strip(box.right() - fade, false);
    }
    painter->restore();
}

} // namespace tarlo
