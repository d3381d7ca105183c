/*
 * Fits a title into a limited width and number of lines while keeping its version tail in view.
 * layoutVersionLine separates the tail from the head, then either returns the default layout,
 * hands out both parts for a single line, or shortens the head around an ellipsis for several
 * lines. The model gathers the inputs: each setter that sees a real change runs relayout, which
 * computes a result only after componentComplete and announces it only when it differs from the
 * last one.
 */
#include "common_widgets/version_keeping_line.h"

#include "utils/ecma_regex.h"
#include "utils/metadata_normalization.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <cmath>
#include <vector>

namespace tarlo {
namespace {

// Code points of strongly left-to-right and right-to-left scripts, as the
// direction tests count them.
constexpr auto kLtrChars = u"A-Za-z\\u00C0-\\u00D6\\u00D8-\\u00F6\\u00F8-\\u02B8\\u0300-\\u0590\\u0800-\\u1FFF"
                           u"\\u2C00-\\uFB1C\\uFDFE-\\uFE6F\\uFEFD-\\uFFFF";
constexpr auto kRtlChars = u"\\u0591-\\u07FF\\uFB1D-\\uFDFD\\uFE70-\\uFEFC";

QRegularExpression directionPattern(QStringView pattern)
{
    return QRegularExpression(ecmaToPcre(pattern.toString()), QRegularExpression::UseUnicodePropertiesOption);
}

const QRegularExpression& rtlStart()
{
    // The first strongly directional character decides: all that is not left-to-right is skipped,
    // then a right-to-left one must follow. Digits and blanks are in neither class, so "12 abc"
    // fails here and matches ltrStart.
    static const QRegularExpression re = directionPattern(
        QStringLiteral("^[^%1]*[%2]").arg(QStringView(kLtrChars), QStringView(kRtlChars)));
    return re;
}

const QRegularExpression& ltrStart()
{
    static const QRegularExpression re = directionPattern(
        QStringLiteral("^[^%1]*[%2]").arg(QStringView(kRtlChars), QStringView(kLtrChars)));
    return re;
}

// Largest share of the available width the tail may take: at a width of 200, a tail wider than 110
// gets the default layout.
constexpr double kTailShare = 0.55;

bool unbounded(double width)
{
    // NaN, infinity and negative widths all mean that there is no limit to fit into.
    return !std::isfinite(width) || width < 0;
}

// Offsets of the grapheme cluster ends of a text, in order.
std::vector<qsizetype> clusterEnds(const QString& text)
{
    std::vector<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder returns -1 past the last boundary, which ends the loop. Cutting only at these
    // offsets keeps a letter together with its combining accent.
    while (finder.toNextBoundary() > 0) {
        ends.push_back(finder.position());
    }
    return ends;
}

} // namespace

bool startsWithRtl(const QString& text)
{
    return matchIn(rtlStart(), text).hasMatch();
}

bool startsWithLtr(const QString& text)
{
    return matchIn(ltrStart(), text).hasMatch();
}

std::optional<KeptVersionTail> keptVersionTail(const QString& text)
{
    const VersionTail split = splitVersionTail(text);
    // No tail is kept when the head would be blank, as nothing would be left to shorten, or when
    // the tail is a credit.
    if (split.tail.isEmpty() || split.main.trimmed().isEmpty() || isCreditTail(split.tail)) {
        return std::nullopt;
    }
    return KeptVersionTail{split.main, split.tail};
}

double measuredLineWidth(const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    double width = 0;
    if (line.isValid()) {
        // A width far beyond real text, so the natural width is measured without the line being
        // limited.
        line.setLineWidth(std::numeric_limits<float>::max() / 4);
        width = line.naturalTextWidth();
    }
    layout.endLayout();
    // Rounded up so that a box of this width is not a fraction too narrow: 80.2 becomes 81.
    return std::ceil(width);
}

bool fitsInLines(const QString& text, const QFont& font, double width, int maxLines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    // As Text.Wrap lays it out.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // One line over the limit settles the answer, so the rest of a long text is not laid out.
        if (++lines > maxLines) {
            break;
        }
    }
    layout.endLayout();
    return lines <= maxLines;
}

VersionLineLayout layoutVersionLine(const VersionLineInputs& in)
{
    VersionLineLayout base;
    if (!in.keepVersion) {
        return base;
    }
    const std::optional<KeptVersionTail> kept = keptVersionTail(in.text);
    if (!kept) {
        return base;
    }
    std::optional<Qt::LayoutDirection> direction;
    // The head alone sets the direction; it stays unset when the head has no strongly directional
    // character.
    if (startsWithRtl(kept->head)) {
        direction = Qt::RightToLeft;
    } else if (startsWithLtr(kept->head)) {
        direction = Qt::LeftToRight;
    }
    if (unbounded(in.availableWidth)) {
        return base;
    }
    const double width = in.availableWidth;
    const double tailWidth = measuredLineWidth(kept->tail, in.font);
    if (tailWidth > width * kTailShare) {
        return base;
    }
    if (in.maxLines < 2) {
        // On a single line, text that fits whole needs no special form; otherwise head and tail
        // are returned apart, with no shortened text.
        if (measuredLineWidth(in.text, in.font) <= width) {
            return base;
        }
        return {.form = VersionLineLayout::Form::split, .head = kept->head, .tail = kept->tail, .direction = direction};
    }
    if (fitsInLines(in.text, in.font, width, in.maxLines)) {
        return base;
    }
    const std::vector<qsizetype> ends = clusterEnds(kept->head);
    const auto candidate = [&](std::size_t clusters) {
        // Blanks before the ellipsis are dropped: five clusters of "Blue Sky" give "Blue ", which
        // becomes "Blue…" followed by the tail.
        const QString start = clusters == 0 ? QString() : kept->head.left(ends[clusters - 1]);
        QString trimmed = start;
        while (!trimmed.isEmpty() && trimmed.back().isSpace()) {
            trimmed.chop(1);
        }
        return trimmed + QChar(0x2026) + kept->tail;
    };
    // Binary search for the largest number of head clusters that still fits. It relies on a longer
    // head not fitting where a shorter one fails. If none fits, low stays 0 and the result is the
    // ellipsis and the tail alone, a form the loop does not test.
    std::size_t low = 0;
    std::size_t high = ends.size();
    while (low < high) {
        // Rounding up is needed for the loop to end: with low 3 and high 4, rounding down would
        // test 3 again and again.
        const std::size_t mid = (low + high + 1) / 2;
        if (fitsInLines(candidate(mid), in.font, width, in.maxLines)) {
            low = mid;
        } else {
            high = mid - 1;
        }
    }
    return {.form = VersionLineLayout::Form::shortened,
            .head = kept->head,
            .tail = kept->tail,
            .text = candidate(low),
            .direction = direction};
}

void VersionKeepingLineModel::setText(const QString& text)
{
    if (text != in_.text) {
        in_.text = text;
        relayout();
    }
}

void VersionKeepingLineModel::setFont(const QFont& font)
{
    if (font != in_.font) {
        in_.font = font;
        relayout();
    }
}

void VersionKeepingLineModel::setAvailableWidth(double width)
{
    // One value stands for all unbounded widths. NaN differs even from itself, so storing it would
    // cause a relayout on each call.
    if (unbounded(width)) {
        width = std::numeric_limits<double>::infinity();
    }
    if (width != in_.availableWidth) {
        in_.availableWidth = width;
        relayout();
    }
}

void VersionKeepingLineModel::setMaxLines(int lines)
{
    if (lines != in_.maxLines) {
        in_.maxLines = lines;
        relayout();
    }
}

void VersionKeepingLineModel::setKeepVersion(bool keep)
{
    if (keep != in_.keepVersion) {
        in_.keepVersion = keep;
        relayout();
    }
}

void VersionKeepingLineModel::componentComplete()
{
    // Until this point the setters only store their values, so the first layout sees the full set
    // of inputs instead of being computed once per property.
    building_ = false;
    relayout();
}

void VersionKeepingLineModel::relayout()
{
    // Sent before the building check, so that readers of the inputs hear of changes even while no
    // layout is computed.
    emit inputsChanged();
    if (building_) {
        return;
    }
    VersionLineLayout next = layoutVersionLine(in_);
    if (next != layout_) {
        layout_ = std::move(next);
        emit layoutChanged();
    }
}

} // namespace tarlo
