/*
 * Drives a QWindow and the screens of QGuiApplication on behalf of the window controller. Calls
 * are passed on to the window, and its geometry, state and close events come back as signals. A
 * close takes a longer path: the event filter turns it into closeRequested while closing is
 * prevented, and the answering close() must then get past that same filter. The screen half
 * reports added, removed and resized screens under one signal and builds its list afresh on each
 * query.
 */
#include "routing/desktop_window_adapters.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <utility>

namespace tarlo {

QRectF DisplayInfo::workArea() const
{
    if (!visibleArea) {
        return QRectF(QPointF(0, 0), size);
    }
    // A visible area with an empty size still gives the position: (0, 25) with size 0 x 0 on a
    // 1920 x 1080 screen yields (0, 25, 1920 x 1080).
    return QRectF(visibleArea->topLeft(), visibleArea->size().isEmpty() ? size : visibleArea->size());
}

QuickWindowAdapter::QuickWindowAdapter(QWindow* window, QObject* parent)
    : WindowManagerDesktopWindowAdapter(parent)
    , window_(window)
{
    if (!window_) {
        return;
    }
    connect(window_, &QWindow::xChanged, this, &WindowManagerDesktopWindowAdapter::moved);
    connect(window_, &QWindow::yChanged, this, &WindowManagerDesktopWindowAdapter::moved);
    connect(window_, &QWindow::widthChanged, this, &WindowManagerDesktopWindowAdapter::resized);
    connect(window_, &QWindow::heightChanged, this, &WindowManagerDesktopWindowAdapter::resized);
    // Read before the state signal is connected, so the first change is compared with the window's
    // real state and not with the default false.
    fullScreen_ = isFullScreen();
    // Qt reports every state change; only the way out of full screen counts
    // (a maximised window restored to normal never was full screen).
    connect(window_, &QWindow::windowStateChanged, this, [this] {
        // Stores the new state and hands back the old one in a single step, so a further report of
        // the same state emits nothing.
        const bool wasFullScreen = std::exchange(fullScreen_, isFullScreen());
        if (wasFullScreen && !fullScreen_) {
            emit leftFullScreen();
        }
    });
    window_->installEventFilter(this);
}

QRectF QuickWindowAdapter::bounds() const
{
    return window_ ? QRectF(window_->geometry()) : QRectF();
}

bool QuickWindowAdapter::isMaximized() const
{
    return window_ && window_->windowStates().testFlag(Qt::WindowMaximized);
}

bool QuickWindowAdapter::isFullScreen() const
{
    return window_ && window_->windowStates().testFlag(Qt::WindowFullScreen);
}

void QuickWindowAdapter::leaveFullScreen()
{
    if (window_) {
        // Clears the one flag and keeps the others, so a window that was also maximised stays
        // maximised.
        window_->setWindowStates(window_->windowStates() & ~Qt::WindowFullScreen);
    }
}

void QuickWindowAdapter::setBounds(const QRectF& bounds)
{
    if (window_) {
        window_->setGeometry(bounds.toRect());
    }
}

void QuickWindowAdapter::setAlwaysOnTop(bool onTop)
{
    if (window_) {
        window_->setFlag(Qt::WindowStaysOnTopHint, onTop);
    }
}

void QuickWindowAdapter::setMinimumSize(const QSizeF& size)
{
    if (window_) {
        window_->setMinimumSize(size.toSize());
    }
}

void QuickWindowAdapter::setMaximumSize(const QSizeF& size)
{
    // Qt's own "no maximum" (QWINDOWSIZE_MAX, private to QtGui).
    if (window_) {
        // The width alone decides: a negative width lifts the limit in both directions, whatever
        // the height.
        window_->setMaximumSize(size.width() < 0 ? QSize((1 << 24) - 1, (1 << 24) - 1) : size.toSize());
    }
}

void QuickWindowAdapter::setAspectRatio(double)
{
    // Qt windows keep no aspect ratio; none is the only value asked for.
}

void QuickWindowAdapter::setResizable(bool resizable)
{
    if (window_ && !resizable) {
        // Equal maximum and minimum pin the window to its present size. Passing true does nothing
        // here; the limits stay until setMaximumSize and setMinimumSize replace them.
        window_->setMaximumSize(window_->size());
        window_->setMinimumSize(window_->size());
    }
}

void QuickWindowAdapter::center()
{
    if (!window_ || !window_->screen()) {
        return;
    }
    QRect frame = window_->geometry();
    frame.moveCenter(window_->screen()->availableGeometry().center());
    window_->setPosition(frame.topLeft());
}

void QuickWindowAdapter::maximize()
{
    if (window_) {
        window_->showMaximized();
    }
}

void QuickWindowAdapter::unmaximize()
{
    if (window_) {
        window_->showNormal();
    }
}

void QuickWindowAdapter::setPreventClose(bool prevent)
{
    preventClose_ = prevent;
}

void QuickWindowAdapter::show()
{
    if (window_) {
        window_->show();
    }
}

void QuickWindowAdapter::focus()
{
    if (window_) {
        window_->requestActivate();
    }
}

void QuickWindowAdapter::close()
{
    if (!window_) {
        return;
    }
    // closing_ lets this close through eventFilter even while preventClose_ is on. The window is
    // checked again because a queued call may run after it has been destroyed.
    auto closeNow = [this] {
        if (window_) {
            closing_ = true;
            window_->close();
            closing_ = false;
        }
    };
    if (inCloseRequest_) {
        // QWindow ignores a close made while its own close is being handled:
        // close once that has returned.
        QMetaObject::invokeMethod(this, closeNow, Qt::QueuedConnection);
        return;
    }
    closeNow();
}

bool QuickWindowAdapter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Close && preventClose_ && !closing_) {
        // Ignoring the event tells Qt that the close is refused, and returning true keeps it from
        // the window's own handler. inCloseRequest_ covers the emit, so a slot that calls close()
        // straight away gets the queued path.
        event->ignore();
        inCloseRequest_ = true;
        emit closeRequested();
        inCloseRequest_ = false;
        return true;
    }
    return WindowManagerDesktopWindowAdapter::eventFilter(watched, event);
}

ScreenDisplayAdapter::ScreenDisplayAdapter(QObject* parent)
    : SystemDisplayAdapter(parent)
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) {
        return;
    }
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watch(screen);
        emit displaysChanged(QStringLiteral("added"));
    });
    connect(app, &QGuiApplication::screenRemoved, this,
            [this](QScreen*) { emit displaysChanged(QStringLiteral("removed")); });
    // Screens that are already connected raise no screenAdded, so they are watched from here.
    for (QScreen* screen : QGuiApplication::screens()) {
        watch(screen);
    }
}

void ScreenDisplayAdapter::watch(QScreen* screen)
{
    connect(screen, &QScreen::availableGeometryChanged, this,
            [this](const QRect&) { emit displaysChanged(QStringLiteral("metrics")); });
    connect(screen, &QScreen::geometryChanged, this,
            [this](const QRect&) { emit displaysChanged(QStringLiteral("metrics")); });
}

QList<DisplayInfo> ScreenDisplayAdapter::displays() const
{
    QList<DisplayInfo> out;
    for (QScreen* screen : QGuiApplication::screens()) {
        out.append(DisplayInfo{QSizeF(screen->size()), QRectF(screen->availableGeometry())});
    }
    return out;
}

} // namespace tarlo
