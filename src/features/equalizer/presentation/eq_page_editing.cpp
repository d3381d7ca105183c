/*
 * Keeps the page's band selection, one number entry and one graph edit, and turns them into
 * controller operations. editNumber opens an entry by taking a snapshot and an edit session;
 * typeNumber and nudgeNumber preview against that snapshot, and commitNumber or cancelNumber
 * closes it. An engaged field_ is what marks the entry as open. Graph changes run separately
 * between beginGraph and endGraph. Methods that await the controller settle their own members
 * first, because other calls may run while they are suspended.
 */
#include "features/equalizer/presentation/eq_page_editing.h"

#include "common/ordered_json.h"

#include <QPointer>

#include <cmath>

namespace tarlo {

EqPageEditing::EqPageEditing(EqController& controller, std::optional<Hooks> hooks)
    : controller_(controller)
    , hooks_(std::move(hooks))
{
}

std::optional<int> EqPageEditing::selectedBand() const
{
    const qsizetype count = controller_.state().configuration.filters.size();
    if (count == 0) {
        return std::nullopt;
    }
    // The stored index counts only under the history key it was chosen with; under another key the
    // first band is selected.
    if (selectionKey_ != controller_.undoKey()) {
        return 0;
    }
    // The list may have shrunk since the choice: a stored 4 with four bands left gives 3.
    return std::clamp(selectedBand_, 0, int(count - 1));
}

void EqPageEditing::selectBand(int band)
{
    // The selection is locked while a number entry is open, so the entry and the selected band do
    // not drift apart through this call.
    if (numberOpen() || band < 0 || band >= controller_.state().configuration.filters.size()) {
        return;
    }
    selectedBand_ = band;
    selectionKey_ = controller_.undoKey();
}

EqConfiguration EqPageEditing::shownConfiguration() const
{
    return numberOpen() ? numberPreview_ : controller_.state().configuration;
}

// Without a band every field falls back to the preamp. A given band must be a valid index, since
// at() does not check it in release builds.
double EqPageEditing::fieldValue(EqParameter field, const EqConfiguration& configuration, std::optional<int> band)
{
    if (field == EqParameter::preamp || !band) {
        return configuration.preampDb;
    }
    const EqFilter& filter = configuration.filters.at(*band);
    switch (field) {
    case EqParameter::frequency:
        return filter.frequencyHz;
    case EqParameter::gain:
        return filter.gainDb;
    case EqParameter::q:
        return filter.q;
    case EqParameter::preamp:
        break;
    }
    return configuration.preampDb;
}

bool EqPageEditing::editNumber(EqParameter field)
{
    if (numberOpen()) {
        return false;
    }
    const EqConfiguration& configuration = controller_.state().configuration;
    const std::optional<int> band = selectedBand();
    if (field != EqParameter::preamp) {
        if (!band) {
            return false;
        }
        // Frequency and Q can be typed only in advanced mode; gain is open in the other modes too,
        // if the filter type has one.
        if ((field == EqParameter::frequency || field == EqParameter::q) && configuration.mode != EqMode::advanced) {
            return false;
        }
        if (field == EqParameter::gain && !eqFilterHasGain(configuration.filters[*band].type)) {
            return false;
        }
    }
    // A pending wheel edit is finished before the snapshots and the new edit session are taken.
    if (hooks_) {
        hooks_->endWheel();
    }
    field_ = field;
    numberStart_ = configuration;
    numberPreview_ = configuration;
    // The band is fixed for the whole entry, and the preamp has none.
    numberBand_ = field == EqParameter::preamp ? std::nullopt : band;
    numberSession_ = controller_.newEditSession();
    numberTyped_ = false;
    numberError_.reset();
    // This text may be rounded, but numberTyped_ is false, so it is not read back. A Q of 1.41421
    // shows "1.414", and committing it untouched keeps 1.41421.
    numberText_ = formatEqNumber(fieldValue(field, configuration, numberBand_), field == EqParameter::q ? 3 : 2);
    if (field == EqParameter::preamp && hooks_) {
        hooks_->revealOutput();
    }
    return true;
}

std::optional<EqConfiguration> EqPageEditing::readNumber(EqParameter field, const QString& text, bool typed,
                                                         const EqConfiguration& start, std::optional<int> band)
{
    if (!typed) {
        return start;
    }
    QString cleaned = text.trimmed();
    // A comma counts as a decimal point, not as a thousands separator: "3,5" is 3.5 and "1,000" is
    // 1.
    cleaned.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = cleaned.toDouble(&ok);
    const EqParameterInfo info = eqParameterInfo(field);
    if (!ok || !std::isfinite(value) || value < info.minimum || value > info.maximum) {
        return std::nullopt;
    }
    EqConfiguration next = start;
    if (field == EqParameter::preamp) {
        next.preampDb = value;
        return next;
    }
    if (!band || *band < 0 || *band >= next.filters.size()) {
        return std::nullopt;
    }
    EqFilter& filter = next.filters[*band];
    switch (field) {
    case EqParameter::frequency:
        filter.frequencyHz = value;
        break;
    case EqParameter::gain:
        filter.gainDb = value;
        break;
    case EqParameter::q:
        filter.q = value;
        break;
    case EqParameter::preamp:
        break;
    }
    return next;
}

QString EqPageEditing::steppedText(double value) { return formatJsonNumber(value); }

// Each text is applied to numberStart_, not to the last preview, so successive keystrokes do not
// build on each other. The text is taken by value so that it lives in the coroutine.
QCoro::Task<bool> EqPageEditing::typeNumber(QString text)
{
    if (!field_) {
        co_return false;
    }
    numberText_ = text;
    numberTyped_ = true;
    const std::optional<EqConfiguration> read = readNumber(*field_, numberText_, true, numberStart_, numberBand_);
    // Unreadable text stays in the field with an error, while the last readable preview remains
    // shown and the session goes on.
    if (!read) {
        numberError_ = QString::fromLatin1(kEqNumberRangeError);
        co_return false;
    }
    numberError_.reset();
    numberPreview_ = *read;
    co_return co_await controller_.previewConfiguration(*read, numberSession_);
}

QCoro::Task<bool> EqPageEditing::nudgeNumber(int direction)
{
    if (!field_) {
        co_return false;
    }
    // Stepping starts from the typed value, from the unrounded start if nothing was typed, or from
    // the last good preview if the text cannot be read.
    const EqConfiguration base =
        readNumber(*field_, numberText_, numberTyped_, numberStart_, numberBand_).value_or(numberPreview_);
    const EqParameterInfo info = eqParameterInfo(*field_);
    // The result stays in range: a gain of 23.995 stepped up by 0.01 stops at 24. It then passes
    // through typeNumber as text, so field, error and preview change together.
    const double value =
        std::clamp(fieldValue(*field_, base, numberBand_) + direction * info.step, info.minimum, info.maximum);
    co_return co_await typeNumber(steppedText(value));
}

QCoro::Task<bool> EqPageEditing::commitNumber()
{
    if (!field_) {
        co_return false;
    }
    const std::optional<EqConfiguration> read = readNumber(*field_, numberText_, numberTyped_, numberStart_, numberBand_);
    if (!read) {
        numberError_ = QString::fromLatin1(kEqNumberRangeError);
        co_return false;
    }
    if (!controller_.isEditSessionCurrent(numberSession_)) {
        // Another change was committed meanwhile: the typed value is dropped.
        co_await cancelNumber();
        co_return false;
    }
    // The entry closes before the update is awaited, so a second commit meanwhile finds no field
    // and returns false. The value to store is already in the local `read`.
    field_.reset();
    numberPreview_ = controller_.state().configuration;
    numberBand_.reset();
    co_return co_await controller_.updateConfiguration(*read);
}

// Members are cleared before the await and not used after it; applicationInactive relies on this
// when the page goes away meanwhile. A preview is ended only if its session is still current, so a
// newer edit is left alone.
QCoro::Task<void> EqPageEditing::cancelNumber()
{
    if (!field_) {
        co_return;
    }
    field_.reset();
    numberBand_.reset();
    numberError_.reset();
    const int session = numberSession_;
    if (controller_.isEditSessionCurrent(session)) {
        co_await controller_.endPreview(session);
    }
}

QCoro::Task<bool> EqPageEditing::updateBand(int band, EqFilter filter)
{
    EqConfiguration next = controller_.state().configuration;
    if (band < 0 || band >= next.filters.size()) {
        co_return false;
    }
    next.filters[band] = filter;
    co_return co_await controller_.updateConfiguration(next);
}

QCoro::Task<bool> EqPageEditing::addBand()
{
    EqConfiguration next = controller_.state().configuration;
    if (next.filters.size() >= kEqMaxFilters) {
        co_return false;
    }
    // The old size is the index of the band about to be appended. Until it lands, selectedBand()
    // clamps to the last existing band.
    selectedBand_ = int(next.filters.size());
    selectionKey_ = controller_.undoKey();
    next.filters.append(EqFilter{EqFilterType::peaking, 1000, 0, 1, true});
    co_return co_await controller_.updateConfiguration(next);
}

// The stored selection is not moved: selectedBand() gives the band that takes the freed index, or
// the new last one.
QCoro::Task<bool> EqPageEditing::deleteBand()
{
    const std::optional<int> band = selectedBand();
    if (!band) {
        co_return false;
    }
    EqConfiguration next = controller_.state().configuration;
    next.filters.removeAt(*band);
    co_return co_await controller_.updateConfiguration(next);
}

void EqPageEditing::beginGraph()
{
    if (hooks_) {
        hooks_->endWheel();
    }
    graphSession_ = controller_.beginGraphEdit();
}

void EqPageEditing::updateGraph(const EqConfiguration& configuration)
{
    if (graphSession_) {
        controller_.updateGraphEdit(*graphSession_, configuration);
    }
}

QCoro::Task<bool> EqPageEditing::endGraph(bool cancel)
{
    // The session is taken out before the await, so later updates are dropped and a second end
    // returns false.
    const std::optional<int> session = graphSession_;
    graphSession_.reset();
    if (!session) {
        co_return false;
    }
    co_return co_await controller_.endGraphEdit(*session, cancel);
}

// Needs a session from beginGraph; without one updateGraph ignores the change.
void EqPageEditing::changeQ(double q)
{
    const std::optional<int> band = selectedBand();
    EqConfiguration next = controller_.state().configuration;
    if (!band || *band >= next.filters.size()) {
        return;
    }
    next.filters[*band].q = q;
    updateGraph(next);
}

QCoro::Task<void> EqPageEditing::applicationInactive()
{
    // Started detached: the page may go while the preview ends, so nothing
    // of this object is touched after the first await.
    const QPointer<EqController> controller(&controller_);
    co_await cancelNumber();
    if (controller) {
        co_await controller->flush();
    }
}

// Unlike applicationInactive, this reads controller_ after an await, so the object must live until
// the task is done.
QCoro::Task<void> EqPageEditing::leave()
{
    co_await cancelNumber();
    co_await controller_.flush();
}

} // namespace tarlo
