/*
 * Presents dialogs as coroutines: a method stores a completer in a slot, emits a signal for QML
 * and waits until an invokable method completes that slot. At most one request is open, because
 * starting one first answers the earlier one with none. The headphone search is the exception to
 * the slots: its own model completes the request, and a guarded pointer is kept so it can be
 * cancelled. A refused name or unreadable pasted text leaves its request open for another try.
 */
#include "features/equalizer/presentation/eq_dialog_requests.h"

#include "common/app_localizations.h"
#include "common/app_logger.h"
#include "common/error_description.h"
#include "common/ordered_json.h"
#include "features/equalizer/data/eq_import_parser.h"
#include "features/equalizer/presentation/eq_autoeq_dialog.h"
#include "common/state_cell.h"
#include "features/equalizer/presentation/eq_number_labels.h"
#include "features/equalizer/presentation/eq_page_layout.h"

namespace tarlo {

// Without this, coroutines waiting for an answer would stay suspended. After their co_await the
// methods here use only locals, never members, and that must stay so, since they may resume while
// the object is being destroyed.
EqDialogRequests::~EqDialogRequests() { answerOpenWithNone(); }

void EqDialogRequests::answerOpenWithNone()
{
    // The exchange empties the slot before complete() runs, so code resumed by the answer does not
    // find the finished request still open. The other slots follow the same pattern.
    if (file_) {
        std::exchange(file_, std::nullopt)->complete(std::nullopt);
    }
    if (name_) {
        std::exchange(name_, std::nullopt)->complete(std::nullopt);
    }
    if (preview_) {
        std::exchange(preview_, std::nullopt)->complete(std::nullopt);
    }
    if (paste_) {
        std::exchange(paste_, std::nullopt)->complete(std::nullopt);
    }
    if (choice_) {
        // Choices have their own none value instead of an empty optional; the waiting methods turn
        // it into no choice, or into false.
        std::exchange(choice_, std::nullopt)->complete(EqChoiceAnswer::none);
    }
    if (headphonesDialog_) {
        // Closing aborts a download still running.
        std::exchange(headphonesDialog_, nullptr)->cancel();
    }
}

template <typename T>
Completer<T> EqDialogRequests::newRequest(std::optional<Completer<T>>& slot)
{
    // This has to come before the slot is filled, or the new request would itself be answered with
    // none. The returned completer and the one in the slot share one answer: the coroutine waits
    // on the first while an answering method completes the second.
    answerOpenWithNone();
    const Completer<T> done;
    slot = done;
    return done;
}

QCoro::Task<std::optional<QString>> EqDialogRequests::openFile(QStringList extensions)
{
    const auto done = newRequest(file_);
    // The extensions json and txt become the single name filter "EQ presets (*.json *.txt)".
    QStringList patterns;
    for (const QString& extension : extensions) {
        patterns << QStringLiteral("*.") + extension;
    }
    emit openFileRequested({QStringLiteral("EQ presets (%1)").arg(patterns.join(QLatin1Char(' ')))});
    co_return co_await done.wait();
}

QCoro::Task<std::optional<QString>> EqDialogRequests::saveFile(QString suggestedName)
{
    // Uses the same slot as openFile, so fileChosen answers both choosers.
    const auto done = newRequest(file_);
    emit saveFileRequested(suggestedName);
    co_return co_await done.wait();
}

QCoro::Task<std::optional<QString>> EqDialogRequests::askName(QString initialName)
{
    const auto done = newRequest(name_);
    emit nameRequested(initialName);
    co_return co_await done.wait();
}

QCoro::Task<std::optional<EqPresetDialogs::PreviewAnswer>>
EqDialogRequests::previewImport(EqPreset preset, QString suggestedName, QList<EqImportWarning> warnings)
{
    const auto done = newRequest(preview_);
    const AppLocalizations& l10n = appLocalizationsEn();
    // The texts and the configuration are stored before either signal, so a dialog that opens on
    // previewRequested already reads the new values. The slot must be filled by then too, because
    // preview() returns empty texts without it.
    previewTexts_ = previewTexts(preset, warnings);
    previewConfiguration_ = preset.configuration;
    emit previewChanged();
    emit previewRequested(suggestedName, eqModeLongLabel(preset.configuration.mode),
                          l10n.filterCount(preset.configuration.filters.size()), l10n.eqImportWarningTexts(warnings));
    co_return co_await done.wait();
}

QCoro::Task<std::optional<EqImportResult>> EqDialogRequests::paste()
{
    const auto done = newRequest(paste_);
    emit pasteRequested();
    co_return co_await done.wait();
}

QString EqDialogRequests::pasteSubmitted(const QString& text, bool fixedBand)
{
    if (!paste_) {
        return QString();
    }
    // The field's own limit.
    constexpr qsizetype kPasteLimit = 1'048'576;
    try {
        // Text beyond the limit is cut, not refused. An unset fixedBand passes no value to the
        // parser, which is not the same as passing false.
        EqImportResult result = EqImportParser().parse(text.left(kPasteLimit),
                                                       fixedBand ? std::optional<bool>(true) : std::nullopt,
                                                       QStringLiteral("Imported profile"));
        // The slot is emptied only after parsing succeeded; a parse error leaves the request open,
        // so corrected text can be submitted again.
        std::exchange(paste_, std::nullopt)->complete(std::move(result));
        return QString();
    } catch (const EqImportException& error) {
        return eqImportErrorMessage(error);
    } catch (...) {
        // A JSON reader's type error carries no code; nothing may escape
        // into QML, which aborts the program.
        AppLogger::warning(QStringLiteral("Pasted EQ settings could not be read. ")
                           + errorText(std::current_exception()));
        return QString::fromLatin1(kEqPasteReadFailure);
    }
}

QCoro::Task<std::optional<EqPreset>> EqDialogRequests::findHeadphones()
{
    // newRequest does not fit here, as no slot holds this request, but an earlier one must still
    // be answered, even when there is no catalogue to search.
    answerOpenWithNone();
    if (!headphones_.catalogue || !headphones_.policy) {
        co_return std::nullopt;
    }
    const Completer<std::optional<EqPreset>> done;
    // The done callback holds a copy of the completer, so the model answers the coroutine
    // directly. The model is a child of this object and the destructor cancels it before Qt
    // deletes the children.
    auto* dialog = new EqAutoEqDialogModel(
        EqAutoEqDialogModel::Inputs{
            .catalogue = headphones_.catalogue,
            .policy = headphones_.policy,
            .done = [done](std::optional<EqPreset> preset) { done.complete(std::move(preset)); },
        },
        this);
    // Deletion waits for the event loop, so the model is not destroyed while it is still emitting
    // finished.
    connect(dialog, &EqAutoEqDialogModel::finished, dialog, &QObject::deleteLater);
    // The model is the receiver, so Qt ends this connection when the model is deleted.
    if (headphones_.policyCell) {
        connect(headphones_.policyCell, &StateCell::changed, dialog, &EqAutoEqDialogModel::policyChanged);
    }
    headphonesDialog_ = dialog;
    emit headphonesRequested(dialog);
    co_return co_await done.wait();
}

EqImportPreview EqDialogRequests::previewTexts(const EqPreset& preset, const QList<EqImportWarning>& warnings)
{
    const AppLocalizations& l10n = appLocalizationsEn();
    const EqConfiguration& configuration = preset.configuration;
    EqImportPreview texts;
    texts.modeLabel = eqModeLongLabel(configuration.mode);
    texts.filterCount = l10n.filterCount(configuration.filters.size());
    texts.preampChip = QStringLiteral("Preamp ") + formatSignedEqNumber(configuration.preampDb) + QStringLiteral(" dB");
    QStringList source;
    if (preset.source) {
        if (preset.source->measurementSource) {
            source << *preset.source->measurementSource;
        }
        if (preset.source->target) {
            source << QStringLiteral("Target: ") + *preset.source->target;
        }
        texts.url = preset.source->url.value_or(QString());
        texts.revision = preset.source->revision.value_or(QString());
    }
    // Joining the parts that exist avoids stray separators: a measurement source X and a target Y
    // give "X · Target: Y", a target alone gives "Target: Y".
    texts.sourceLine = source.join(QStringLiteral(" · "));
    texts.notes = l10n.eqImportWarningTexts(warnings);
    for (int i = 0; i < configuration.filters.size(); ++i) {
        const EqFilter& filter = configuration.filters[i];
        // Rows are numbered from 1. A filter may hold a gain number although its type has no gain,
        // so the type decides whether it is shown.
        texts.filters << EqPreviewFilterRow{
            .number = QString::number(i + 1),
            .type = filterTypeLabel(filter.type),
            .frequency = formatEqNumber(filter.frequencyHz) + QStringLiteral(" Hz"),
            .gain = eqFilterHasGain(filter.type) ? formatSignedEqNumber(filter.gainDb) + QStringLiteral(" dB")
                                                 : QStringLiteral("\u2014"),
            .q = QStringLiteral("Q ") + formatEqNumber(filter.q, 3),
            .state = filter.enabled ? QStringLiteral("On") : QStringLiteral("Off"),
            .enabled = filter.enabled};
    }
    // The card's spoken value; the preamp as a double is written (0.0, -3.5).
    texts.responseValue = QString::number(configuration.filters.size()) + QStringLiteral(" filters, ")
        + formatJsonNumber(configuration.preampDb) + QStringLiteral(" dB preamp");
    return texts;
}

QVariant EqDialogRequests::previewConfiguration() const { return QVariant::fromValue(previewConfiguration_); }

QCoro::Task<std::optional<EqPresetDialogs::DeleteChoice>> EqDialogRequests::deleteWithDrafts()
{
    const auto done = newRequest(choice_);
    // The three choice dialogs share one slot and differ only in the kind sent here; each method
    // picks out its own answers after the wait.
    emit choiceRequested(EqChoiceDialog::deleteWithDrafts);
    const EqChoiceAnswer answer = co_await done.wait();
    if (answer == EqChoiceAnswer::save) {
        co_return DeleteChoice::saveAsNew;
    }
    if (answer == EqChoiceAnswer::discard) {
        co_return DeleteChoice::discard;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<EqPresetDialogs::AdvancedChoice>> EqDialogRequests::editInAdvanced()
{
    const auto done = newRequest(choice_);
    emit choiceRequested(EqChoiceDialog::editInAdvanced);
    const EqChoiceAnswer answer = co_await done.wait();
    if (answer == EqChoiceAnswer::resume) {
        co_return AdvancedChoice::resume;
    }
    if (answer == EqChoiceAnswer::copy) {
        co_return AdvancedChoice::copy;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> EqDialogRequests::confirmDiscard()
{
    const auto done = newRequest(choice_);
    emit choiceRequested(EqChoiceDialog::discardChanges);
    // Only an explicit confirm gives true, so a dialog that was cancelled or replaced by another
    // request never discards changes.
    co_return co_await done.wait() == EqChoiceAnswer::confirm;
}

void EqDialogRequests::choiceAnswered(EqChoiceAnswer answer)
{
    if (choice_) {
        std::exchange(choice_, std::nullopt)->complete(answer);
    }
}

void EqDialogRequests::fileChosen(const QUrl& file)
{
    if (!file_) {
        return;
    }
    // Only local files: the chooser (the portal too) gives file URLs.
    const std::optional<QString> path = file.isLocalFile() ? std::optional<QString>(file.toLocalFile()) : std::nullopt;
    std::exchange(file_, std::nullopt)->complete(path);
}

bool EqDialogRequests::nameChosen(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (!name_ || trimmed.isEmpty()) {
        return false;
    }
    // The caller receives the trimmed name, never the raw field text.
    std::exchange(name_, std::nullopt)->complete(trimmed);
    return true;
}

bool EqDialogRequests::previewAnswered(const QString& name, bool enable)
{
    const QString trimmed = name.trimmed();
    if (!preview_ || trimmed.isEmpty()) {
        return false;
    }
    std::exchange(preview_, std::nullopt)->complete(PreviewAnswer{trimmed, enable});
    return true;
}

// One method can serve every dialog because at most one request is open.
void EqDialogRequests::cancelled() { answerOpenWithNone(); }

} // namespace tarlo
