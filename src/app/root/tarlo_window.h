#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QQuickWindow;

namespace tarlo {

class DesktopWindowController;
class QuickWindowAdapter;
class ScreenDisplayAdapter;

// The application's one window and its controller. Made before the state
// graph (which is handed the controller); shown once the root view's state
// knows the theme, and only then filled by startUi.
class TarloWindow : public QObject {
    Q_OBJECT

public:
    struct Options {
        // The controller's state file; window_state.json in the application
        // support directory when empty.
        QString stateFile;
        // False: no controller; the window still opens, at the default size.
        bool withController = true;
        // Whether the focus-player setting is on; read when the window is
        // first shown, so it may reach state made after the window. May throw.
        std::function<bool()> readFocusPlayerSetting;
    };

    explicit TarloWindow(Options options, QObject* parent = nullptr);
    TarloWindow();
    ~TarloWindow() override;

    QQuickWindow& window() { return *window_; }
    // None without one.
    DesktopWindowController* controller() { return controller_.get(); }

    // The first frame is the theme's background: the colour is set before
    // the controller sizes, places and shows the window.
    void show(const QColor& background);

private:
    std::unique_ptr<QQuickWindow> window_;
    std::unique_ptr<QuickWindowAdapter> windowPort_;
    std::unique_ptr<ScreenDisplayAdapter> screens_;
    std::unique_ptr<DesktopWindowController> controller_;
};

} // namespace tarlo
