/*
 * Stands in for the real window and the real screens, so that a window controller can be tested
 * without a platform. Calls to the window change plain public fields or raise counters, which a
 * test reads afterwards or sets beforehand to stage a situation. The displays come from a list the
 * test can swap at any time.
 */
#pragma once

#include "routing/desktop_window_adapters.h"

namespace tarlo::test {

// A window that does what it is told and remembers it.
class FakeWindow : public WindowManagerDesktopWindowAdapter {
public:
    bool windowManager = true;
    QRectF rect{100, 100, 1000, 700};
    bool maximized = false;
    bool fullScreen = false;
    // The window manager answers a leave later, with leftFullScreen.
    int leaveFullScreenRequests = 0;
    bool onTop = false;
    bool preventClose = false;
    bool closed = false;
    int setBoundsCalls = 0;
    int centred = 0;
    QSizeF minimum;

    bool isWindowManager() const override { return windowManager; }
    QRectF bounds() const override { return rect; }
    bool isMaximized() const override { return maximized; }
    bool isFullScreen() const override { return fullScreen; }
    // Leaves fullScreen as it is, so a test has to clear that field itself to play the answer.
    void leaveFullScreen() override { ++leaveFullScreenRequests; }
    void setBounds(const QRectF& bounds) override
    {
        // Taken as given, with no clamping to a display or to the minimum size.
        rect = bounds;
        ++setBoundsCalls;
    }
    void setAlwaysOnTop(bool value) override { onTop = value; }
    void setMinimumSize(const QSizeF& size) override { minimum = size; }
    void setMaximumSize(const QSizeF&) override {}
    void setAspectRatio(double) override {}
    void setResizable(bool) override {}
    // Counted only; rect does not move.
    void center() override { ++centred; }
    void maximize() override { maximized = true; }
    void unmaximize() override { maximized = false; }
    void setPreventClose(bool value) override { preventClose = value; }
    void show() override {}
    void focus() override {}
    void close() override { closed = true; }
};

class FakeDisplays : public SystemDisplayAdapter {
public:
    // One display of 1920 x 1080 whose second rectangle is 40 lower in height, as with a panel at
    // the bottom edge.
    QList<DisplayInfo> list{DisplayInfo{{1920, 1080}, QRectF(0, 0, 1920, 1040)}};
    QList<DisplayInfo> displays() const override { return list; }
};

} // namespace tarlo::test
