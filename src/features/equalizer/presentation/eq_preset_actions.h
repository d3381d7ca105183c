#pragma once

#include "common/required_hook.h"
#include "features/equalizer/data/eq_import/eq_import_result.h"
#include "features/equalizer/data/eq_controller.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tarlo {

inline constexpr char kEqExportFailure[] = "Could not export the preset.";
inline constexpr char kEqImportReadFailure[] = "Could not read the preset file.";
// A pasted text the readers fail on without an import error code.
inline constexpr char kEqPasteReadFailure[] = "Could not read the pasted settings.";

// Where an imported preset comes from.
enum class EqImportKind { file, paste, autoeq };

// What the screens tell the user of a failed import (not the exception's own text).
QString eqImportErrorMessage(const EqImportException& error);

// The platform's file chooser (the desktop portal's where there is one);
// tests give their own. Each gives a local path, or none when cancelled.
class EqFileChooser {
public:
    virtual ~EqFileChooser();
    virtual QCoro::Task<std::optional<QString>> openFile(QStringList extensions) = 0;
    virtual QCoro::Task<std::optional<QString>> saveFile(QString suggestedName) = 0;
};

// The dialogs of the presets flows; each answers, or gives none on Cancel.
class EqPresetDialogs {
public:
    enum class DeleteChoice { saveAsNew, discard };
    enum class AdvancedChoice { resume, copy };
    struct PreviewAnswer {
        QString name;
        bool enable = false;
    };
    virtual ~EqPresetDialogs();
    virtual QCoro::Task<std::optional<QString>> askName(QString initialName) = 0;
    virtual QCoro::Task<std::optional<PreviewAnswer>> previewImport(EqPreset preset, QString suggestedName,
                                                                    QList<EqImportWarning> warnings) = 0;
    virtual QCoro::Task<std::optional<EqImportResult>> paste() = 0;
    virtual QCoro::Task<std::optional<EqPreset>> findHeadphones() = 0;
    virtual QCoro::Task<std::optional<DeleteChoice>> deleteWithDrafts() = 0;
    // "Edit in Advanced" over an existing Advanced draft.
    virtual QCoro::Task<std::optional<AdvancedChoice>> editInAdvanced();
    // "Discard Changes": true only when confirmed.
    virtual QCoro::Task<bool> confirmDiscard();
};

// The presets panel's flows: import from a file, pasted text or the
// catalogue, export, save as new, rename, delete and its undo. A flow that
// outlives the page changes nothing more once the page detached.
class EqPresetActions {
public:
    EqPresetActions(EqController& controller, EqFileChooser& files, EqPresetDialogs& dialogs,
                    RequiredHook<void(QString)> errorNotice);
    ~EqPresetActions();

    // The page went away: flows still running stop at their next step.
    void detach() { *alive_ = false; }

    bool importBusy() const { return importBusy_; }
    const std::optional<EqPreset>& lastDeletedPreset() const { return lastDeleted_; }

    // True when a preset was made.
    QCoro::Task<bool> import(EqImportKind kind);
    QCoro::Task<bool> exportPreset(EqPreset preset);
    // Without a preset: the current curve, selected; with one: a copy, not selected.
    QCoro::Task<bool> saveAs(std::optional<EqPreset> preset);
    QCoro::Task<bool> rename(EqPreset preset);
    QCoro::Task<bool> deletePreset(EqPreset preset);
    QCoro::Task<bool> undoDelete();
    // Simple and 10-Band into Advanced: at once, or asking first when an
    // Advanced draft exists (resume it, or a new preset from this curve).
    QCoro::Task<bool> editInAdvanced();
    // The drafts of the current key dropped once confirmed.
    QCoro::Task<bool> discard();

private:
    QCoro::Task<std::optional<EqImportResult>> importResult(EqImportKind kind);

    EqController& controller_;
    EqFileChooser& files_;
    EqPresetDialogs& dialogs_;
    RequiredHook<void(QString)> errorNotice_;
    bool importBusy_ = false;
    std::optional<EqPreset> lastDeleted_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarlo
