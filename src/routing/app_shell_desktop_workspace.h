/*
 * Declares the value types and free functions that work out three parts of the desktop shell: the
 * rows of the sidebar, the height of the player bar and the prompt shown over the window. Each
 * function takes its whole input as arguments and hands back its result by value. The two gadget
 * types carry the results to QML as constant properties, so a change reaches a view as a new
 * value, not as a signal from the old one.
 */
#pragma once

#include "routing/adaptive_context.h"
#include "routing/desktop_window_state.h"

#include <QSizeF>
#include <QString>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

// How the navbar's entries stand in the height they get.
struct RailSidebarLayout {
    Q_GADGET
    QML_VALUE_TYPE(railSidebarLayout)
    Q_PROPERTY(double rowHeight MEMBER rowHeight CONSTANT FINAL)
    Q_PROPERTY(double sectionRowHeight MEMBER sectionRowHeight CONSTANT FINAL)
    Q_PROPERTY(bool sectionsFit MEMBER sectionsFit CONSTANT FINAL)
    Q_PROPERTY(bool listSections MEMBER listSections CONSTANT FINAL)
    Q_PROPERTY(bool scrolls MEMBER scrolls CONSTANT FINAL)

public:
    double rowHeight = 64;          // one destination row
    double sectionRowHeight = 44.5; // one library section row
    // These two heights have no Q_PROPERTY, so C++ code can read them but QML bindings cannot.
    double neededWithoutSections = 0; // B
    double neededWithSections = 0;    // C
    bool sectionsFit = false;
    bool listSections = false;
    bool scrolls = false;
    // Compares the two needed heights as well, so layouts that look alike to QML can still be
    // unequal.
    bool operator==(const RailSidebarLayout&) const = default;
};

// The defaults describe a compact bar with four destinations and no sections; a caller sets what
// differs.
struct RailSidebarInputs {
    double height = 0;
    NavbarStyle style = NavbarStyle::compact;
    int destinations = 4;
    int sections = 0;
    bool sectionsAllowed = true;
    bool scrollWhenShort = true;
    double textScale = 1.0;
};

RailSidebarLayout railSidebarLayout(const RailSidebarInputs& in);

// The player bar's height for a laid-out "00:00:00" in its time style.
double desktopPlayerBarHeight(const QSizeF& timeLabel, DesktopHeightClass heightClass, double textScale = 1.0);

// The prompt over a window whose size disagrees with its mode.
struct WindowTransitionGateContent {
    Q_GADGET
    QML_VALUE_TYPE(windowTransitionGate)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString text MEMBER text CONSTANT FINAL)
    Q_PROPERTY(QString acceptLabel MEMBER acceptLabel CONSTANT FINAL)
    Q_PROPERTY(QString declineLabel MEMBER declineLabel CONSTANT FINAL)
    Q_PROPERTY(bool showButtons MEMBER showButtons CONSTANT FINAL)
    Q_PROPERTY(bool acceptEnabled MEMBER acceptEnabled CONSTANT FINAL)
    Q_PROPERTY(bool declineEnabled MEMBER declineEnabled CONSTANT FINAL)
    Q_PROPERTY(bool escapeDeclines MEMBER escapeDeclines CONSTANT FINAL)

public:
    QString icon;
    QString title;
    QString text;
    QString acceptLabel;
    QString declineLabel;
    // A default-made value offers no way to answer: buttons hidden, both answers disabled and
    // Escape without effect.
    bool showButtons = false;
    bool acceptEnabled = false;
    bool declineEnabled = false;
    bool escapeDeclines = false;
    bool operator==(const WindowTransitionGateContent&) const = default;
};

WindowTransitionGateContent windowTransitionGateContent(DesktopWindowMode mode, bool desktopViewFits,
                                                        bool transitioning, bool requestPending);

} // namespace tarlo
