/*
 * Binds the abstract ports of the update actions and the update dialog to the cells, the service
 * and the installer. A forced check passes through outcomeOf, which reduces the cell's result to
 * the three states the actions tell apart. The policy ports query the integration cell on every
 * call. makeUpdateDialog is where a found update becomes either a dialog model with its ports or
 * just an opened notes page. The lambdas hold plain pointers, so the objects behind them must live
 * as long as the ports are used.
 */
#include "features/settings/presentation/update_check_wiring.h"

#include "common/desktop_links.h"
#include "features/settings/data/update_install_mode.h"
#include "features/settings/data/update_installer.h"
#include "features/settings/data/update_service.h"
#include "features/settings/presentation/update_dialog_model.h"
#include "providers/integration_cells.h"
#include "providers/update_cells.h"

namespace tarlo {

namespace {

QCoro::Task<UpdateCheckOutcome> outcomeOf(QCoro::Task<UpdateCells::ForcedCheckResult> check)
{
    const UpdateCells::ForcedCheckResult result = co_await std::move(check);
    UpdateCheckOutcome outcome;
    // The checked flag is tested first: a result with checked false is notChecked whatever its
    // update holds, and a checked one without an update is upToDate.
    outcome.status = !result.checked ? UpdateCheckStatus::notChecked
                     : result.update ? UpdateCheckStatus::available
                                     : UpdateCheckStatus::upToDate;
    outcome.update = result.update;
    co_return outcome;
}

} // namespace

UpdateCheckActionPorts updateCheckPortsOf(UpdateCells& updates, IntegrationCells& integrations,
                                          UpdateCheckNotice notice, UpdateCheckDialogShow showUpdateDialog)
{
    // The lambdas copy this pointer; capturing the reference parameter by value would copy the
    // cell itself.
    UpdateCells* checks = &updates;
    IntegrationCells* policy = &integrations;
    return {
        // Started before the task is handed back: a check that cannot start
        // fails the call itself, one that ran and failed fails the task.
        .forcedCheck = [checks] { return outcomeOf(UpdateCells::settledCheck(checks->startForcedCheck())); },
        .updatesAllowed =
            [policy] { return policy->policy().value().isGroupAllowed(IntegrationService::updates); },
        .automaticUpdatesAllowed =
            [policy] { return policy->policy().value().allows(IntegrationFeature::updatesAutomatic); },
        .notice = std::move(notice),
        .showUpdateDialog = std::move(showUpdateDialog),
    };
}

UpdateDialogPorts updateDialogPortsOf(UpdateService& service, UpdateInstaller& installer,
                                      std::function<void(QString)> openUrl)
{
    UpdateService* updates = &service;
    UpdateInstaller* install = &installer;
    return UpdateDialogPorts{
        .download =
            [updates](UpdateInfo info, CancellationToken token, std::function<void(double)> progress) {
                return updates->downloadUpdate(std::move(info), std::move(token), std::move(progress));
            },
        .canApply = [install](UpdateInstallMode mode) { return install->canApplyUpdate(mode); },
        .apply =
            [install](QString path, UpdateInstallMode mode, QString sha256) {
                return install->applyDesktopUpdate(std::move(path), mode, std::move(sha256));
            },
        .openUrl = std::move(openUrl),
    };
}

UpdateDownloadDialogModel* makeUpdateDialog(UpdateCells& updates, const UpdateInfo& update, QObject* parent)
{
    UpdateService* service = updates.updateService();
    // The service is dereferenced below, so a null one takes the same way out as a missing file.
    // Callers have to expect nullptr.
    if (update.assetUrl.isEmpty() || !service) {
        openExternalLink(update.notesUrl);
        return nullptr;
    }
    UpdateDialogPorts ports =
        updateDialogPortsOf(*service, updates.updateInstaller(), [](QString url) { openExternalLink(url); });
    auto* dialog = new UpdateDownloadDialogModel(update, detectInstallMode(), std::move(ports), parent);
    // Connected before the caller gets the model, so a close request cannot come too early to
    // delete it. If the parent goes first, it deletes the model as its child.
    dialog->deleteWithDialog();
    return dialog;
}

} // namespace tarlo
