#include "features/equalizer/presentation/eq_dialog_requests.h"

#include "common/app_localizations.h"
#include "features/equalizer/data/eq_import_parser.h"
#include "features/equalizer/presentation/eq_autoeq_dialog.h"
#include "providers/state_cell.h"
#include "features/equalizer/presentation/eq_page_layout.h"

namespace tarlo {

EqDialogRequests::~EqDialogRequests() { answerOpenWithNone(); }

void EqDialogRequests::answerOpenWithNone()
{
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
    if (headphonesDialog_) {
        // Closing aborts a download still running.
        std::exchange(headphonesDialog_, nullptr)->cancel();
    }
}

template <typename T>
Completer<T> EqDialogRequests::newRequest(std::optional<Completer<T>>& slot)
{
    answerOpenWithNone();
    const Completer<T> done;
    slot = done;
    return done;
}

QCoro::Task<std::optional<QString>> EqDialogRequests::openFile(QStringList extensions)
{
    const auto done = newRequest(file_);
    QStringList patterns;
    for (const QString& extension : extensions) {
        patterns << QStringLiteral("*.") + extension;
    }
    emit openFileRequested({QStringLiteral("EQ presets (%1)").arg(patterns.join(QLatin1Char(' ')))});
    co_return co_await done.wait();
}

QCoro::Task<std::optional<QString>> EqDialogRequests::saveFile(QString suggestedName)
{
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
        EqImportResult result = EqImportParser().parse(text.left(kPasteLimit),
                                                       fixedBand ? std::optional<bool>(true) : std::nullopt,
                                                       QStringLiteral("Imported profile"));
        std::exchange(paste_, std::nullopt)->complete(std::move(result));
        return QString();
    } catch (const EqImportException& error) {
        return eqImportErrorMessage(error);
    }
}

QCoro::Task<std::optional<EqPreset>> EqDialogRequests::findHeadphones()
{
    answerOpenWithNone();
    if (!headphones_.catalogue) {
        co_return std::nullopt;
    }
    const Completer<std::optional<EqPreset>> done;
    EqAutoEqDialogModel::Inputs inputs;
    inputs.catalogue = headphones_.catalogue;
    inputs.policy = headphones_.policy;
    inputs.done = [done](std::optional<EqPreset> preset) { done.complete(std::move(preset)); };
    auto* dialog = new EqAutoEqDialogModel(std::move(inputs), this);
    connect(dialog, &EqAutoEqDialogModel::finished, dialog, &QObject::deleteLater);
    if (headphones_.policyCell) {
        connect(headphones_.policyCell, &StateCell::changed, dialog, &EqAutoEqDialogModel::policyChanged);
    }
    headphonesDialog_ = dialog;
    emit headphonesRequested(dialog);
    co_return co_await done.wait();
}

QCoro::Task<std::optional<EqPresetDialogs::DeleteChoice>> EqDialogRequests::deleteWithDrafts() { co_return std::nullopt; }

void EqDialogRequests::fileChosen(const QUrl& file)
{
    if (!file_) {
        return;
    }
    // Only local files: the chooser (the portal too) gives file URLs.
    const std::optional<QString> path = file.isLocalFile() ? std::optional<QString>(file.toLocalFile()) : std::nullopt;
    std::exchange(file_, std::nullopt)->complete(path);
}

void EqDialogRequests::nameChosen(const QString& name)
{
    if (!name_) {
        return;
    }
    const QString trimmed = name.trimmed();
    std::exchange(name_, std::nullopt)->complete(trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed));
}

void EqDialogRequests::previewAnswered(const QString& name, bool enable)
{
    if (!preview_) {
        return;
    }
    const QString trimmed = name.trimmed();
    std::exchange(preview_, std::nullopt)
        ->complete(trimmed.isEmpty() ? std::nullopt : std::optional<PreviewAnswer>(PreviewAnswer{trimmed, enable}));
}

void EqDialogRequests::cancelled() { answerOpenWithNone(); }

} // namespace tarlo
