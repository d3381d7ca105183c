/*
 * Runs a user-started update check for one button and reports its outcome as signals. The
 * constructor binds a store and two callbacks into `checks_`; `check()` starts the work, and the
 * callbacks later emit either a notice or a dialog request. Both first emit `checkingChanged`, so
 * a binding re-reads the state before the outcome arrives.
 */
#include "features/settings/presentation/check_for_updates_button.h"

#include "features/settings/data/update_check_store.h"
#include "features/settings/presentation/update_check_actions.h"
#include "features/settings/presentation/update_check_wiring.h"
#include "features/settings/presentation/update_dialog_model.h"
#include "providers/integration_cells.h"
#include "providers/update_cells.h"

#include <QPointer>
#include <QQmlEngine>

namespace tarlo {

CheckForUpdatesButtonModel::CheckForUpdatesButtonModel(Deps deps, QObject* parent)
    : QObject(parent)
    , deps_(deps)
{
    connect(&deps_.integrations.policy(), &StateCell::changed, this, &CheckForUpdatesButtonModel::shownChanged);
    UpdateCheckStore* store = deps_.updates.checkStore();
    if (!store) {
        // The fallback store must outlive `checks_`, which is built on it; `ownStore_` is declared
        // first and so destroyed last.
        ownStore_ = std::make_unique<UpdateCheckStore>();
        store = ownStore_.get();
    }
    // An answer may arrive after the button is gone; the guarded pointer turns it into a no-op.
    QPointer<CheckForUpdatesButtonModel> self(this);
    UpdateCheckActionPorts ports = updateCheckPortsOf(
        deps_.updates, deps_.integrations,
        [self](QString message, QString level, int, QString, std::function<void()>) {
            if (self) {
                emit self->checkingChanged();
                emit self->noticeRequested(message, level);
            }
        },
        [self](UpdateInfo update) {
            if (!self) {
                return;
            }
            emit self->checkingChanged();
            if (UpdateDownloadDialogModel* dialog = makeUpdateDialog(self->deps_.updates, update, self.data())) {
                // Explicit C++ ownership keeps the QML garbage collector from deleting the dialog.
                QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
                emit self->updateDialogRequested(dialog);
            }
        });
    checks_ = std::make_unique<UpdateCheckActions>(*store, std::move(ports));
}

CheckForUpdatesButtonModel::~CheckForUpdatesButtonModel() = default;

bool CheckForUpdatesButtonModel::shown() const
{
    return deps_.integrations.policy().value().isGroupAllowed(IntegrationService::updates);
}

bool CheckForUpdatesButtonModel::checking() const
{
    return checks_->userCheckInFlight(this);
}

void CheckForUpdatesButtonModel::check()
{
    // The policy is read again here, so a call while updates are disallowed starts nothing.
    if (!shown()) {
        return;
    }
    checks_->checkForUpdatesByUser(this);
    emit checkingChanged();
}

} // namespace tarlo
