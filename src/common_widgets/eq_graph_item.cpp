/*
 * Draws the equalizer graph and turns mouse, wheel and key events into calls on an
 * EqGraphEditorModel. Inputs flow one way: from the host or the configuration property through
 * setInputs into the model, and from there into paint and bandNodes. Edits go back through the
 * callbacks given to that model, whose changed callback asks for a repaint and emits modelChanged.
 * The item keeps its own copy of options, callbacks and inputs, because rebuildModel replaces the
 * whole model and feeds them in again. Label layouts sit in one process-wide cache behind a mutex.
 */
#include "common_widgets/eq_graph_item.h"

#include "common_widgets/tarlo_haptics.h"
#include "common_widgets/track_row_layout.h"
#include "features/equalizer/presentation/eq_number_labels.h"
#include "utils/bounded_lru_map.h"

#include <QGuiApplication>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>
#include <QStyleHints>

#include <cmath>

namespace tarlo {

namespace {

// Texts are laid out once per text, style and scale, for all graphs. Each
// window paints on its own render thread, hence the lock.
BoundedLruMap<QString, std::shared_ptr<QStaticText>>& labelCache()
{
    // A function-local static is built on first use, so no cache exists until a label is painted
    // or counted.
    static BoundedLruMap<QString, std::shared_ptr<QStaticText>> cache(EqGraphItem::kLabelCacheCapacity);
    return cache;
}

QMutex& labelCacheLock()
{
    static QMutex lock;
    return lock;
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// Upper bound for the text scale inside the graph. Larger user settings stop here, so a 10 px
// label grows to 14 px at most.
constexpr double kMaxTextScale = 1.4;

} // namespace

EqGraphItem::EqGraphItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    // Band nodes are computed from the model, so each model change makes them stale too. A resize
    // emits nodesChanged by itself in geometryChange.
    connect(this, &EqGraphItem::modelChanged, this, &EqGraphItem::nodesChanged);
    setAntialiasing(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setFlag(ItemIsFocusScope, false);
    setActiveFocusOnTab(true);
    // Default haptics, used until a host supplies its own. setCallbacks carries this one over when
    // the new set has none.
    callbacks_.haptic = [](EqGraphHaptic haptic) {
        const Haptic kind = haptic == EqGraphHaptic::firm   ? Haptic::firm
                            : haptic == EqGraphHaptic::tick ? Haptic::tick
                                                            : Haptic::contextClick;
        TarloHaptics::play(HapticCategory::slidersAndRulers, kind);
    };
    // Text scale and label font share this signal with the colours. They affect painting only, so
    // a repaint is enough and the model is left alone.
    connect(this, &EqGraphItem::colorsChanged, this, [this] { update(); });
    // Must run before the constructor returns: the accessors and event handlers dereference model_
    // without checking it.
    rebuildModel();
}

EqGraphItem::~EqGraphItem() = default;

// Replaces the model and brings the new one up to date from the stored options, callbacks and
// inputs. Anything else the old model held, such as a drag under way, is gone with it.
void EqGraphItem::rebuildModel()
{
    // Only this local copy gets the wrapped changed callback. Were the wrapper stored in
    // callbacks_, each rebuild would wrap the previous wrapper again, and one change would repaint
    // and signal several times.
    EqGraphEditorModel::Callbacks callbacks = callbacks_;
    const auto changed = callbacks_.changed;
    callbacks.changed = [this, changed] {
        update();
        emit modelChanged();
        // The host's own callback is optional and comes last, after the repaint is requested and
        // modelChanged has gone out.
        if (changed) {
            changed();
        }
    };
    model_ = std::make_unique<EqGraphEditorModel>(options_, callbacks);
    model_->setGraphSize(size());
    model_->setInputs(configuration_, selected_, sampleRate_);
    // A preview takes no part in keyboard focus; this overrides the setting made in the
    // constructor.
    setActiveFocusOnTab(!options_.preview);
    if (host_) {
        // The host keeps these callbacks and may outlive the graph, so they hold a guarded pointer
        // that turns null when the item is destroyed. They also look up model_ at call time, so
        // they reach the current model after a rebuild.
        QPointer<EqGraphItem> self(this);
        host_->attachGraph(
            [self] {
                if (self) {
                    self->model_->endWheel();
                }
            },
            [self] {
                if (self) {
                    self->model_->revealOutput();
                }
            });
    }
    update();
    emit modelChanged();
}

void EqGraphItem::setHost(QObject* host)
{
    // An object that is not an EqGraphHost casts to null and is treated as no host at all.
    auto* graphHost = qobject_cast<EqGraphHost*>(host);
    if (graphHost == host_) {
        return;
    }
    // Drops the link to the previous host, whose later signals would otherwise still trigger a
    // pull. Before the first host this is an empty connection and nothing happens.
    disconnect(hostInputs_);
    host_ = graphHost;
    if (graphHost) {
        // host_ has to be set already, because setCallbacks rebuilds the model and rebuildModel
        // attaches the graph to host_.
        setCallbacks(graphHost->graphCallbacks());
        const auto pull = [this] {
            // host_ clears itself when the host is destroyed, so the check covers a pull after
            // that.
            if (host_) {
                setInteractive(host_->graphInteractive());
                setInputs(host_->graphConfiguration(), host_->graphSelection(), host_->graphSampleRate());
            }
        };
        hostInputs_ = connect(graphHost, &EqGraphHost::graphInputsChanged, this, pull);
        // The signal only reports later changes; this first pull fetches the state the host
        // already has.
        pull();
    }
    emit optionsChanged();
}

void EqGraphItem::setPreview(bool preview)
{
    if (options_.preview != preview) {
        options_.preview = preview;
        // The model takes this option at construction, so the change needs a new one. Interactive
        // and compact have setters on the model and keep it.
        rebuildModel();
        emit optionsChanged();
    }
}

void EqGraphItem::setInteractive(bool interactive)
{
    if (options_.interactive != interactive) {
        options_.interactive = interactive;
        model_->setInteractive(interactive);
        emit optionsChanged();
    }
}

void EqGraphItem::setMinimumRangeDb(double range)
{
    if (options_.minimumRangeDb != range) {
        options_.minimumRangeDb = range;
        rebuildModel();
        emit optionsChanged();
    }
}

void EqGraphItem::setCompact(bool compact)
{
    if (options_.compact != compact) {
        options_.compact = compact;
        model_->setCompact(compact);
        emit optionsChanged();
        // The toolbar and readout bindings follow modelChanged, so they have to be told as well as
        // those on the option itself.
        emit modelChanged();
    }
}

void EqGraphItem::setConfigurationValue(const QVariant& configuration)
{
    // With a host attached the host alone decides what is shown, so the property is ignored. So is
    // a value that does not convert to EqConfiguration. Without a host there is no selection,
    // hence the nullopt.
    if (!host_ && configuration.canConvert<EqConfiguration>()) {
        setInputs(configuration.value<EqConfiguration>(), std::nullopt, sampleRate_);
        emit optionsChanged();
    }
}

void EqGraphItem::setSampleRate(double rate)
{
    // The test for a positive rate also turns away NaN, since a comparison with NaN is false.
    if (!host_ && rate > 0 && rate != sampleRate_) {
        setInputs(configuration_, selected_, rate);
        emit optionsChanged();
    }
}

QList<EqGraphBandNode> EqGraphItem::bandNodes() const
{
    QList<EqGraphBandNode> nodes;
    // A preview has no handles, so it offers no nodes either.
    if (options_.preview) {
        return nodes;
    }
    const EqGraphGeometry g = model_->geometry();
    const EqConfiguration& configuration = model_->configuration();
    for (int i = 0; i < configuration.filters.size(); ++i) {
        const QPointF at = g.handleOffset(configuration.filters[i]);
        // Centred on the handle, shifted to stay inside the graph area.
        const double x = std::clamp(at.x() - 24, 0.0, std::max(0.0, width() - 48));
        // The inner max keeps the upper bound from falling below zero, which std::clamp does not
        // allow. In a graph 300 high, a handle at 10 gives -14 and is moved to 0, and one at 290
        // gives 266 and is moved to 252. At a height of 40 the bounds are both 0.
        const double y = std::clamp(at.y() - 24, 0.0, std::max(0.0, height() - 48));
        nodes << EqGraphBandNode{.band = i,
                                 .x = x,
                                 .y = y,
                                 .label = model_->bandAccessibleLabel(i),
                                 .value = model_->bandAccessibleValue(i),
                                 .increasedValue = model_->bandAccessibleValue(i, 0.1),
                                 .decreasedValue = model_->bandAccessibleValue(i, -0.1),
                                 .selected = model_->selected() == i,
                                 .hasGain = eqFilterHasGain(configuration.filters[i].type)};
    }
    return nodes;
}

QString EqGraphItem::preampSliderValue(double preampDb) const
{
    return QStringLiteral("Preamp ") + formatEqNumber(preampDb) + QStringLiteral(" dB");
}

QString EqGraphItem::preampNodeValue(double delta) const
{
    // Clamped to the preamp range, so the announced result of a step stops at the limit: 23.95
    // moved by 0.1 reads as 24, not 24.05.
    const double value = std::clamp(model_->configuration().preampDb + delta, -60.0, 24.0);
    return formatSignedEqNumber(value) + QStringLiteral(" dB");
}

void EqGraphItem::selectBandNode(int band)
{
    // The select callback may be unset, and the band index comes from QML, so both are checked
    // before the call. The item's own selection changes only when the host sends new inputs.
    if (options_.interactive && !options_.preview && callbacks_.select && band >= 0
        && band < model_->configuration().filters.size()) {
        callbacks_.select(band);
    }
}

void EqGraphItem::setCallbacks(EqGraphEditorModel::Callbacks callbacks)
{
    if (!callbacks.haptic) {
        callbacks.haptic = callbacks_.haptic;
    }
    callbacks_ = std::move(callbacks);
    rebuildModel();
}

void EqGraphItem::setInputs(const EqConfiguration& configuration, std::optional<int> selected, double sampleRate)
{
    // Kept so that rebuildModel can feed the same state to a new model.
    configuration_ = configuration;
    selected_ = selected;
    sampleRate_ = sampleRate;
    model_->setInputs(configuration, selected, sampleRate);
    update();
    emit modelChanged();
}

void EqGraphItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // The model needs the new size before nodesChanged goes out, because listeners then read
    // bandNodes, which uses the model's geometry.
    model_->setGraphSize(newGeometry.size());
    emit nodesChanged();
}

qsizetype EqGraphItem::cachedLabelCount()
{
    const QMutexLocker locker(&labelCacheLock());
    return labelCache().size();
}

QFont EqGraphItem::fontFor(double size, bool bold, bool scaled) const
{
    QFont font = labelFont_;
    // Rounded to whole pixels and never below 1, as a pixel size must be positive. With size 10
    // and a text scale of 2 the cap gives 14; an unscaled 9.5 rounds up to 10.
    font.setPixelSize(std::max(1, int(std::lround(size * (scaled ? std::min(textScale_, kMaxTextScale) : 1.0)))));
    font.setWeight(bold ? QFont::DemiBold : QFont::Normal);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    return font;
}

// Must be called with the same size, weight and scaling as the matching paintLabel, or the text
// will not fit the box computed from it.
QSizeF EqGraphItem::labelSize(const QString& text, double size, bool bold, bool scaled) const
{
    const QFont font = fontFor(size, bold, scaled);
    // Figures as wide as the widest one, as the shell lays out numbers.
    return {tabularTextWidth(text, font), QFontMetricsF(font).height() * 1.1};
}

void EqGraphItem::paintLabel(QPainter* painter, const QString& text, QPointF topLeft, const QColor& color, double size,
                             bool bold, bool scaled)
{
    const QFont font = fontFor(size, bold, scaled);
    // The font key carries size and weight, so each text scale gets its own entry. The separator
    // character keeps the end of the text apart from the start of the font key. Colour is left out
    // because the pen supplies it when drawing.
    const QString key = text + QChar(0x1f) + font.key();
    std::shared_ptr<QStaticText> laidOut;
    {
        // The lock spans lookup and insertion, so two threads missing the same label cannot both
        // lay it out. It is released before drawing; the shared pointer keeps the layout alive
        // even if another thread evicts the entry meanwhile.
        const QMutexLocker locker(&labelCacheLock());
        laidOut = labelCache().lookup(key).value_or(nullptr);
        if (!laidOut) {
            laidOut = std::make_shared<QStaticText>(text);
            laidOut->setTextFormat(Qt::PlainText);
            laidOut->prepare(QTransform(), font);
            labelCache().put(key, laidOut);
        }
    }
    painter->setFont(font);
    painter->setPen(color);
    painter->drawStaticText(topLeft, *laidOut);
}

void EqGraphItem::paint(QPainter* painter)
{
    const EqGraphGeometry g = model_->geometry();
    const QRectF plot = g.plotRect();
    // Below this size nothing is drawn at all, not even the grid.
    if (plot.width() < 32 || plot.height() < 24) {
        return;
    }
    const EqGraphSamples& samples = model_->samples();
    const EqConfiguration& configuration = model_->configuration();
    const bool preview = options_.preview;
    std::optional<int> selected = model_->selected();
    // The selection and the filter list can disagree, for instance after a band was removed. An
    // index outside the list counts as no selection, since the code below indexes filters with it.
    if (selected && (*selected < 0 || *selected >= configuration.filters.size())) {
        selected.reset();
    }
    painter->setRenderHint(QPainter::Antialiasing, true);

    std::optional<QRectF> chip;
    QString chipText;
    if (selected && !preview) {
        // Worked out before the axis labels, because their placement takes the chip's rectangle
        // into account. The chip itself is painted last, over the handles. It has a value exactly
        // when a band is selected and this is no preview.
        chipText = eqBandChipText(configuration.filters[*selected]);
        chip = eqBandChipRect(g, width(), g.xForFrequency(configuration.filters[*selected].frequencyHz),
                              labelSize(chipText, 10, true, true));
    }

    // Grid and axis labels.
    const double range = g.rangeDb();
    for (const EqGainLine& line : eqGainLines(range, plot.height())) {
        const double y = g.yForGain(line.gainDb);
        QPen pen = line.zero    ? QPen(outline_, 1)
                   : line.major ? QPen(outlineVariant_, 0.8)
                                : QPen(withOpacity(outlineVariant_, 0.45), 0.6);
        painter->setPen(pen);
        painter->drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        if (line.label) {
            // Right-aligned: the label ends 4 px left of the plot and is centred on its line.
            const QSizeF size = labelSize(*line.label, 10, false, true);
            paintLabel(painter, *line.label, QPointF(plot.left() - 4 - size.width(), y - size.height() / 2),
                       onSurfaceVariant_, 10, false, true);
        }
    }
    for (const EqFrequencyLine& line : eqFrequencyLines()) {
        const double x = g.xForFrequency(line.frequencyHz);
        painter->setPen(line.major ? QPen(outlineVariant_, 0.8) : QPen(withOpacity(outlineVariant_, 0.45), 0.6));
        painter->drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    const auto measure = [this](const QString& text) { return labelSize(text, 10, false, true); };
    for (const EqPlacedLabel& placed : eqPlaceFrequencyLabels(g, width(), measure, chip)) {
        paintLabel(painter, eqFrequencyLines()[placed.line].label, placed.rect.topLeft(), onSurfaceVariant_, 10, false,
                   true);
    }

    // Builds a curve from samples, shifted by offset dB. Points beyond the given edges are pulled
    // onto them, so the curve runs along the edge and comes back in at the right frequency.
    const auto polyline = [&](const QList<EqGraphPoint>& points, double offset, double top, double bottom) {
        QPainterPath path;
        for (qsizetype i = 0; i < points.size(); ++i) {
            const QPointF p(g.xForFrequency(points[i].frequencyHz),
                            std::clamp(g.yForGain(points[i].levelDb + offset), top, bottom));
            i == 0 ? path.moveTo(p) : path.lineTo(p);
        }
        return path;
    };

    painter->save();
    // One pixel of slack on each side keeps strokes on the plot's edge from being cut in half.
    painter->setClipRect(plot.adjusted(-1, -1, 1, 1));
    if (selected && !preview) {
        QPen dashed(withOpacity(primary_, 0.35), 1);
        dashed.setDashPattern({6, 4});
        painter->setPen(dashed);
        const double x = g.xForFrequency(configuration.filters[*selected].frequencyHz);
        painter->drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    if (!samples.selectedResponse.isEmpty()) {
        QPainterPath band = polyline(samples.selectedResponse, 0, plot.top() - 2, plot.bottom() + 2);
        QPainterPath area = band;
        // Closes the curve into an area by going back along the 0 dB line from the last frequency
        // to the first, so boosts fill downwards and cuts fill upwards.
        area.lineTo(g.xForFrequency(samples.selectedResponse.last().frequencyHz), g.yForGain(0));
        area.lineTo(g.xForFrequency(samples.selectedResponse.first().frequencyHz), g.yForGain(0));
        area.closeSubpath();
        painter->fillPath(area, withOpacity(primary_, 0.16));
        painter->strokePath(band, QPen(withOpacity(primary_, 0.55), 1.25));
    }
    if (!samples.filterResponse.isEmpty()) {
        // A disabled equalizer shows a fainter curve, except in a preview, which has full opacity
        // either way.
        const double opacity = configuration.enabled || preview ? 1.0 : 0.6;
        QPen pen(withOpacity(primary_, opacity), 2.5);
        pen.setJoinStyle(Qt::RoundJoin);
        // Clamped 2 px outside the plot while the clip ends 1 px outside. Half of the 2.5 px
        // stroke is 1.25 px, so an out-of-range stretch leaves at most a quarter pixel visible,
        // and the clipping markers show it instead.
        painter->strokePath(polyline(samples.filterResponse, 0, plot.top() - 2, plot.bottom() + 2), pen);
    }
    // Empty when there is no output curve to show; the legend further down depends on the same
    // value.
    const std::optional<double> offset = model_->outputOffsetDb();
    if (offset && !samples.filterResponse.isEmpty()) {
        QPen dashed(onSurfaceVariant_, 1.75);
        // In pen widths: 6 drawn, 4 left out; one path keeps the phase running.
        dashed.setDashPattern({6 / 1.75, 4 / 1.75});
        // Clamped to the plot edge itself, unlike the filter curve, so an out-of-range output
        // stays visible as a dashed line along the edge.
        painter->strokePath(polyline(samples.filterResponse, *offset, plot.top(), plot.bottom()), dashed);
    }
    // Ends the clip, which would otherwise trim the 3 px markers and the handles and tooltip near
    // the edges.
    painter->restore();

    // Clipping markers along the edge the curve left.
    QPen marker(error_, 3);
    marker.setCapStyle(Qt::RoundCap);
    painter->setPen(marker);
    for (const bool above : {true, false}) {
        const double y = above ? plot.top() : plot.bottom();
        // Each run is a pair of indices into filterResponse, and both ends are drawn, so last is
        // inclusive.
        for (const auto& [first, last] : eqClippingRuns(samples.filterResponse, range, above)) {
            painter->drawLine(QPointF(g.xForFrequency(samples.filterResponse[first].frequencyHz), y),
                              QPointF(g.xForFrequency(samples.filterResponse[last].frequencyHz), y));
        }
    }

    if (offset) {
        double top = plot.top() + 6;
        const QString labels[] = {QStringLiteral("Filter Response"), QStringLiteral("Output Response")};
        for (int i = 0; i < 2; ++i) {
            const QSizeF size = labelSize(labels[i], 10, false, true);
            painter->setPen(Qt::NoPen);
            painter->setBrush(withOpacity(surfaceContainerHigh_, 0.85));
            // The text starts 28 px inside the box, after the line sample, and the extra 36 px
            // leaves 8 px behind it. Rows advance by the text height plus 6 while boxes are 4 px
            // taller than the text, so 2 px remain between them.
            painter->drawRoundedRect(QRectF(plot.left() + 4, top - 2, size.width() + 36, size.height() + 4), 4, 4);
            QPen sample = i == 0 ? QPen(primary_, 2.5) : QPen(onSurfaceVariant_, 1.75);
            if (i == 1) {
                sample.setDashPattern({6 / 1.75, 4 / 1.75});
            }
            painter->setPen(sample);
            painter->drawLine(QPointF(plot.left() + 8, top + size.height() / 2),
                              QPointF(plot.left() + 28, top + size.height() / 2));
            paintLabel(painter, labels[i], QPointF(plot.left() + 32, top), onSurface_, 10, false, true);
            top += size.height() + 6;
        }
    }
    if (preview) {
        return;
    }

    // Handles, the selected one last.
    const double r = eqHandleRadius(int(configuration.filters.size()));
    QList<QPointF> handles;
    for (const EqFilter& filter : configuration.filters) {
        handles << g.handleOffset(filter);
    }
    const QList<bool> numbers = eqHandleNumbersShown(handles, r, selected);
    for (int i = 0; i < handles.size(); ++i) {
        // An empty selection compares unequal to every index, so without one all handles are drawn
        // here.
        if (i == selected) {
            continue;
        }
        const bool on = configuration.filters[i].enabled;
        painter->setBrush(on ? surfaceContainerHighest_ : surface_);
        painter->setPen(on ? QPen(onSurfaceVariant_, 1.5) : QPen(outline_, 1.25));
        painter->drawEllipse(handles[i], r, r);
        if (numbers[i]) {
            const QString number = QString::number(i + 1);
            const QSizeF size = labelSize(number, 9.5, false, false);
            paintLabel(painter, number, handles[i] - QPointF(size.width() / 2, size.height() / 2),
                       on ? onSurface_ : outline_, 9.5, false, false);
        }
    }
    if (selected) {
        const QPointF at = handles[*selected];
        const bool on = configuration.filters[*selected].enabled;
        const bool dragging = model_->dragging();
        painter->setPen(Qt::NoPen);
        painter->setBrush(withOpacity(primary_, dragging ? 0.24 : 0.18));
        // The selected handle is 3 px larger than the others, and its halo reaches 8 px beyond
        // that, or 14 px while dragging.
        const double halo = (dragging ? 14 : 8) + r + 3;
        painter->drawEllipse(at, halo, halo);
        painter->setBrush(on ? primary_ : surface_);
        painter->setPen(on ? QPen(onPrimary_, 1.5) : QPen(primary_, 2.5));
        painter->drawEllipse(at, r + 3, r + 3);
        const QString number = QString::number(*selected + 1);
        const QSizeF size = labelSize(number, 10.5, true, false);
        paintLabel(painter, number, at - QPointF(size.width() / 2, size.height() / 2), on ? onPrimary_ : primary_, 10.5,
                   true, false);

        painter->setPen(Qt::NoPen);
        painter->setBrush(primary_);
        // The chip is set whenever this point is reached with a selection, as previews have
        // returned by now.
        painter->drawRoundedRect(*chip, 6, 6);
        paintLabel(painter, chipText, chip->topLeft() + QPointF(5, 2), onPrimary_, 10, true, true);
        if (dragging) {
            const QString tip = eqDragTooltipText(configuration.filters[*selected]);
            const QRectF box = eqDragTooltipRect(g, at, labelSize(tip, 11.5, true, true));
            painter->setBrush(inverseSurface_);
            painter->drawRoundedRect(box, 8, 8);
            paintLabel(painter, tip, box.topLeft() + QPointF(8, 5), onInverseSurface_, 11.5, true, true);
        }
    }
}

void EqGraphItem::mousePressEvent(QMouseEvent* event)
{
    if (!options_.interactive || options_.preview) {
        // Ignoring the press lets it pass on to whatever lies beneath the graph.
        event->ignore();
        return;
    }
    if (!options_.preview) {
        forceActiveFocus(Qt::MouseFocusReason);
    }
    // Whether this is a tap or a drag is still open; mouseMoveEvent and mouseReleaseEvent decide.
    pressAt_ = event->position();
    pressDragging_ = false;
    model_->pointerDown(event->position());
    event->accept();
}

void EqGraphItem::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressAt_) {
        return;
    }
    if (!pressDragging_) {
        const QPointF moved = event->position() - *pressAt_;
        // Smaller movements still count as a tap. With a drag distance of 10, a move of 6 across
        // and 3 down adds up to 9 and is not yet a drag.
        if (moved.manhattanLength() < QGuiApplication::styleHints()->startDragDistance()) {
            return;
        }
        pressDragging_ = true;
        // The drag begins where the button went down, not where the threshold was crossed. The
        // same event then goes on to dragUpdate, so the distance covered so far is not lost.
        model_->dragStart(*pressAt_);
    }
    model_->dragUpdate(event->position(), event->modifiers().testFlag(Qt::ShiftModifier));
}

void EqGraphItem::mouseReleaseEvent(QMouseEvent* event)
{
    if (!pressAt_) {
        return;
    }
    // The press state is cleared before the model is called, so an ungrab arriving afterwards
    // finds nothing to cancel.
    const bool dragged = pressDragging_;
    pressAt_.reset();
    pressDragging_ = false;
    if (dragged) {
        model_->dragEnd();
    } else {
        model_->tap(event->position());
    }
}

void EqGraphItem::mouseUngrabEvent()
{
    // Losing the grab cancels a drag under way; a press that never became a drag is dropped
    // without a tap.
    if (pressAt_ && pressDragging_) {
        model_->cancel();
    }
    pressAt_.reset();
    pressDragging_ = false;
}

void EqGraphItem::wheelEvent(QWheelEvent* event)
{
    // A notch as a scrolling distance; positive moves the content down.
    const double dy = !event->pixelDelta().isNull() ? -event->pixelDelta().y() : -event->angleDelta().y() / 120.0 * 53;
    // Pixel deltas from touchpads are used as they are. Otherwise 120 angle units make 53 px, so
    // half a notch towards the user, -60, gives 26.5. An event the model does not take is ignored,
    // which lets an enclosing view scroll.
    if (model_->wheel(event->position(), dy, event->modifiers().testFlag(Qt::ShiftModifier))) {
        event->accept();
    } else {
        event->ignore();
    }
}

void EqGraphItem::keyPressEvent(QKeyEvent* event)
{
    std::optional<EqGraphEditorModel::Key> key;
    switch (event->key()) {
    case Qt::Key_Up:
        key = EqGraphEditorModel::Key::up;
        break;
    case Qt::Key_Down:
        key = EqGraphEditorModel::Key::down;
        break;
    case Qt::Key_Left:
        key = EqGraphEditorModel::Key::left;
        break;
    case Qt::Key_Right:
        key = EqGraphEditorModel::Key::right;
        break;
    case Qt::Key_Escape:
        key = EqGraphEditorModel::Key::escape;
        break;
    default:
        break;
    }
    // Keys outside the map, and mapped keys the model declines, are passed on to the parent item.
    if (key && model_->key(*key, event->modifiers().testFlag(Qt::ShiftModifier))) {
        if (*key == EqGraphEditorModel::Key::escape) {
            // The release that follows must not end the cancelled drag.
            pressAt_.reset();
            pressDragging_ = false;
        }
        event->accept();
        return;
    }
    event->ignore();
}

} // namespace tarlo
