/*
 * Paints a blurred copy of another text item's lines. setSource() subscribes to the source's
 * layout properties by name, so a change there, or in the shadow's own colour, blur or offset,
 * schedules a repaint. paint() then reads the source afresh, has textLines() lay the text out
 * again, draws the lines into an offscreen image at device resolution, blurs that image and draws
 * it into the item. No layout is kept between paints.
 */
#include "common_widgets/text_shadow.h"

#include "common_widgets/card_shadow.h"

#include <QFontMetricsF>
#include <QImage>
#include <QJSValue>
#include <QPainter>
#include <QQuickWindow>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace tarlo {
namespace {

// The text's properties that change its lines.
constexpr const char* kLayoutProperties[] = {
    "text", "font", "fontInfo", "width", "wrapMode", "maximumLineCount", "elide", "effectiveHorizontalAlignment",
    "visible",
};

// The font the text is drawn in: a text that fits itself to its box shows a
// smaller size than the one it was given.
QFont shownFont(const QQuickItem& text)
{
    QFont font = text.property("font").value<QFont>();
    const QJSValue info = text.property("fontInfo").value<QJSValue>();
    // An item without fontInfo, or one that reports 0, keeps the font it was given.
    const int shownSize = info.isObject() ? info.property(QStringLiteral("pixelSize")).toInt() : 0;
    if (shownSize > 0 && shownSize != font.pixelSize()) {
        font.setPixelSize(shownSize);
    }
    return font;
}

struct ShadowLine {
    QString text;
    double x = 0;
    double baseline = 0;
};

// The lines a Text shows, laid out as it lays them out: wrapped at its width
// when it wraps, cut at its line limit, and the last one shown elided when
// text was cut or it does not fit.
std::vector<ShadowLine> textLines(const QQuickItem& text)
{
    const QString content = text.property("text").toString();
    const QFont font = shownFont(text);
    const double width = text.width();
    const int wrapMode = text.property("wrapMode").toInt();
    // A missing property means no limit, and a limit below 1 counts as 1, so the cut below leaves
    // at least one line.
    const int maximumLines = std::max(1, text.property("maximumLineCount").isValid()
                                             ? text.property("maximumLineCount").toInt() : INT_MAX);
    const QVariant elideValue = text.property("elide");
    const auto elide = elideValue.isValid() ? Qt::TextElideMode(elideValue.toInt()) : Qt::ElideNone;
    const int alignment = text.property("effectiveHorizontalAlignment").toInt();
    const QFontMetricsF metrics(font);
    const bool wraps = wrapMode != QTextOption::NoWrap && width > 0;

    QString flat = content;
    // QTextLayout breaks lines at the separator character, not at a newline. The swap is one
    // character for one, so positions in `flat` match those in the content.
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(wraps ? QTextOption::WrapMode(wrapMode) : QTextOption::NoWrap);
    layout.setTextOption(option);
    struct Range {
        int start = 0;
        int length = 0;
        double width = 0;
    };
    std::vector<Range> ranges;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Without wrapping, the huge width leaves only the separators to break lines; the natural
        // width is compared with the real one later.
        line.setLineWidth(wraps ? width : 1e9);
        ranges.push_back({line.textStart(), line.textLength(), line.naturalTextWidth()});
    }
    layout.endLayout();

    // Five lines under a limit of 2 keep ranges 0 and 1. With an elide mode and a width set, `cut`
    // then sends the second through the eliding step even if it fits by itself.
    const bool cut = int(ranges.size()) > maximumLines;
    if (cut) {
        ranges.resize(size_t(maximumLines));
    }
    std::vector<ShadowLine> lines;
    const double height = metrics.ascent() + metrics.descent();
    for (size_t i = 0; i < ranges.size(); ++i) {
        const Range& range = ranges[i];
        const bool last = i + 1 == ranges.size();
        QString shown = flat.mid(range.start, range.length);
        double shownWidth = range.width;
        if (last && elide != Qt::ElideNone && width > 0 && (cut || range.width > width)) {
            // The rest of the text goes into the last line's ellipsis.
            QString rest = flat.mid(range.start);
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            shown = metrics.elidedText(rest, elide, width);
            // Measured again because the alignment below needs the width of the elided text, not
            // that of the laid-out range.
            shownWidth = metrics.horizontalAdvance(shown);
        }
        // This changes only the string to draw; the width that places the line is already fixed.
        while (!shown.isEmpty() && (shown.back().isSpace() || shown.back() == QChar::LineSeparator)) {
            shown.chop(1);
        }
        // In a width of 200, a line of 150 starts at 50 when right-aligned and at 25 when centred.
        // Other alignments start at 0.
        double x = 0;
        if (alignment & Qt::AlignRight) {
            x = width - shownWidth;
        } else if (alignment & Qt::AlignHCenter) {
            x = (width - shownWidth) / 2;
        }
        // Lines are one ascent plus descent apart, without the font's leading: with 12 and 3 the
        // baselines are at 12, 27 and 42.
        lines.push_back({shown, x, double(i) * height + metrics.ascent()});
    }
    return lines;
}

} // namespace

TextShadow::TextShadow(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void TextShadow::setSource(QQuickItem* source)
{
    if (source_ == source) {
        return;
    }
    // Without this the former source would go on repainting this item. A source already destroyed
    // reads as null here, and Qt has dropped its connections.
    if (source_) {
        disconnect(source_, nullptr, this, nullptr);
    }
    source_ = source;
    if (source_) {
        const QMetaObject* meta = source_->metaObject();
        // The slot is found by its signature as text, so renaming it means changing this string as
        // well; the compiler does not check it.
        const int slot = metaObject()->indexOfSlot("sourceLayoutChanged()");
        for (const char* name : kLayoutProperties) {
            const int index = meta->indexOfProperty(name);
            // Any QQuickItem can be a source, so properties it lacks, or that have no change
            // signal, are passed over.
            if (index >= 0 && meta->property(index).hasNotifySignal()) {
                QMetaObject::connect(source_, meta->property(index).notifySignalIndex(), this, slot);
            }
        }
    }
    update();
    emit sourceChanged();
}

void TextShadow::sourceLayoutChanged()
{
    update();
}

// The member is written before the signal, so handlers read the new value. shapeChanged() also
// stands for extent, which lets margins bound to it follow a new blur or offset.
#define TARLO_TEXT_SHADOW_SETTER(name, member, type)                                                              \
    void TextShadow::name(type value)                                                                             \
    {                                                                                                             \
        if (member == value) {                                                                                    \
            return;                                                                                               \
        }                                                                                                         \
        member = value;                                                                                           \
        update();                                                                                                 \
        emit shapeChanged();                                                                                      \
    }

TARLO_TEXT_SHADOW_SETTER(setColor, color_, const QColor&)
TARLO_TEXT_SHADOW_SETTER(setBlur, blur_, double)
TARLO_TEXT_SHADOW_SETTER(setOffsetX, offsetX_, double)
TARLO_TEXT_SHADOW_SETTER(setOffsetY, offsetY_, double)

#undef TARLO_TEXT_SHADOW_SETTER

double TextShadow::extent() const
{
    // Three box passes of blur / 2 each way spread a pixel by about 1.5 × blur.
    return std::ceil(1.5 * std::max(0.0, blur_)) + std::ceil(std::max(std::abs(offsetX_), std::abs(offsetY_)));
}

void TextShadow::paint(QPainter* painter)
{
    // Also covers a source destroyed since it was set, as the QPointer is then null. An image
    // without area could not be painted on.
    if (!source_ || color_.alpha() == 0 || width() <= 0 || height() <= 0) {
        return;
    }
    const std::vector<ShadowLine> lines = textLines(*source_);
    if (lines.empty()) {
        return;
    }
    // Outside a window a ratio of 1 is assumed. At a ratio of 2, an item of 100 × 20.4 gets an
    // image of 200 × 41 pixels, rounded up so that no edge is lost.
    const double scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    QImage image(QSize(int(std::ceil(width() * scale)), int(std::ceil(height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The enclosing block ends this painter before the blur works on the same image. Its scale
        // lets the drawing below use item units.
        QPainter shadow(&image);
        shadow.setRenderHint(QPainter::TextAntialiasing);
        shadow.scale(scale, scale);
        shadow.setFont(shownFont(*source_));
        shadow.setPen(color_);
        // The text's origin within this item, moved by the offset.
        const QPointF origin = mapFromItem(source_, QPointF(0, 0)) + QPointF(offsetX_, offsetY_);
        for (const ShadowLine& line : lines) {
            shadow.drawText(origin + QPointF(line.x, line.baseline), line.text);
        }
    }
    // The image is in device pixels, so the radius is too: a blur of 2 at a ratio of 1.5 becomes
    // 3.
    blurImage(image, blur_ * scale);
    painter->drawImage(QRectF(0, 0, width(), height()), image);
}

} // namespace tarlo
