// The equalizer page's panels: the presets list, Output Settings, the band
// inspector and the exact-number entry.

#include "features/equalizer/presentation/equalizer_screen_model.h"

#include "common/detached_task.h"
#include "features/equalizer/presentation/eq_presets_panel.h"

#include <QPointer>

#include "common/stored_name.h"

namespace tarlo {

namespace {

// Free coroutine: the page may be gone when the work ends.
QCoro::Task<void> thenRefresh(QCoro::Task<bool> work, QPointer<EqualizerScreenModel> model)
{
    // The parameters live in the coroutine's own frame, so this wait doesn't depend on the page
    // that started it. The bool result is dropped: the refresh below follows a true and a false
    // alike, but an exception from the work skips it.
    co_await std::move(work);
    if (model) {
        emit model->changed();
        // The page's properties notify through changed, while the graph listens to the host's own
        // signal, so finished work has to send both.
        emit model->graphInputsChanged();
    }
}

QCoro::Task<void> thenRefreshVoid(QCoro::Task<void> work, QPointer<EqualizerScreenModel> model)
{
    co_await std::move(work);
    if (model) {
        emit model->changed();
        emit model->graphInputsChanged();
    }
}

// Free coroutine: the page may be gone when the load ends.
QCoro::Task<void> rebuild(QPointer<EqController> controller, QPointer<EqualizerScreenModel> model,
                          std::function<void()> done)
{
    try {
        // A controller that is gone counts as a finished load: the body is skipped and done still
        // runs for a living page.
        if (controller) {
            co_await controller->build();
        }
    } catch (...) {
        // The controller keeps the failure; the page shows Retry again.
    }
    // The callback dereferences its model pointer without a test, so this check has to come before
    // the call. Because the catch above swallows a failed load, the callback runs after failure
    // too; otherwise reloading_ would stay true and loadFailed could never be true again.
    if (model) {
        done();
    }
}

} // namespace

// The error of the previous attempt may still be held while a new one runs, so reloading_ hides it
// until that attempt ends. Without a controller the answer is false.
bool EqualizerScreenModel::loadFailed() const
{
    return inputs_.controller && !inputs_.controller->isLoaded() && inputs_.controller->loadError() && !reloading_;
}

void EqualizerScreenModel::reload()
{
    // This also stops a second tap during a reload, since loadFailed is false while reloading_ is
    // set. Past this point the controller is known to be non-null.
    if (!loadFailed()) {
        return;
    }
    // The flag is set before the signal, so bindings that reread loadFailed see false, and before
    // the launch, because a load that finishes at once clears the flag inside that call.
    reloading_ = true;
    emit changed();
    QPointer<EqualizerScreenModel> self(this);
    std::function<void()> done = [self] {
        self->reloading_ = false;
        emit self->changed();
        emit self->graphInputsChanged();
    };
    launchDetached(rebuild(QPointer<EqController>(inputs_.controller), self, std::move(done)),
                   QStringLiteral("Loading the equalizer"));
}

bool EqualizerScreenModel::statusDotFilled() const { return state() && eqStatusLine(*state()).dotFilled; }

QString EqualizerScreenModel::selectedPresetKey() const
{
    return state() ? state()->selectedPresetId.value_or(QString()) : QString();
}

QList<EqPresetMenuAction> EqualizerScreenModel::selectedPresetActions() const
{
    const QString key = selectedPresetKey();
    for (const EqPresetRow& entry : presetEntries()) {
        // With nothing selected the key is empty, and the first test keeps such a key from
        // matching an entry.
        if (!key.isEmpty() && entry.key == key) {
            return entry.actions;
        }
    }
    return {};
}

void EqualizerScreenModel::setPresetsPanelOpen(bool open)
{
    // Setting the value it already has emits nothing, so a binding that writes back the same state
    // causes no further updates.
    if (presetsPanelOpen_ != open) {
        presetsPanelOpen_ = open;
        emit changed();
    }
}

QList<EqPresetRow> EqualizerScreenModel::presetEntries() const
{
    QList<EqPresetRow> list;
    if (!state()) {
        return list;
    }
    // Holds the section of the previous entry, so sectionStart marks each change of section:
    // sections A, A, B give true, false, true. Entries of one section must be adjacent, or its
    // title would show again. A first entry with an empty section gets false.
    QString section;
    for (const EqPresetListEntry& entry : eqPresetListEntries(*state())) {
        QList<EqPresetMenuAction> actions;
        for (const EqPresetAction action : entry.actions) {
            actions << EqPresetMenuAction{action, QString(storedWordOf(action)), eqPresetActionLabel(action)};
        }
        list << EqPresetRow{.key = entry.key,
                            .section = entry.section,
                            .sectionStart = entry.section != section,
                            .title = entry.title,
                            .subtitle = entry.subtitle,
                            .icon = entry.icon,
                            .selected = entry.selected,
                            .builtIn = entry.builtIn,
                            .actions = actions};
        section = entry.section;
    }
    return list;
}

void EqualizerScreenModel::choosePreset(const QString& key)
{
    if (!state()) {
        return;
    }
    // The word "custom" is reserved for the draft and tested before the lookup, so a preset with
    // that id can't be reached from here.
    if (key == QLatin1String("custom")) {
        launchDetached(thenRefresh(inputs_.controller->selectCustom(), this), QStringLiteral("Selecting the custom draft"));
        return;
    }
    // A key that no longer names a preset, such as one from an outdated row, is ignored.
    if (const std::optional<EqPreset> preset = state()->presetById(key)) {
        launchDetached(thenRefresh(inputs_.controller->selectPreset(*preset), this), QStringLiteral("Selecting a preset"));
    }
}

void EqualizerScreenModel::presetAction(const QString& key, EqPresetAction action)
{
    if (!state()) {
        return;
    }
    const std::optional<EqPreset> preset = state()->presetById(key);
    if (!preset) {
        return;
    }
    // Wraps each flow in the same refresh, so the page updates when the flow ends, whatever it
    // returned.
    const auto run = [this](QCoro::Task<bool> flow) {
        launchDetached(thenRefresh(std::move(flow), this), QStringLiteral("A preset action"));
    };
    switch (action) {
    case EqPresetAction::duplicate:
        // Duplicating shares saveAs with saveAsNew: a preset given here is the one copied, while
        // std::nullopt there stands for the current curve.
        run(actions_->saveAs(*preset));
        break;
    case EqPresetAction::export_:
        run(actions_->exportPreset(*preset));
        break;
    case EqPresetAction::rename:
        // Built-in presets can't be renamed or deleted. The rule is enforced here too, so it holds
        // whatever actions the menu offered.
        if (!preset->builtIn) {
            run(actions_->rename(*preset));
        }
        break;
    case EqPresetAction::delete_:
        if (!preset->builtIn) {
            run(actions_->deletePreset(*preset));
        }
        break;
    }
}

void EqualizerScreenModel::saveAsNew()
{
    if (state()) {
        launchDetached(thenRefresh(actions_->saveAs(std::nullopt), this), QStringLiteral("Saving a new preset"));
    }
}

bool EqualizerScreenModel::autoHeadroom() const { return state() && state()->configuration.autoHeadroom; }

EqOutputRows EqualizerScreenModel::outputRows() const
{
    return state() ? eqOutputRows(*state()) : EqOutputRows{};
}

QString EqualizerScreenModel::reasonText() const
{
    // Three things may be missing: the state, its application result and the reason in it. Each of
    // them gives an empty text.
    return state() && state()->application ? state()->application->reason.value_or(QString()) : QString();
}

QString EqualizerScreenModel::storageNotice() const
{
    return state() ? state()->storageNotice.value_or(QString()) : QString();
}

// Asks the preset actions and not the state, so it can be answered before anything is loaded.
bool EqualizerScreenModel::undoDeleteShown() const { return actions_->lastDeletedPreset().has_value(); }

EqSourceAttributionView EqualizerScreenModel::sourceAttribution() const
{
    // A missing state and a state without a source both end in the default view. Otherwise present
    // is true and absent optional fields become empty strings.
    const std::optional<EqSourceAttribution> source = state() ? eqSourceAttribution(*state()) : std::nullopt;
    if (!source) {
        return {};
    }
    return {.present = true,
            .source = source->source,
            .target = source->target.value_or(QString()),
            .revision = source->revision.value_or(QString()),
            .url = source->url.value_or(QString())};
}

void EqualizerScreenModel::setAutoHeadroom(bool on)
{
    // An unchanged value makes no update, so a switch that reports its own state back doesn't
    // count as an edit.
    if (!state() || state()->configuration.autoHeadroom == on) {
        return;
    }
    // The controller takes a whole configuration, so the current one is copied and one field
    // changed; the bands and the mode go back as they were.
    EqConfiguration next = state()->configuration;
    next.autoHeadroom = on;
    launchDetached(thenRefresh(inputs_.controller->updateConfiguration(next), this),
                   QStringLiteral("Switching automatic headroom"));
}

void EqualizerScreenModel::resetToFlat()
{
    if (!state()) {
        return;
    }
    const EqConfiguration& current = state()->configuration;
    // Flat is a fresh configuration for the same mode, except that importedFixed becomes advanced.
    // Just the on/off state is carried over below; everything else, automatic headroom included,
    // takes the value forMode gives.
    EqConfiguration flat =
        EqConfiguration::forMode(current.mode == EqMode::importedFixed ? EqMode::advanced : current.mode);
    flat.enabled = current.enabled;
    launchDetached(thenRefresh(inputs_.controller->updateConfiguration(flat), this),
                   QStringLiteral("Resetting the equalizer to flat"));
}

void EqualizerScreenModel::undoDelete()
{
    launchDetached(thenRefresh(actions_->undoDelete(), this), QStringLiteral("Restoring a deleted preset"));
}

EqInspectorView EqualizerScreenModel::inspector() const
{
    EqInspectorView view;
    if (!state()) {
        return view;
    }
    // The view follows what the editing object reports as shown, while setBandType and
    // setBandEnabled start from the configuration in the state.
    const EqConfiguration shown = editing_->shownConfiguration();
    const std::optional<int> band = editing_->selectedBand();
    const bool advanced = shown.mode == EqMode::advanced;
    view.hasBand = band.has_value();
    view.advanced = advanced;
    view.noBandText = QString::fromUtf8(kEqNoBandText);
    view.note = QString::fromUtf8(kEqInspectorNote);
    view.addEnabled = shown.filters.size() < kEqMaxFilters;
    view.deleteShown = band.has_value();
    // The preamp tile is filled with or without a selected band, unlike the band tiles below.
    view.preampTile = eqParameterTile(EqParameter::preamp, shown, band);
    // This order is the menu's order. typeIndex below is the enum's numeric value, so it works as
    // a position in this list just as long as both keep the same order.
    for (const EqFilterType type : {EqFilterType::peaking, EqFilterType::lowShelf, EqFilterType::highShelf,
                                    EqFilterType::lowPass, EqFilterType::highPass, EqFilterType::notch}) {
        view.types << EqFilterTypeOption{type, filterTypeLabel(type)};
    }
    if (band) {
        // Indexes without a bounds check: the selected band must be a valid index into the shown
        // filters.
        const EqFilter& filter = shown.filters[*band];
        for (const EqParameter parameter : {EqParameter::frequency, EqParameter::gain, EqParameter::q}) {
            view.tiles << eqParameterTile(parameter, shown, band);
        }
        view.band = *band;
        view.typeIndex = int(filter.type);
        view.bandEnabled = filter.enabled;
        // The slider works in positions from 0 to 1, not in Q. qChange converts the other way, so
        // the two functions must stay inverses or the handle would jump during a drag.
        const double position = eqQSliderPosition(filter.q);
        view.qPosition = position;
        view.qLabel = eqQSliderValueLabel(filter.q);
        view.qAccessibleValue = eqQSliderAccessibleValue(position);
    }
    return view;
}

QString EqualizerScreenModel::tileValueLine(const EqParameterTile& tile, double width, double textScale) const
{
    return eqTileValueLine(tile, width, textScale);
}

void EqualizerScreenModel::editNumber(const QString& key)
{
    // The entry opens synchronously, so the signals are sent directly, and just when the editing
    // object reports that it opened.
    if (state() && editing_->editNumber(eqParameterForKey(key))) {
        emit changed();
        emit graphInputsChanged();
    }
}

void EqualizerScreenModel::setBandType(EqFilterType type)
{
    const std::optional<int> band = state() ? editing_->selectedBand() : std::nullopt;
    if (!band) {
        return;
    }
    // Edits a copy of the band and hands it back through updateBand; the state itself isn't
    // touched here.
    EqFilter filter = state()->configuration.filters[*band];
    if (filter.type == type) {
        return;
    }
    filter.type = type;
    launchDetached(thenRefresh(editing_->updateBand(*band, filter), this), QStringLiteral("Changing a band's type"));
}

void EqualizerScreenModel::setBandEnabled(bool on)
{
    const std::optional<int> band = state() ? editing_->selectedBand() : std::nullopt;
    if (!band) {
        return;
    }
    EqFilter filter = state()->configuration.filters[*band];
    // Unlike setBandType there is no test for an unchanged value, so setting the same state again
    // still runs an update.
    filter.enabled = on;
    launchDetached(thenRefresh(editing_->updateBand(*band, filter), this), QStringLiteral("Switching a band"));
}

void EqualizerScreenModel::addBand()
{
    if (state()) {
        launchDetached(thenRefresh(editing_->addBand(), this), QStringLiteral("Adding a band"));
    }
}

void EqualizerScreenModel::deleteBand()
{
    if (state()) {
        launchDetached(thenRefresh(editing_->deleteBand(), this), QStringLiteral("Deleting a band"));
    }
}

void EqualizerScreenModel::editInAdvanced()
{
    // Does nothing while a number is being entered; the entry has to be committed or cancelled
    // first.
    if (state() && !editing_->numberOpen()) {
        launchDetached(thenRefresh(actions_->editInAdvanced(), this), QStringLiteral("Editing in Advanced"));
    }
}

void EqualizerScreenModel::discard()
{
    // Repeats the condition under which the page shows the action, so a late call with nothing to
    // discard has no effect.
    if (state() && discardShown()) {
        launchDetached(thenRefresh(actions_->discard(), this), QStringLiteral("Discarding equalizer drafts"));
    }
}

void EqualizerScreenModel::qBegin()
{
    // One drag is one graph edit: qBegin opens it, qChange adjusts it, and qEnd or qCancel closes
    // it. A second begin during a drag is ignored, so beginGraph isn't called twice for one end.
    if (state() && !qDragging_ && editing_->selectedBand()) {
        qDragging_ = true;
        editing_->beginGraph();
    }
}

void EqualizerScreenModel::qChange(double position)
{
    // A slider can also report moves outside a drag, for example when its position is set from the
    // view; those must not change the band.
    if (qDragging_) {
        editing_->changeQ(eqQForSliderPosition(position));
    }
}

void EqualizerScreenModel::qEnd()
{
    // Tests and clears the flag in one step, before the asynchronous end starts. If both qEnd and
    // qCancel arrive, the first closes the edit and the second finds false and does nothing.
    if (std::exchange(qDragging_, false)) {
        launchDetached(thenRefresh(editing_->endGraph(false), this), QStringLiteral("Ending a bandwidth drag"));
    }
}

void EqualizerScreenModel::qCancel()
{
    if (std::exchange(qDragging_, false)) {
        // The true argument marks the end as cancelled, where qEnd passes false to keep the new Q.
        launchDetached(thenRefresh(editing_->endGraph(true), this), QStringLiteral("Cancelling a bandwidth drag"));
    }
}

QString EqualizerScreenModel::numberField() const
{
    const std::optional<EqParameter> field = editing_->editingField();
    // An empty key means that no field is being edited.
    return field ? eqParameterInfo(*field).key : QString();
}

QString EqualizerScreenModel::numberLabel() const
{
    const std::optional<EqParameter> field = editing_->editingField();
    if (!field) {
        return {};
    }
    const std::optional<int> band = editing_->numberBand();
    // Bands are counted from 0 inside and from 1 in the label: band 2 is passed as 3. Without a
    // band the label gets std::nullopt.
    return eqNumberEditorLabel(*field, band ? std::optional<int>(*band + 1) : std::nullopt);
}

QString EqualizerScreenModel::numberRange() const
{
    const std::optional<EqParameter> field = editing_->editingField();
    return field ? eqSupportedRangeText(*field) : QString();
}

QString EqualizerScreenModel::numberUnit() const
{
    const std::optional<EqParameter> field = editing_->editingField();
    return field ? eqParameterInfo(*field).unit : QString();
}

void EqualizerScreenModel::typeNumber(const QString& text)
{
    // The signals below make the page read the text again, which may set the field and call back
    // here. Equal text ends that loop.
    if (!editing_->numberOpen() || text == editing_->numberText()) {
        return;
    }
    // A QCoro task starts running when it is called, so the call comes first and the signals
    // follow with the new text in place. thenRefresh signals once more when the work is done.
    QCoro::Task<bool> typed = editing_->typeNumber(text);
    // The text, the error and the preview are set before the first await.
    emit changed();
    emit graphInputsChanged();
    launchDetached(thenRefresh(std::move(typed), this), QStringLiteral("Previewing a typed value"));
}

void EqualizerScreenModel::nudgeNumber(int direction)
{
    // Steps are one at a time, up or down; any other direction, 0 included, is ignored.
    if (editing_->numberOpen() && (direction == 1 || direction == -1)) {
        QCoro::Task<bool> nudged = editing_->nudgeNumber(direction);
        emit changed();
        emit graphInputsChanged();
        launchDetached(thenRefresh(std::move(nudged), this), QStringLiteral("Stepping a typed value"));
    }
}

void EqualizerScreenModel::commitNumber()
{
    if (editing_->numberOpen()) {
        // The commit is started before the signals so that the page rereads the entry after its
        // synchronous part has run.
        QCoro::Task<bool> committed = editing_->commitNumber();
        emit changed();
        emit graphInputsChanged();
        launchDetached(thenRefresh(std::move(committed), this), QStringLiteral("Keeping a typed value"));
    }
}

void EqualizerScreenModel::cancelNumber()
{
    if (editing_->numberOpen()) {
        // Cancelling yields no result, hence the refresh variant for a void task.
        QCoro::Task<void> cancelled = editing_->cancelNumber();
        emit changed();
        emit graphInputsChanged();
        launchDetached(thenRefreshVoid(std::move(cancelled), this), QStringLiteral("Closing the number entry"));
    }
}

void EqualizerScreenModel::attachGraph(std::function<void()> endWheel, std::function<void()> revealOutput)
{
    // The base class ignores both functions; here they go to the editing object, which can then
    // end the graph's wheel edit and reveal its output response.
    editing_->setHooks({.endWheel = std::move(endWheel), .revealOutput = std::move(revealOutput)});
}

} // namespace tarlo
