/*
 * Puts a QWindow and the application's screens behind the window and display ports. Calls on the
 * port become calls on the window, and Qt's change signals and close events come back as signals
 * of the port. A close passes through an event filter, which turns it into a question to the
 * port's owner while closing is prevented. Without a window the calls have no effect on screen.
 */
#include "routing/desktop_window_ports.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace tarlo {

QRectF DisplayInfo::workArea() const
{
    // An empty visible area still gives its corner: size 1920 x 1080 with an area of 0 x 0 at (0,
    // 40) yields 1920 x 1080 at (0, 40).
    if (!visibleArea) {
        return QRectF(QPointF(0, 0), size);
    }
    return QRectF(visibleArea->topLeft(), visibleArea->size().isEmpty() ? size : visibleArea->size());
}

QuickWindowPort::QuickWindowPort(QWindow* window, QObject* parent)
    : DesktopWindowPort(parent)
    , window_(window)
{
    if (!window_) {
        return;
    }
    connect(window_, &QWindow::xChanged, this, &DesktopWindowPort::moved);
    connect(window_, &QWindow::yChanged, this, &DesktopWindowPort::moved);
    connect(window_, &QWindow::widthChanged, this, &DesktopWindowPort::resized);
    connect(window_, &QWindow::heightChanged, this, &DesktopWindowPort::resized);
    connect(window_, &QWindow::windowStateChanged, this, [this](Qt::WindowState state) {
        // Any state but full screen is reported, so a plain maximise emits this too; listeners
        // must accept it when they were not waiting.
        if (state != Qt::WindowFullScreen) {
            emit leftFullScreen();
        }
    });
    window_->installEventFilter(this);
}

QRectF QuickWindowPort::bounds() const
{
    return window_ ? QRectF(window_->geometry()) : QRectF();
}

bool QuickWindowPort::isMaximized() const
{
    // The window can hold several states at once, so one that is maximised beneath full screen
    // still counts as maximised.
    return window_ && window_->windowStates().testFlag(Qt::WindowMaximized);
}

void QuickWindowPort::setBounds(const QRectF& bounds)
{
    if (window_) {
        window_->setGeometry(bounds.toRect());
    }
}

void QuickWindowPort::setAlwaysOnTop(bool onTop)
{
    if (window_) {
        window_->setFlag(Qt::WindowStaysOnTopHint, onTop);
    }
}

void QuickWindowPort::setMinimumSize(const QSizeF& size)
{
    if (window_) {
        window_->setMinimumSize(size.toSize());
    }
}

void QuickWindowPort::setMaximumSize(const QSizeF& size)
{
    // Qt's own "no maximum" (QWINDOWSIZE_MAX, private to QtGui).
    if (window_) {
        // A negative width alone stands for no maximum; the height is not looked at then.
        window_->setMaximumSize(size.width() < 0 ? QSize((1 << 24) - 1, (1 << 24) - 1) : size.toSize());
    }
}

void QuickWindowPort::setAspectRatio(double)
{
    // Qt windows keep no aspect ratio; none is the only value asked for.
}

void QuickWindowPort::setResizable(bool resizable)
{
    // Pins the window at the size it has now, so the wanted size must be set before this call.
    if (window_ && !resizable) {
        window_->setMaximumSize(window_->size());
        window_->setMinimumSize(window_->size());
    }
}

void QuickWindowPort::center()
{
    if (!window_ || !window_->screen()) {
        return;
    }
    // Works on the area without panels: a 1200 x 760 window on a 1920 x 1040 area at the origin
    // lands at (360, 140).
    QRect frame = window_->geometry();
    frame.moveCenter(window_->screen()->availableGeometry().center());
    window_->setPosition(frame.topLeft());
}

void QuickWindowPort::maximize()
{
    if (window_) {
        window_->showMaximized();
    }
}

void QuickWindowPort::unmaximize()
{
    if (window_) {
        window_->showNormal();
    }
}

void QuickWindowPort::setPreventClose(bool prevent)
{
    preventClose_ = prevent;
}

void QuickWindowPort::show()
{
    if (window_) {
        window_->show();
    }
}

void QuickWindowPort::focus()
{
    if (window_) {
        window_->requestActivate();
    }
}

void QuickWindowPort::close()
{
    if (window_) {
        // The close event arrives during close(), so the flag lets this one through the filter
        // even while closing is prevented; later closes are asked about again.
        closing_ = true;
        window_->close();
        closing_ = false;
    }
}

bool QuickWindowPort::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::Close && preventClose_ && !closing_) {
        // Ignoring the event refuses the close, and returning true keeps it from the window
        // itself.
        event->ignore();
        emit closeRequested();
        return true;
    }
    return DesktopWindowPort::eventFilter(watched, event);
}

ScreenDisplayPort::ScreenDisplayPort(QObject* parent)
    : DisplayPort(parent)
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) {
        return;
    }
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        // Metrics are reported per screen, so a screen plugged in later needs its own connection.
        watch(screen);
        emit displaysChanged(QStringLiteral("added"));
    });
    connect(app, &QGuiApplication::screenRemoved, this,
            [this](QScreen*) { emit displaysChanged(QStringLiteral("removed")); });
    for (QScreen* screen : QGuiApplication::screens()) {
        watch(screen);
    }
}

void ScreenDisplayPort::watch(QScreen* screen)
{
    connect(screen, &QScreen::availableGeometryChanged, this,
            [this](const QRect&) { emit displaysChanged(QStringLiteral("metrics")); });
}

QList<DisplayInfo> ScreenDisplayPort::displays() const
{
    QList<DisplayInfo> out;
    for (QScreen* screen : QGuiApplication::screens()) {
        out.append(DisplayInfo{QSizeF(screen->size()), QRectF(screen->availableGeometry())});
    }
    return out;
}

} // namespace tarlo
