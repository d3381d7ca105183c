#pragma once

#include "features/settings/presentation/update_check_actions.h"

#include <QObject>

#include <functional>

namespace tarlo {

class IntegrationCells;
class UpdateCells;
class UpdateDownloadDialogModel;
class UpdateInstaller;
class UpdateService;
struct UpdateDialogPorts;

// The interface checks over the cells: the forced check of the update cell
// and the integration policy, with the caller's notices and dialog. Both
// cells must outlive the ports.
UpdateCheckActionPorts updateCheckPortsOf(UpdateCells& updates, IntegrationCells& integrations,
                                          UpdateCheckNotice notice, UpdateCheckDialogShow showUpdateDialog);

// The update dialog's download and install through the service and the
// installer; links go to `openUrl`.
UpdateDialogPorts updateDialogPortsOf(UpdateService& service, UpdateInstaller& installer,
                                      std::function<void(QString)> openUrl);

// The update dialog's model for `update`, owned by `parent` until the dialog
// asks to close. An update without a file to install has only its notes
// page: that opens in the browser and there is no dialog.
UpdateDownloadDialogModel* makeUpdateDialog(UpdateCells& updates, const UpdateInfo& update, QObject* parent);

} // namespace tarlo
