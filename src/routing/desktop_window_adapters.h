#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

#include <optional>

class QWindow;
class QScreen;

namespace tarlo {

// The window-manager side of the application window. The controller is the
// only caller; the window's moves, resizes and close requests come back as
// signals.
class WindowManagerDesktopWindowAdapter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // True for the port onto the real window manager (the one whose
    // always-on-top may be refused by the platform); false for stand-ins.
    virtual bool isWindowManager() const = 0;
    virtual QRectF bounds() const = 0;
    virtual bool isMaximized() const = 0;
    virtual bool isFullScreen() const = 0;
    // Asks the window manager to leave full screen; leftFullScreen follows
    // once it has.
    virtual void leaveFullScreen() = 0;
    virtual void setBounds(const QRectF& bounds) = 0;
    virtual void setAlwaysOnTop(bool onTop) = 0;
    virtual void setMinimumSize(const QSizeF& size) = 0;
    // -1 x -1: no maximum.
    virtual void setMaximumSize(const QSizeF& size) = 0;
    // 0: no aspect ratio.
    virtual void setAspectRatio(double ratio) = 0;
    virtual void setResizable(bool resizable) = 0;
    virtual void center() = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    // On: a close request reaches closeRequested instead of closing.
    virtual void setPreventClose(bool prevent) = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
    virtual void close() = 0;

signals:
    void moved();
    void resized();
    void closeRequested();
    // The window was full screen and no longer is.
    void leftFullScreen();
};

struct DisplayInfo {
    QSizeF size;
    std::optional<QRectF> visibleArea;
    // The visible position (origin when unknown) with the visible size (or the full size).
    QRectF workArea() const;
};

class SystemDisplayAdapter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual QList<DisplayInfo> displays() const = 0;

signals:
    void displaysChanged(const QString& event);
};

// The ports over a QWindow (a QQuickWindow in the application) and the
// screens of QGuiApplication.
class QuickWindowAdapter : public WindowManagerDesktopWindowAdapter {
    Q_OBJECT

public:
    explicit QuickWindowAdapter(QWindow* window, QObject* parent = nullptr);
    bool isWindowManager() const override { return true; }
    QRectF bounds() const override;
    bool isMaximized() const override;
    bool isFullScreen() const override;
    void leaveFullScreen() override;
    void setBounds(const QRectF& bounds) override;
    void setAlwaysOnTop(bool onTop) override;
    void setMinimumSize(const QSizeF& size) override;
    void setMaximumSize(const QSizeF& size) override;
    void setAspectRatio(double ratio) override;
    void setResizable(bool resizable) override;
    void center() override;
    void maximize() override;
    void unmaximize() override;
    void setPreventClose(bool prevent) override;
    void show() override;
    void focus() override;
    void close() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWindow> window_;
    bool preventClose_ = false;
    bool fullScreen_ = false;
    bool closing_ = false;
    bool inCloseRequest_ = false;
};

class ScreenDisplayAdapter : public SystemDisplayAdapter {
    Q_OBJECT

public:
    explicit ScreenDisplayAdapter(QObject* parent = nullptr);
    QList<DisplayInfo> displays() const override;

private:
    void watch(QScreen* screen);
};

} // namespace tarlo
