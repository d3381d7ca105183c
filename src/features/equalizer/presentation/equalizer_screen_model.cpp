/*
 * Connects the equalizer page to the controller, the page's editing state, the preset flows and
 * the dialogs. Getters read the controller live through state() and give neutral values until it
 * has loaded. User actions are guarded, then launched as detached coroutines, and the controller's
 * change signal is passed on so that the page and the graph read again. Selection and number entry
 * live in the editing object, so changes to them are signalled here by hand. Coroutines and graph
 * callbacks hold QPointers because they may outlive the model.
 */
#include "features/equalizer/presentation/equalizer_screen_model.h"

#include "common/detached_task.h"
#include "features/equalizer/presentation/eq_dialog_requests.h"
#include "features/equalizer/presentation/eq_page_layout.h"

#include <QPointer>

namespace tarlo {

namespace {

// Free coroutine: the flow may outlive the model; the actions stop when it goes.
QCoro::Task<void> runFlow(QCoro::Task<bool> flow, QPointer<EqualizerScreenModel> model)
{
    co_await std::move(flow);
    // Lets the page read importBusy() and the other properties again after the flow, unless the
    // page has closed meanwhile.
    if (model) {
        emit model->changed();
    }
}

} // namespace

EqualizerScreenModel::EqualizerScreenModel(Inputs inputs, QObject* parent)
    : EqGraphHost(parent)
    , inputs_(std::move(inputs))
{
    // The controller is dereferenced here and again for the actions, so it must exist at
    // construction. Later code allows for it going away.
    editing_ = std::make_unique<EqPageEditing>(*inputs_.controller);
    dialogs_ = new EqDialogRequests(this);
    dialogs_->setHeadphoneCatalogue(inputs_.headphones);
    // The dialogs object doubles as the file chooser when none is given. It has to be created
    // before the actions, which take both by reference.
    EqFileChooser& files = inputs_.files ? *inputs_.files : static_cast<EqFileChooser&>(*dialogs_);
    actions_ = std::make_unique<EqPresetActions>(*inputs_.controller, files, *dialogs_, inputs_.showErrorNotice);
    // The graph has its own signal, so a controller change must emit both or the curve would stay
    // behind the rest of the page.
    connect(inputs_.controller, &StateCell::changed, this, [this] {
        emit changed();
        emit graphInputsChanged();
    });
}

namespace {

// Free coroutine: the page and its editing are gone while it runs.
QCoro::Task<void> endPreviewAndFlush(QPointer<EqController> controller, std::optional<int> session)
{
    // The session is ended only while it is still the current one, so a newer edit session is left
    // alone.
    if (controller && session && controller->isEditSessionCurrent(*session)) {
        co_await controller->endPreview(*session);
    }
    // Checked again because the controller may have been destroyed while the preview was ending.
    if (controller) {
        co_await controller->flush();
    }
}

} // namespace

// Leaving lands the last draft; an open entry's preview ends.
EqualizerScreenModel::~EqualizerScreenModel()
{
    // Detached first, so a running preset flow stops at its next step instead of going on without
    // a page.
    actions_->detach();
    if (inputs_.controller) {
        // The session number is read now, while the editing object still exists. The coroutine
        // gets only that number and a guarded controller pointer, nothing owned by this model.
        launchDetached(endPreviewAndFlush(QPointer<EqController>(inputs_.controller), editing_->numberSession()),
                       QStringLiteral("Closing the equalizer"));
    }
}

// Null when the controller is gone or not loaded, which the getters and actions use as their
// guard. The pointer leads into the controller's own state, so take it afresh each time and do not
// keep it across an await.
const EqState* EqualizerScreenModel::state() const
{
    return inputs_.controller && inputs_.controller->isLoaded() ? &inputs_.controller->state() : nullptr;
}

bool EqualizerScreenModel::loaded() const { return state() != nullptr; }

QString EqualizerScreenModel::unsupportedText() const { return QString::fromLatin1(kEqUnsupportedText); }

QString EqualizerScreenModel::title() const { return state() ? state()->title() : QString(); }

QString EqualizerScreenModel::statusText() const { return state() ? eqStatusLine(*state()).text : QString(); }

bool EqualizerScreenModel::statusError() const { return state() && eqStatusLine(*state()).error; }

bool EqualizerScreenModel::equalizerOn() const { return state() && state()->configuration.enabled; }

bool EqualizerScreenModel::pending() const { return state() && state()->pending; }

QList<EqModeOption> EqualizerScreenModel::modes() const
{
    QList<EqModeOption> modes;
    if (!state()) {
        return modes;
    }
    for (const EqMode mode : eqOfferedModes(*state())) {
        modes << EqModeOption{mode, eqModeShortLabel(mode), eqModeLongLabel(mode), mode == state()->configuration.mode};
    }
    return modes;
}

QList<EqNoticeRow> EqualizerScreenModel::notices() const
{
    QList<EqNoticeRow> list;
    if (!state()) {
        return list;
    }
    for (const EqNotice& notice : eqNotices(*state())) {
        list << EqNoticeRow{notice.text, notice.error, notice.retry};
    }
    return list;
}

QList<EqBandChip> EqualizerScreenModel::bands() const
{
    QList<EqBandChip> list;
    if (!state()) {
        return list;
    }
    // Taken from the editing object and not from the controller's state, so the chips match what
    // selectedSummary() and the graph show.
    const EqConfiguration shown = editing_->shownConfiguration();
    for (int i = 0; i < shown.filters.size(); ++i) {
        const EqFilter& filter = shown.filters[i];
        // The index counts from 0 and the visible number from 1: index 0 gets a label starting
        // with "1 · ".
        list << EqBandChip{
            .index = i,
            .label = QString::number(i + 1) + QStringLiteral(" · ") + compactFrequencyLabel(filter.frequencyHz),
            .frequencyLabel = compactFrequencyLabel(filter.frequencyHz),
            .accessibleLabel = eqBandNumberText(i + 1) + QStringLiteral(", ") + formatEqNumber(filter.frequencyHz, 2)
                               + QStringLiteral(" Hz, ") + bandSummary(filter),
            .enabled = filter.enabled};
    }
    return list;
}

// Turns "no selection" into -1, which is also the answer before the state has loaded.
int EqualizerScreenModel::selectedBandIndex() const
{
    return state() ? editing_->selectedBand().value_or(-1) : -1;
}

QString EqualizerScreenModel::selectedSummary() const
{
    const int band = selectedBandIndex();
    // Also the text shown before loading, since the index is -1 then too. Past this check the
    // index must lie within the shown filters.
    if (band < 0) {
        return QStringLiteral("Add a band to start shaping your sound.");
    }
    return bandSummary(editing_->shownConfiguration().filters.at(band));
}

bool EqualizerScreenModel::canUndo() const { return state() && inputs_.controller->canUndo(); }

bool EqualizerScreenModel::canRedo() const { return state() && inputs_.controller->canRedo(); }

// Empty when the action bar offers no save.
QString EqualizerScreenModel::saveLabel() const
{
    return state() ? eqActionBar(*state()).saveLabel.value_or(QString()) : QString();
}

bool EqualizerScreenModel::saveEnabled() const { return state() && eqActionBar(*state()).saveEnabled; }

bool EqualizerScreenModel::discardShown() const { return state() && eqActionBar(*state()).discardShown; }

bool EqualizerScreenModel::legacyNotice() const { return state() && state()->legacyResetNotice; }

QString EqualizerScreenModel::legacyNoticeText() const { return QString::fromLatin1(kEqLegacyResetText); }

// Nothing is emitted when the task ends; the page updates through the controller's change signal.
// Flows that need a final signal use runFlow() instead.
void EqualizerScreenModel::launch(QCoro::Task<bool> task, const QString& what)
{
    launchDetached(std::move(task), what);
}

EqDialogRequests* EqualizerScreenModel::dialogs() const { return dialogs_; }

bool EqualizerScreenModel::importBusy() const { return actions_->importBusy(); }

void EqualizerScreenModel::findHeadphones()
{
    // A second import is refused while one runs, whichever of the three sources started it.
    if (!state() || actions_->importBusy()) {
        return;
    }
    // A QCoro task starts running when it is called, up to its first suspension. The signal below
    // therefore lets the page read the busy flag with the flow already under way; runFlow()
    // signals again at its end.
    QCoro::Task<bool> flow = actions_->import(EqImportKind::autoeq);
    emit changed();
    launchDetached(runFlow(std::move(flow), QPointer<EqualizerScreenModel>(this)), QStringLiteral("Finding headphones"));
}

void EqualizerScreenModel::pasteSettings()
{
    if (!state() || actions_->importBusy()) {
        return;
    }
    QCoro::Task<bool> flow = actions_->import(EqImportKind::paste);
    emit changed();
    launchDetached(runFlow(std::move(flow), QPointer<EqualizerScreenModel>(this)), QStringLiteral("Pasting an EQ preset"));
}

void EqualizerScreenModel::importFromFile()
{
    if (!state() || actions_->importBusy()) {
        return;
    }
    QCoro::Task<bool> flow = actions_->import(EqImportKind::file);
    emit changed();
    launchDetached(runFlow(std::move(flow), QPointer<EqualizerScreenModel>(this)), QStringLiteral("Importing an EQ preset"));
}

void EqualizerScreenModel::setEqualizerOn(bool on)
{
    if (state()) {
        launch(inputs_.controller->setEnabled(on), QStringLiteral("Switching the equalizer"));
    }
}

void EqualizerScreenModel::setMode(EqMode mode)
{
    // Choosing the mode already in use starts nothing.
    if (state() && mode != state()->configuration.mode) {
        launch(inputs_.controller->setMode(mode), QStringLiteral("Switching the equalizer mode"));
    }
}

void EqualizerScreenModel::selectBand(int band)
{
    if (state()) {
        // The selection is held by the editing object, so both signals are sent here instead of
        // waiting for the controller.
        editing_->selectBand(band);
        emit changed();
        emit graphInputsChanged();
    }
}

void EqualizerScreenModel::undo()
{
    if (canUndo()) {
        launch(inputs_.controller->undo(), QStringLiteral("Undoing an equalizer change"));
    }
}

void EqualizerScreenModel::redo()
{
    if (canRedo()) {
        launch(inputs_.controller->redo(), QStringLiteral("Redoing an equalizer change"));
    }
}

void EqualizerScreenModel::saveChanges()
{
    if (!saveEnabled()) {
        return;
    }
    // The label text decides which action runs, so it must stay equal to the one eqActionBar()
    // gives. With any other label an enabled button opens the name dialog.
    if (saveLabel() == QLatin1String("Save Changes")) {
        launch(inputs_.controller->saveChanges(), QStringLiteral("Saving the equalizer preset"));
        return;
    }
    // "Save as New": the name dialog, then the new preset, selected.
    launchDetached(runFlow(actions_->saveAs(std::nullopt), QPointer<EqualizerScreenModel>(this)),
                   QStringLiteral("Saving the equalizer as a new preset"));
}

void EqualizerScreenModel::retry()
{
    if (state()) {
        launch(inputs_.controller->retry(), QStringLiteral("Retrying the equalizer"));
    }
}

void EqualizerScreenModel::dismissLegacyNotice()
{
    if (state()) {
        // Launched directly, not through launch(), which takes only a Task<bool>.
        launchDetached(inputs_.controller->dismissLegacyResetNotice(), QStringLiteral("Dismissing the equalizer notice"));
    }
}

namespace {

// Free coroutine: the model may be gone when the flush ends.
QCoro::Task<void> leaveThenClose(EqPageEditing* editing, QPointer<EqualizerScreenModel> model,
                                 std::function<void()> close)
{
    // Leaving is finished before the page closes, so closing waits for whatever the editing object
    // still has to do.
    co_await editing->leave();
    if (model) {
        // A handler of this signal may destroy the model. The close callback is the coroutine's
        // own copy, so it can still be called afterwards.
        emit model->closed();
        if (close) {
            close();
        }
    }
}

} // namespace

void EqualizerScreenModel::bandChosen(int band)
{
    if (bandChoice_) {
        // The stored callback is emptied before it is called, so it answers once and may itself
        // start a new choice. Band 2 is passed on as 2, a negative number such as -1 as no choice.
        std::exchange(bandChoice_, {})(band >= 0 ? std::optional<int>(band) : std::nullopt);
    }
}

void EqualizerScreenModel::back()
{
    // The first back only cancels an open number entry; the page is left by the next one.
    if (closeEntryForBack()) {
        return;
    }
    launchDetached(leaveThenClose(editing_.get(), QPointer<EqualizerScreenModel>(this), inputs_.close.function()),
                   QStringLiteral("Leaving the equalizer"));
}

// Returns true when an entry was open and has been cancelled, meaning that the back action is used
// up.
bool EqualizerScreenModel::closeEntryForBack()
{
    if (!editing_->numberOpen()) {
        return false;
    }
    cancelNumber();
    return true;
}

void EqualizerScreenModel::applicationInactive()
{
    // Read before the call below, which closes the entry; afterwards it would be too late to know
    // that one was open.
    const bool entryOpen = editing_->numberOpen();
    // The entry closes before the first await.
    QCoro::Task<void> stored = editing_->applicationInactive();
    // Closing the entry changes graphInteractive(), so the graph has to be told as well as the
    // page.
    if (entryOpen) {
        emit changed();
        emit graphInputsChanged();
    }
    launchDetached(std::move(stored), QStringLiteral("Storing the equalizer"));
}

EqConfiguration EqualizerScreenModel::graphConfiguration() const
{
    // Before loading, the graph gets a default configuration, so it has something valid to draw.
    return state() ? editing_->shownConfiguration() : EqConfiguration::forMode();
}

std::optional<int> EqualizerScreenModel::graphSelection() const { return state() ? editing_->selectedBand() : std::nullopt; }

double EqualizerScreenModel::graphSampleRate() const
{
    if (state() && state()->application) {
        // The response rate is preferred, then the output rate. If both are absent the value is 0,
        // which fails the test and leads to 48000; with only an output rate of 44100, the result
        // is 44100.
        if (const auto rate = state()->application->responseSampleRate.value_or(state()->application->sampleRate.value_or(0))) {
            return rate;
        }
    }
    return 48000;
}

// Dragging is off while a number entry is open, so the two ways of editing do not run at once.
bool EqualizerScreenModel::graphInteractive() const { return state() && !editing_->numberOpen(); }

// The callbacks are handed to the graph's editor and may be called after this model is gone, so
// each one checks a QPointer first. A drag runs through editStart, editUpdate and then either
// editEnd or editCancel.
EqGraphEditorModel::Callbacks EqualizerScreenModel::graphCallbacks()
{
    EqGraphEditorModel::Callbacks callbacks;
    QPointer<EqualizerScreenModel> self(this);
    callbacks.select = [self](int band) {
        if (self) {
            self->selectBand(band);
        }
    };
    callbacks.editStart = [self] {
        if (self) {
            self->editing_->beginGraph();
        }
    };
    callbacks.editUpdate = [self](const EqConfiguration& configuration) {
        if (self) {
            self->editing_->updateGraph(configuration);
        }
    };
    callbacks.editEnd = [self] {
        if (self) {
            // The flag says whether the drag was cancelled: false here, true in editCancel.
            launchDetached(self->editing_->endGraph(false), QStringLiteral("Ending an equalizer drag"));
        }
    };
    callbacks.editCancel = [self] {
        if (self) {
            launchDetached(self->editing_->endGraph(true), QStringLiteral("Cancelling an equalizer drag"));
        }
    };
    callbacks.chooseBand = [self](const QList<int>& candidates, std::function<void(std::optional<int>)> done) {
        if (!self) {
            return;
        }
        // An earlier choice still waiting is answered with none, so its callback is not dropped
        // unanswered when the new one replaces it.
        if (self->bandChoice_) {
            std::exchange(self->bandChoice_, {})(std::nullopt);
        }
        // Kept until bandChosen() brings the answer, and stored before the request is emitted so
        // that an immediate answer finds it.
        self->bandChoice_ = std::move(done);
        const EqConfiguration shown = self->graphConfiguration();
        const std::optional<int> selected = self->graphSelection();
        QVariantList options;
        for (const int band : candidates) {
            // Candidates are indexes into the shown configuration and must be within its filters.
            // Candidate 2 is titled as band number 3, while "band" stays 2, the value bandChosen()
            // expects back.
            const EqFilter& filter = shown.filters.at(band);
            options << QVariantMap{{QStringLiteral("band"), band},
                                   {QStringLiteral("title"), eqBandNumberText(band + 1) + QStringLiteral(" · ")
                                                                 + formatEqNumber(filter.frequencyHz) + QStringLiteral(" Hz")},
                                   {QStringLiteral("summary"), bandSummary(filter)},
                                   {QStringLiteral("checked"), selected == band}};
        }
        emit self->bandChoiceRequested(options);
    };
    callbacks.preampTap = [self] {
        if (self) {
            self->editNumber(QStringLiteral("preamp"));
        }
    };
    return callbacks;
}

} // namespace tarlo
