/*
 * Turns pointer, wheel, key and preamp input on the equalizer graph into edits that are reported
 * through callbacks. The model never changes its configuration itself: it proposes one through
 * editUpdate, and the owner hands the accepted one back through setInputs, which rebuilds the
 * curve samples. An edit runs from editStart through updates to either editEnd or editCancel. When
 * the output curve is shown, a delayed job on the thread pool works out the headroom, and a
 * generation number tells whether its result still fits the current inputs.
 */
#include "features/equalizer/presentation/eq_graph_editor_model.h"

#include "features/equalizer/domain/eq_response.h"
#include "features/equalizer/presentation/eq_number_labels.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <cmath>

namespace tarlo {

namespace {

constexpr double kMinQ = 0.1;
constexpr double kMaxQ = 20;
constexpr double kPreampMin = -60;
constexpr double kPreampMax = 24;
// Absorbs rounding when gains are compared: 2.9999999999 dB counts as having reached 3 dB.
constexpr double kHapticTolerance = 1e-9;

// A peak of 6.1 dB gives 12, while exactly 6 stays 6.
double roundUpToSix(double db) { return std::ceil(db / 6) * 6; }

} // namespace

EqGraphEditorModel::EqGraphEditorModel(Options options, Callbacks callbacks)
    : options_(options)
    , callbacks_(std::move(callbacks))
{
    // Wheel input brings no end event here, so an edit ends when this timer runs out; each step
    // restarts it.
    wheelTimer_.setSingleShot(true);
    wheelTimer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&wheelTimer_, &QTimer::timeout, [this] { endWheel(); });
    outputTimer_.setSingleShot(true);
    QObject::connect(&outputTimer_, &QTimer::timeout, [this] { calculateHeadroom(); });
    // Samples exist before the first setInputs. This also calls the changed callback from inside
    // the constructor, so that callback must not rely on the owner already holding the finished
    // model.
    recompute();
}

// An unfinished wheel edit is not reported; a running calculation ends
// and its result is dropped.
EqGraphEditorModel::~EqGraphEditorModel() { *alive_ = false; }

void EqGraphEditorModel::setInputs(const EqConfiguration& configuration, std::optional<int> selected, double sampleRate)
{
    // The comparison must come before the assignments. Equal inputs cause no rebuild, no
    // notification and no new headroom job.
    const bool same = configuration == configuration_ && selected == selected_ && sampleRate == sampleRate_;
    configuration_ = configuration;
    selected_ = selected;
    sampleRate_ = sampleRate;
    if (!same) {
        recompute();
    }
}

void EqGraphEditorModel::setInteractive(bool interactive) { options_.interactive = interactive; }

void EqGraphEditorModel::recompute()
{
    samples_ = EqGraphSamples::build(configuration_, selected_, sampleRate_);
    // From here on, a headroom result calculated for the earlier inputs is recognised as stale.
    ++generation_;
    // A preview fits its range to the curve at every change, so a peak of 13.2 dB gives 18 unless
    // the minimum is larger. An editor keeps its range until fit() is called.
    if (options_.preview) {
        rangeDb_ = std::max(options_.minimumRangeDb, roundUpToSix(samples_.peakMagnitudeDb));
    }
    if (outputShown_) {
        scheduleHeadroom();
    }
    notify();
}

bool EqGraphEditorModel::toolbarShown(double editorHeight) const
{
    return !options_.preview && !options_.compact && editorHeight >= 150;
}

bool EqGraphEditorModel::toolbarWide(double editorWidth, double textScale)
{
    // Larger text needs more room: at scale 1.5 the limit is 620 + 0.5 × 220 = 730. Scales below 1
    // count as 1.
    return editorWidth >= 620 + (std::max(textScale, 1.0) - 1) * 220;
}

bool EqGraphEditorModel::readoutShown(double editorHeight) const
{
    return outputShown_ && !options_.preview && editorHeight >= 120;
}

void EqGraphEditorModel::pointerDown(QPointF position) { pointerDown_ = position; }

void EqGraphEditorModel::tap(QPointF position)
{
    if (!options_.interactive || options_.preview) {
        return;
    }
    selectCandidates(geometry().hitTest(configuration_.filters, position, std::nullopt));
}

void EqGraphEditorModel::selectCandidates(const QList<int>& candidates)
{
    if (candidates.isEmpty() || !options_.interactive) {
        return;
    }
    if (candidates.size() == 1) {
        if (candidates[0] != selected_) {
            play(EqGraphHaptic::contextClick);
        }
        if (callbacks_.select) {
            callbacks_.select(candidates[0]);
        }
        return;
    }
    if (!callbacks_.chooseBand) {
        return;
    }
    // The choice may arrive much later. If the configuration has changed by then, the candidate
    // indexes may mean other bands, so the answer is dropped; the weak pointer covers a model that
    // has been destroyed.
    const EqConfiguration shown = configuration_;
    const std::weak_ptr<bool> alive = alive_;
    callbacks_.chooseBand(candidates, [this, alive, shown](std::optional<int> chosen) {
        const auto still = alive.lock();
        if (still && *still && chosen && configuration_ == shown && callbacks_.select) {
            callbacks_.select(*chosen);
        }
    });
}

void EqGraphEditorModel::dragStart(QPointF position)
{
    if (!options_.interactive || options_.preview) {
        return;
    }
    // Closes a pending wheel edit first, so that two edits never overlap. Its callback may lead to
    // new inputs, which is why geometry and candidates are read only afterwards.
    endWheel();
    // The press position, not the point where the drag was recognised, picks the band and anchors
    // the movement.
    const QPointF down = pointerDown_.value_or(position);
    const EqGraphGeometry at = geometry();
    const QList<int> candidates = at.hitTest(configuration_.filters, down, selected_);
    if (candidates.size() != 1) {
        selectCandidates(candidates);
        return;
    }
    const int band = candidates[0];
    if (band != selected_) {
        play(EqGraphHaptic::contextClick);
    }
    if (callbacks_.select) {
        callbacks_.select(band);
    }
    // Everything the drag needs is frozen here, including the geometry, so a range or size that
    // changes during the drag does not alter how movement turns into gain and frequency.
    drag_ = Drag{configuration_, at, down, band, configuration_.filters[band].gainDb};
    if (callbacks_.editStart) {
        callbacks_.editStart();
    }
    notify();
}

void EqGraphEditorModel::dragUpdate(QPointF position, bool shift)
{
    if (!drag_) {
        return;
    }
    // Each update applies the total movement to the band as it was at the start, so rounding does
    // not add up and a skipped update loses nothing. With shift, a movement of 40 counts as 4.
    const QPointF delta = (position - drag_->down) * (shift ? 0.1 : 1.0);
    const EqFilter& startBand = drag_->start.filters[drag_->band];
    const EqFilter moved =
        drag_->geometry.draggedFilter(startBand, drag_->geometry.handleOffset(startBand), delta, drag_->start.mode);
    if (const auto haptic = dragHaptic(drag_->lastGain, moved.gainDb)) {
        play(*haptic);
    }
    drag_->lastGain = moved.gainDb;
    // Starts from the frozen configuration, so the dragged band is the only difference from the
    // state before the drag.
    EqConfiguration next = drag_->start;
    next.filters[drag_->band] = moved;
    if (callbacks_.editUpdate) {
        callbacks_.editUpdate(next);
    }
}

void EqGraphEditorModel::dragEnd()
{
    if (!drag_) {
        return;
    }
    // The drag is cleared before the callback, so a call back into the model sees no drag in
    // progress.
    drag_.reset();
    if (callbacks_.editEnd) {
        callbacks_.editEnd();
    }
    notify();
}

void EqGraphEditorModel::cancel()
{
    if (!drag_) {
        return;
    }
    drag_.reset();
    if (callbacks_.editCancel) {
        callbacks_.editCancel();
    }
    notify();
}

double EqGraphEditorModel::qForWheel(double q, double dy, bool shift)
{
    // Q is moved on a log scale where 0.1 is 0 and 20 is 1, and a dy of 2000 spans it all. From Q
    // 1.414, position 0.5, a dy of -200 gives 0.6, which is about Q 2.4; with shift it gives 0.51,
    // about Q 1.49.
    const double span = std::log(kMaxQ / kMinQ);
    const double t = std::log(q / kMinQ) / span - dy / 2000 * (shift ? 0.1 : 1.0);
    return kMinQ * std::pow(kMaxQ / kMinQ, std::clamp(t, 0.0, 1.0));
}

bool EqGraphEditorModel::wheel(QPointF position, double dy, bool shift)
{
    if (!options_.interactive || options_.preview || drag_ || configuration_.mode != EqMode::advanced) {
        return false;
    }
    int band = 0;
    // A running wheel edit keeps its band even when the pointer has moved away from the handle.
    if (wheel_) {
        band = wheel_->band;
    } else {
        const QList<int> candidates = geometry().hitTest(configuration_.filters, position, selected_);
        if (candidates.size() != 1) {
            return false;
        }
        band = candidates[0];
    }
    // An event without vertical movement over a band is consumed but opens no edit.
    if (dy == 0) {
        return true;
    }
    if (!wheel_) {
        if (band != selected_ && callbacks_.select) {
            callbacks_.select(band);
        }
        if (callbacks_.editStart) {
            callbacks_.editStart();
        }
        wheel_ = Wheel{band, configuration_};
    }
    // The owner may have supplied fewer bands since the edit began. Unlike a drag, each step
    // builds on the current configuration, so the owner must return every update through setInputs
    // for the steps to add up.
    if (band < configuration_.filters.size()) {
        EqConfiguration next = configuration_;
        next.filters[band].q = qForWheel(next.filters[band].q, dy, shift);
        if (callbacks_.editUpdate) {
            callbacks_.editUpdate(next);
        }
    }
    wheelTimer_.start(options_.wheelEndDelay);
    return true;
}

void EqGraphEditorModel::endWheel()
{
    wheelTimer_.stop();
    if (!wheel_) {
        return;
    }
    // Decided before wheel_ is cleared, as it needs the starting configuration. An edit that ends
    // where it began is cancelled instead of committed.
    const bool changed = configuration_ != wheel_->start;
    wheel_.reset();
    if (changed ? callbacks_.editEnd : callbacks_.editCancel) {
        (changed ? callbacks_.editEnd : callbacks_.editCancel)();
    }
}

bool EqGraphEditorModel::key(Key key, bool shift)
{
    if (!options_.interactive || options_.preview || !selected_ || *selected_ < 0
        || *selected_ >= configuration_.filters.size()) {
        return false;
    }
    switch (key) {
    case Key::escape:
        // Escape is consumed only while it has a drag to cancel; otherwise it is left to the
        // caller.
        if (!drag_) {
            return false;
        }
        cancel();
        return true;
    case Key::up:
        // Up and down step the gain in decibels, left and right the frequency in octaves; shift
        // makes each step ten times finer.
        nudge(*selected_, shift ? 0.01 : 0.1, 0);
        return true;
    case Key::down:
        nudge(*selected_, shift ? -0.01 : -0.1, 0);
        return true;
    case Key::right:
        nudge(*selected_, 0, shift ? 0.001 : 0.01);
        return true;
    case Key::left:
        nudge(*selected_, 0, shift ? -0.001 : -0.01);
        return true;
    }
    return false;
}

void EqGraphEditorModel::nudge(int band, double gainStep, double octaveStep)
{
    if (!options_.interactive || band < 0 || band >= configuration_.filters.size()) {
        return;
    }
    // Must precede the copy below, because ending the wheel edit may bring in a new configuration.
    endWheel();
    EqConfiguration next = configuration_;
    EqFilter& filter = next.filters[band];
    if (eqFilterHasGain(filter.type)) {
        filter.gainDb = std::clamp(filter.gainDb + gainStep, -EqGraphGeometry::kGainLimitDb, EqGraphGeometry::kGainLimitDb);
    }
    // An octave step is a ratio, so steps look equally wide on a logarithmic axis: 0.01 octave
    // takes 1000 Hz to about 1007 Hz. Outside Advanced the frequency is left alone.
    if (next.mode == EqMode::advanced && octaveStep != 0) {
        filter.frequencyHz = std::clamp(filter.frequencyHz * std::pow(2.0, octaveStep), EqGraphGeometry::kMinFrequencyHz,
                                        EqGraphGeometry::kMaxFrequencyHz);
    }
    if (callbacks_.editStart) {
        callbacks_.editStart();
    }
    if (callbacks_.editUpdate) {
        callbacks_.editUpdate(next);
    }
    if (callbacks_.editEnd) {
        callbacks_.editEnd();
    }
}

std::optional<EqGraphHaptic> EqGraphEditorModel::dragHaptic(double last, double next)
{
    // Also covers a gain that is not finite, for which no crossing can be determined.
    if (next == last || !std::isfinite(last) || !std::isfinite(next)) {
        return std::nullopt;
    }
    // The span begins just after `last` and ends at `next`, inclusive.
    const auto inSpan = [&](double value) {
        return next > last ? value > last + kHapticTolerance && value <= next + kHapticTolerance
                           : value < last - kHapticTolerance && value >= next - kHapticTolerance;
    };
    // Zero is tested first, so moving from -0.2 to 0.3 gives the firm pulse and not a tick.
    if (inSpan(0)) {
        return EqGraphHaptic::firm;
    }
    // Only the last whole decibel reached is tested, so a jump from 1.2 to 4.6 gives one tick.
    // Moving from 3.1 to 3.4 gives none, because 3 lies before the start.
    const double whole = next > last ? std::floor(next + kHapticTolerance) : std::ceil(next - kHapticTolerance);
    if (inSpan(whole)) {
        return EqGraphHaptic::tick;
    }
    return std::nullopt;
}

void EqGraphEditorModel::play(EqGraphHaptic haptic)
{
    if (callbacks_.haptic) {
        callbacks_.haptic(haptic);
    }
}

bool EqGraphEditorModel::fitEnabled() const
{
    // Fitting is possible when the curve exceeds the edit range or the range is already widened,
    // but not during a drag, which works with its frozen geometry.
    return (samples_.peakMagnitudeDb > kEditRangeDb || rangeDb_ > kEditRangeDb) && !drag_;
}

void EqGraphEditorModel::fit()
{
    if (!fitEnabled()) {
        return;
    }
    // Works as a toggle: a widened range returns to the edit range, otherwise the range grows in
    // steps of 6 dB to hold the peak.
    rangeDb_ = rangeDb_ > kEditRangeDb ? kEditRangeDb : std::max(kEditRangeDb, roundUpToSix(samples_.peakMagnitudeDb));
    notify();
}

void EqGraphEditorModel::toggleOutput()
{
    outputShown_ = !outputShown_;
    if (outputShown_) {
        scheduleHeadroom();
    }
    notify();
}

void EqGraphEditorModel::revealOutput()
{
    if (!outputShown_) {
        outputShown_ = true;
        scheduleHeadroom();
        notify();
    }
}

void EqGraphEditorModel::scheduleHeadroom()
{
    // Set at once, before the delay, so the readout stops showing numbers for the earlier inputs.
    // Restarting the timer folds a burst of changes into one calculation.
    calculating_ = true;
    outputTimer_.start(options_.outputDelay);
}

double EqGraphEditorModel::calculateOutputGain(const EqConfiguration& configuration, double sampleRate)
{
    // Such a configuration is never passed to EqResponse; it counts as needing no attenuation.
    if (!configuration.isValid() || !configuration.isRepresentableAt(sampleRate)) {
        return 0;
    }
    return EqResponse(configuration, sampleRate).headroomGainDb();
}

void EqGraphEditorModel::calculateHeadroom()
{
    // One job at a time. A request arriving during a job can be dropped, because the job's
    // completion compares generations and schedules another run if the inputs have changed.
    if (running_) {
        return;
    }
    running_ = true;
    // The worker calculates from these copies, since the members may change on the UI thread
    // meanwhile.
    const quint64 generation = generation_;
    const EqConfiguration configuration = configuration_;
    const double sampleRate = sampleRate_;
    const std::weak_ptr<bool> alive = alive_;
    QThreadPool::globalInstance()->start([this, alive, generation, configuration, sampleRate] {
        const double gain = calculateOutputGain(configuration, sampleRate);
        // Back on the UI thread; the model may be gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, generation, gain] {
                // The queued call belongs to the application object, so Qt does not discard it
                // when the model is destroyed. This check must come before any member is touched.
                const auto still = alive.lock();
                if (!still || !*still) {
                    return;
                }
                running_ = false;
                if (generation == generation_) {
                    attenuationDb_ = gain;
                    resultGeneration_ = qint64(generation);
                    calculating_ = false;
                    notify();
                } else if (outputShown_) {
                    // The result is stale, so it is thrown away and the current inputs get their
                    // own run. With the output hidden nothing is started; showing it again
                    // schedules one.
                    scheduleHeadroom();
                }
            },
            Qt::QueuedConnection);
    });
}

std::optional<double> EqGraphEditorModel::outputOffsetDb() const
{
    // No offset is given until a result for exactly these inputs exists, so the output curve is
    // never placed with an old attenuation. A preamp of -3 dB and a calculated gain of -2.5 dB
    // give -5.5 dB.
    if (!outputShown_ || resultGeneration_ != qint64(generation_)) {
        return std::nullopt;
    }
    return configuration_.preampDb + attenuationDb_;
}

QString EqGraphEditorModel::readoutText() const
{
    if (calculating_ || !outputOffsetDb()) {
        return QStringLiteral("Output Response: Calculating output response…");
    }
    return QStringLiteral("Output Response: Automatic Attenuation: ") + formatEqNumber(attenuationDb_)
        + QStringLiteral(" dB · Effective Output Gain: ") + formatEqNumber(configuration_.preampDb + attenuationDb_)
        + QStringLiteral(" dB");
}

QString EqGraphEditorModel::preampText() const
{
    return QStringLiteral("Preamp ") + formatSignedEqNumber(configuration_.preampDb) + QStringLiteral(" dB");
}

EqConfiguration EqGraphEditorModel::withPreamp(double preampDb) const
{
    EqConfiguration next = configuration_;
    // Every preamp edit passes through this limit, so a request for 30 dB is reported as 24.
    next.preampDb = std::clamp(preampDb, kPreampMin, kPreampMax);
    return next;
}

void EqGraphEditorModel::preampTap()
{
    if (options_.interactive && callbacks_.preampTap) {
        callbacks_.preampTap();
    }
}

void EqGraphEditorModel::preampSlideStart()
{
    if (!options_.interactive) {
        return;
    }
    // Shows the output curve, if hidden, so the effect of the preamp can be seen; it stays shown
    // after the edit.
    revealOutput();
    if (callbacks_.editStart) {
        callbacks_.editStart();
    }
}

void EqGraphEditorModel::preampSlideChange(double preampDb)
{
    if (options_.interactive && callbacks_.editUpdate) {
        callbacks_.editUpdate(withPreamp(preampDb));
    }
}

void EqGraphEditorModel::preampSlideEnd()
{
    if (options_.interactive && callbacks_.editEnd) {
        callbacks_.editEnd();
    }
}

void EqGraphEditorModel::preampSlideCancel()
{
    if (options_.interactive && callbacks_.editCancel) {
        callbacks_.editCancel();
    }
}

void EqGraphEditorModel::preampDragStart()
{
    if (!options_.interactive) {
        return;
    }
    preampDragStart_ = configuration_.preampDb;
    preampDragMovement_ = 0;
    revealOutput();
    if (callbacks_.editStart) {
        callbacks_.editStart();
    }
}

void EqGraphEditorModel::preampDragUpdate(double dy)
{
    if (!options_.interactive) {
        return;
    }
    // The movement is summed without a limit and applied to the starting value, 0.15 dB per unit
    // with upward as positive: a dy of -20 adds 3 dB. After overshooting a limit, the pointer must
    // come back by the excess before the value moves again.
    preampDragMovement_ += dy;
    if (callbacks_.editUpdate) {
        callbacks_.editUpdate(withPreamp(preampDragStart_ - preampDragMovement_ * 0.15));
    }
}

void EqGraphEditorModel::preampDragEnd() { preampSlideEnd(); }

void EqGraphEditorModel::preampDragCancel() { preampSlideCancel(); }

void EqGraphEditorModel::nudgePreamp(double stepDb)
{
    if (!options_.interactive) {
        return;
    }
    // A step is a complete edit of its own, from start to end, so it needs no closing call.
    revealOutput();
    if (callbacks_.editStart) {
        callbacks_.editStart();
    }
    if (callbacks_.editUpdate) {
        callbacks_.editUpdate(withPreamp(configuration_.preampDb + stepDb));
    }
    if (callbacks_.editEnd) {
        callbacks_.editEnd();
    }
}

QString EqGraphEditorModel::bandAccessibleLabel(int band) const
{
    // The index counts from 0 and must be valid for the current filters; the spoken number counts
    // from 1.
    const EqFilter& filter = configuration_.filters.at(band);
    return eqBandNumberText(band + 1) + QStringLiteral(", ") + formatEqNumber(filter.frequencyHz)
        + QStringLiteral(" Hz");
}

QString EqGraphEditorModel::bandAccessibleValue(int band, double gainDelta) const
{
    const EqFilter& filter = configuration_.filters.at(band);
    QStringList parts;
    if (eqFilterHasGain(filter.type)) {
        // The delta lets a caller ask for the value a step would give before making it. The limits
        // match those in nudge(), so a band at its maximum reads the same for a further step up.
        const double gain =
            std::clamp(filter.gainDb + gainDelta, -EqGraphGeometry::kGainLimitDb, EqGraphGeometry::kGainLimitDb);
        parts << formatEqNumber(gain) + QStringLiteral(" dB");
    }
    parts << QStringLiteral("Q ") + formatEqNumber(filter.q, 3);
    if (!filter.enabled) {
        parts << QStringLiteral("Band Off");
    }
    return parts.join(QStringLiteral(", "));
}

QString EqGraphEditorModel::chooserTitle(int band) const
{
    return eqBandNumberText(band + 1) + QStringLiteral(" · ") + eqBandChipText(configuration_.filters.at(band));
}

void EqGraphEditorModel::notify()
{
    if (callbacks_.changed) {
        callbacks_.changed();
    }
}

} // namespace tarlo
