#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QQuickItem;
class QQuickWindow;
class QTimer;

namespace tarlo {

class TarloStartup;

// Walks the window through a script of steps, one a line, for automated
// runs of the real program; nothing reads a script unless TARLO_DEV_SCRIPT
// names its file. Items are found by objectName, as a user finds them by
// sight:
//   wait NAME          until NAME shows, settled (no fade, no page move)
//   gone NAME          until no NAME shows
//   text NAME TEXT     until NAME shows with this text
//   click NAME         a left click at the middle of NAME once it shows, is
//                      enabled and stays put (scrolled into view first);
//                      NAME itself may be faint until the pointer is over it
//   type NAME TEXT     a click into NAME, then the text key by key
//   key SEQUENCE       one key press to the window ("Ctrl+F", "Escape")
//   go LOCATION        the router opens the location, as a link does
//   theme light|dark   until the root view's page colour is light or dark
//   mark LABEL         logs the process's resident sizes under LABEL, once
//                      freed memory asked back (FreedMemoryRelease) is back
// Blank lines and lines starting with "#" are skipped. Each step is logged
// (the typed text is not); the last line is "Script: finished", or
// "Script: step N did not complete: ..." when one timed out.
class UiScript : public QObject {
    Q_OBJECT

public:
    struct Step {
        int line = 0;
        QString verb;
        QString name;
        // What follows the name (or the verb, for key, go, theme and mark).
        QString argument;
    };

    // The steps of the text; none with `error` set at the first bad line.
    static std::optional<QList<Step>> parse(const QString& text, QString* error);
    // With TARLO_DEV_SCRIPT set, reads the script and runs it from the first
    // settled screen on; logs why when it cannot be read.
    static void startFromEnvironment(TarloStartup& startup);

    UiScript(QList<Step> steps, QQuickWindow* window, std::function<void(const QString&)> go,
             QObject* parent = nullptr);
    ~UiScript() override;

    void start();

signals:
    void finished(bool completed);

private:
    void poll();
    // True once the step has been done (or its condition holds).
    bool attempt(const Step& step);
    QQuickItem* shownItem(const QString& name) const;
    bool settled(QQuickItem* item) const;
    // The item that keeps it from settling (faint, or a page stack moving).
    QQuickItem* unsettledBy(QQuickItem* item) const;
    // Why the step cannot be taken yet, for the log of a step that timed out.
    QString whatHolds(const Step& step) const;
    void clickAt(QQuickItem* item);
    void pressKey(int key, Qt::KeyboardModifiers modifiers, const QString& text);
    void typeText(const QString& text);
    void end(bool completed, const QString& why = {});

    QList<Step> steps_;
    QPointer<QQuickWindow> window_;
    std::function<void(const QString&)> go_;
    QTimer* timer_ = nullptr;
    int index_ = 0;
    qint64 stepStartedMs_ = 0;
    // A click's target and where it was at the previous poll.
    QPointer<QQuickItem> aimed_;
    QPointF aimedAt_;
    int stillPolls_ = 0;
};

} // namespace tarlo
