/*
 * Runs the preset commands of the equalizer page: each asks the user through dialogs or the file
 * chooser, then passes the answer to the controller. The commands are coroutines, and this object
 * may be destroyed while a dialog is open. They therefore copy the shared alive_ flag before the
 * first await and test it before touching members again. A cancelled dialog ends a command with
 * false and no notice. Import and export failures are logged or worded here and shown through
 * errorNotice_.
 */
#include "features/equalizer/presentation/eq_preset_actions.h"

#include "common/app_localizations.h"
#include "common/app_logger.h"
#include "common/error_description.h"
#include "common/uncaught_error_report.h"
#include "features/equalizer/data/eq_preset_files.h"

namespace tarlo {

EqFileChooser::~EqFileChooser() = default;
EqPresetDialogs::~EqPresetDialogs() = default;

// The default answer is none, so for dialogs that do not override this,
// EqPresetActions::editInAdvanced stops whenever it has to ask.
QCoro::Task<std::optional<EqPresetDialogs::AdvancedChoice>> EqPresetDialogs::editInAdvanced() { co_return std::nullopt; }

// Defaults to no, so nothing is discarded without a real confirmation.
QCoro::Task<bool> EqPresetDialogs::confirmDiscard() { co_return false; }

QString eqImportErrorMessage(const EqImportException& error)
{
    const AppLocalizations& l10n = appLocalizationsEn();
    switch (error.code()) {
    case EqImportErrorCode::tooLarge:
        return QStringLiteral("EQ files must be smaller than 1 MB.");
    case EqImportErrorCode::empty:
        return QStringLiteral("The EQ file is empty.");
    case EqImportErrorCode::unreadableText:
        return QStringLiteral("The text in this file could not be read.");
    case EqImportErrorCode::invalidName:
        return QStringLiteral("Enter a name of 1–120 characters.");
    case EqImportErrorCode::invalidTarloPreset:
        return QStringLiteral("This Tarlo preset is damaged or from a newer version.");
    case EqImportErrorCode::unsupportedJson:
        return QStringLiteral("This JSON file is not an EQ format Tarlo can import.");
    case EqImportErrorCode::unsupportedLine:
        // The message names the line only if the error carries one; otherwise the general read
        // failure is used.
        return error.line() ? l10n.eqImportLineNotUnderstood(*error.line()) : QString::fromLatin1(kEqImportReadFailure);
    case EqImportErrorCode::invalidValue:
        return error.line() ? l10n.eqImportLineOutOfRange(*error.line())
                            : QStringLiteral("A value is outside the supported range.");
    case EqImportErrorCode::tooManyFilters:
        return l10n.eqMaxFilters(kEqMaxFilters);
    case EqImportErrorCode::noFilters:
        return QStringLiteral("No EQ filters were found in this file.");
    case EqImportErrorCode::invalidPreamp:
        return QStringLiteral("The preamp is outside the supported range.");
    case EqImportErrorCode::fixedBandNeedsPeaking:
        return QStringLiteral("Fixed-band profiles can only contain peaking filters.");
    case EqImportErrorCode::graphicTooFewPoints:
        return QStringLiteral("A GraphicEQ curve needs at least two points.");
    }
    // Covers a code outside the enumerators, so the user still gets a message.
    return QString::fromLatin1(kEqImportReadFailure);
}

EqPresetActions::EqPresetActions(EqController& controller, EqFileChooser& files, EqPresetDialogs& dialogs,
                                 RequiredHook<void(QString)> errorNotice)
    : controller_(controller)
    , files_(files)
    , dialogs_(dialogs)
    , errorNotice_(std::move(errorNotice))
{
}

// Running coroutines hold their own copy of the alive_ pointer, so the flag can still be read
// after this object is gone.
EqPresetActions::~EqPresetActions() { detach(); }

// Gets a preset from the chosen source; none means the user backed out. Members are used only to
// start the first dialog, and the rest works on locals, so no alive check is needed here. Parse
// errors pass on to import().
QCoro::Task<std::optional<EqImportResult>> EqPresetActions::importResult(EqImportKind kind)
{
    if (kind == EqImportKind::autoeq) {
        const std::optional<EqPreset> chosen = co_await dialogs_.findHeadphones();
        if (!chosen) {
            co_return std::nullopt;
        }
        co_return EqImportResult{*chosen, {}};
    }
    if (kind == EqImportKind::paste) {
        co_return co_await dialogs_.paste();
    }
    QStringList extensions;
    extensions << QStringLiteral("txt") << QStringLiteral("json");
    const std::optional<QString> path = co_await files_.openFile(extensions);
    if (!path) {
        co_return std::nullopt;
    }
    co_return co_await importEqPresetFile(*path);
}

QCoro::Task<bool> EqPresetActions::import(EqImportKind kind)
{
    // One import at a time: a second call returns false while the first still waits, even if it is
    // only waiting for a dialog.
    if (importBusy_) {
        co_return false;
    }
    const std::shared_ptr<bool> alive = alive_;
    importBusy_ = true;
    bool made = false;
    std::optional<QString> failure;
    try {
        const std::optional<EqImportResult> result = co_await importResult(kind);
        // The flag is tested after the source dialog and again after the preview, since the object
        // can go during either.
        if (result && *alive) {
            const QString suggested = controller_.uniquePresetName(result->preset.name);
            const std::optional<EqPresetDialogs::PreviewAnswer> answer =
                co_await dialogs_.previewImport(result->preset, suggested, result->warnings);
            if (answer && *alive) {
                const std::optional<EqPreset> created =
                    co_await controller_.createPreset(answer->name, result->preset, answer->enable, answer->enable);
                made = created.has_value();
            }
        }
    } catch (const EqImportException& error) {
        failure = eqImportErrorMessage(error);
    } catch (...) {
        AppLogger::warning(QStringLiteral("EQ import failed. ") + errorTextWithStackTrace(std::current_exception()));
        failure = QString::fromLatin1(kEqImportReadFailure);
    }
    // Success, cancel and failure all arrive here, so the busy flag is released in each case. If
    // the object is gone, there is nothing left to release and no one to notify.
    if (*alive) {
        if (failure) {
            errorNotice_(*failure);
        }
        importBusy_ = false;
    }
    co_return made;
}

QCoro::Task<bool> EqPresetActions::exportPreset(EqPreset preset)
{
    const std::shared_ptr<bool> alive = alive_;
    try {
        const std::optional<QString> path = co_await files_.saveFile(eqExportFileName(preset));
        if (!path) {
            co_return false;
        }
        // Only locals are used here, so the file is written even if the page closed while the
        // chooser was open. The preset was passed by value for the same reason.
        writeEqPresetFile(*path, preset);
        co_return true;
    } catch (...) {
        AppLogger::warning(QStringLiteral("EQ export failed. ") + errorText(std::current_exception()));
    }
    if (*alive) {
        errorNotice_(QString::fromLatin1(kEqExportFailure));
    }
    co_return false;
}

// With a preset, its copy is saved under a new name; without one, the controller is given no
// source preset. The suggested name comes from the given preset, else the selected one, else
// "Custom".
QCoro::Task<bool> EqPresetActions::saveAs(std::optional<EqPreset> preset)
{
    const std::shared_ptr<bool> alive = alive_;
    // This reference is used only before the first await.
    const EqState& state = controller_.state();
    QString base = QStringLiteral("Custom");
    if (preset) {
        base = preset->name;
    } else if (state.selectedPresetId) {
        if (const auto selected = state.presetById(*state.selectedPresetId)) {
            base = selected->name;
        }
    }
    const std::optional<QString> name = co_await dialogs_.askName(controller_.uniquePresetName(base));
    if (!name || !*alive) {
        co_return false;
    }
    // The last argument is true only when no preset was given.
    const std::optional<EqPreset> created = co_await controller_.createPreset(*name, preset, !preset.has_value());
    co_return created.has_value();
}

QCoro::Task<bool> EqPresetActions::rename(EqPreset preset)
{
    const std::shared_ptr<bool> alive = alive_;
    // The current name is offered unchanged; uniquePresetName is not used, as the name already
    // belongs to this preset.
    const std::optional<QString> name = co_await dialogs_.askName(preset.name);
    if (!name || !*alive) {
        co_return false;
    }
    co_return co_await controller_.renamePreset(preset, *name);
}

// Asks only if the preset has drafts. With "save as new", the drafts must be stored before
// anything is deleted: a cancelled name or a failed save returns early and leaves preset and
// drafts in place.
QCoro::Task<bool> EqPresetActions::deletePreset(EqPreset preset)
{
    const std::shared_ptr<bool> alive = alive_;
    bool discardDrafts = false;
    if (controller_.state().hasDrafts(preset.id)) {
        const std::optional<EqPresetDialogs::DeleteChoice> choice = co_await dialogs_.deleteWithDrafts();
        if (!choice || !*alive) {
            co_return false;
        }
        if (*choice == EqPresetDialogs::DeleteChoice::saveAsNew) {
            const std::optional<QString> name = co_await dialogs_.askName(controller_.uniquePresetName(preset.name));
            if (!name || !*alive) {
                co_return false;
            }
            const std::optional<EqPreset> saved = co_await controller_.saveDraftsAsPreset(preset, *name);
            if (!saved || !*alive) {
                co_return false;
            }
        }
        // Reached with the drafts either saved under the new name or given up by choice, so the
        // deletion may drop them.
        discardDrafts = true;
    }
    const bool deleted = co_await controller_.deletePreset(preset, discardDrafts);
    if (deleted && *alive) {
        // Only the latest deletion is remembered; an earlier one can then no longer be undone
        // here.
        lastDeleted_ = preset;
    }
    co_return deleted;
}

QCoro::Task<bool> EqPresetActions::undoDelete()
{
    if (!lastDeleted_) {
        co_return false;
    }
    const std::shared_ptr<bool> alive = alive_;
    // A local copy is restored, as lastDeleted_ may change while the controller works.
    const EqPreset preset = *lastDeleted_;
    const bool restored = co_await controller_.restorePreset(preset);
    // A failed restore keeps the preset, so undo can be tried again.
    if (restored && *alive) {
        lastDeleted_.reset();
    }
    co_return restored;
}

QCoro::Task<bool> EqPresetActions::editInAdvanced()
{
    const std::shared_ptr<bool> alive = alive_;
    // With no advanced curve yet there is nothing to resume or replace, so the mode changes
    // without a question.
    if (!controller_.state().currentWorkspace().curveFor(EqMode::advanced)) {
        co_return co_await controller_.setMode(EqMode::advanced);
    }
    const std::optional<EqPresetDialogs::AdvancedChoice> choice = co_await dialogs_.editInAdvanced();
    if (!choice || !*alive) {
        co_return false;
    }
    // Resuming goes back to the existing advanced curve; the other choice leaves it and creates a
    // new preset from the current one.
    if (*choice == EqPresetDialogs::AdvancedChoice::resume) {
        co_return co_await controller_.setMode(EqMode::advanced);
    }
    // Named before any co_await: temporaries inside one are not safe here.
    std::optional<EqPreset> selected;
    // The preset may be missing although an id is selected; the name then stays "Custom" and no
    // source is carried over.
    if (const std::optional<QString> id = controller_.state().selectedPresetId) {
        selected = controller_.state().presetById(*id);
    }
    QString base = QStringLiteral("Custom");
    if (selected) {
        base = selected->name;
    }
    const QString suggested = controller_.uniquePresetName(base);
    const std::optional<QString> name = co_await dialogs_.askName(suggested);
    if (!name || !*alive) {
        co_return false;
    }
    EqPreset from;
    from.id = QStringLiteral("preview");
    from.name = *name;
    // Read after the name dialog, so changes made while it was open are included. Only the mode is
    // switched; the bands and preamp stay as they are.
    from.configuration = controller_.state().configuration;
    from.configuration.mode = EqMode::advanced;
    if (selected) {
        // The new preset keeps the source of the one it came from, so its attribution is not lost.
        from.source = selected->source;
    }
    const QString chosen = *name;
    const std::optional<EqPreset> created = co_await controller_.createPreset(chosen, from, true);
    co_return created.has_value();
}

QCoro::Task<bool> EqPresetActions::discard()
{
    const std::shared_ptr<bool> alive = alive_;
    const bool confirmed = co_await dialogs_.confirmDiscard();
    // Declining and losing the object during the question both leave the drafts untouched.
    if (!confirmed || !*alive) {
        co_return false;
    }
    co_return co_await controller_.discard();
}

} // namespace tarlo
