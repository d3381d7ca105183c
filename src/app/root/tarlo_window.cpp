/*
 * Creates the Qt Quick window hidden and, when asked for, a controller that reaches it through two
 * adapters. show() colours the window, lets the controller initialize, then shows the window
 * itself if it is still hidden. A controller failure therefore costs the managed placement but not
 * the window.
 */
#include "app/root/tarlo_window.h"

#include "common/app_logger.h"
#include "common/application_support.h"
#include "common/credential_redaction.h"
#include "common/error_description.h"
#include "common/uncaught_error_report.h"
#include "routing/desktop_window_adapters.h"
#include "routing/desktop_window_controller.h"

#include <QDir>
#include <QQuickWindow>

namespace tarlo {

TarloWindow::TarloWindow()
    : TarloWindow(Options{})
{
}

TarloWindow::TarloWindow(Options options, QObject* parent)
    : QObject(parent)
    , window_(std::make_unique<QQuickWindow>())
{
    window_->setTitle(QStringLiteral("Tarlo"));
    if (!options.withController) {
        return;
    }
    // Both adapters are handed to the controller as raw pointers, so they are members of this
    // object and exist before it.
    windowPort_ = std::make_unique<QuickWindowAdapter>(window_.get());
    screens_ = std::make_unique<ScreenDisplayAdapter>();
    DesktopWindowController::Options controllerOptions;
    controllerOptions.stateFile = options.stateFile.isEmpty()
                                      ? QDir(applicationSupportDirectory()).filePath(QStringLiteral("window_state.json"))
                                      : options.stateFile;
    controllerOptions.readFocusPlayerSetting = std::move(options.readFocusPlayerSetting);
    controllerOptions.window = windowPort_.get();
    controllerOptions.displays = screens_.get();
    controller_ = std::make_unique<DesktopWindowController>(std::move(controllerOptions));
}

TarloWindow::~TarloWindow()
{
    // The controller lets go of the ports before they go.
    controller_.reset();
    windowPort_.reset();
    screens_.reset();
    // Goes last because windowPort_ was built on its raw pointer.
    window_.reset();
}

void TarloWindow::show(const QColor& background)
{
    window_->setColor(background);
    if (controller_) {
        try {
            controller_->initialize();
            AppLogger::info(QStringLiteral("Desktop window manager initialized."));
        } catch (...) {
            // The exception stops here, so the fallback below still runs; its text is redacted
            // before it reaches the log.
            AppLogger::warning(
                QStringLiteral("Desktop window manager initialization failed. Continuing with default window behavior. ")
                + redactCredentials(errorTextWithStackTrace(std::current_exception())));
        }
    }
    // If initialize() threw after showing the window, the window is already visible and keeps its
    // current size.
    if (!window_->isVisible()) {
        // No controller, or one that could not show it: the default size.
        window_->resize(1200, 760);
        window_->show();
    }
}

} // namespace tarlo
