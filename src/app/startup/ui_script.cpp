/*
 * Drives the running window from a text script named by an environment variable, for walking
 * through screens without a user. The text is parsed into steps up front, and the walk begins when
 * the start-up reports its first screen settled. A timer then tries the current step again and
 * again until it holds, logs it and moves to the next; a step that takes too long ends the walk as
 * failed. Items are found by object name among what shows, and clicks and keys are fed in at Qt's
 * platform layer. The index, the step's start time and the last aimed position carry the progress
 * from one poll to the next.
 */
#include "app/startup/ui_script.h"

#include "app/root/tarlo_app_state.h"
#include "app/startup/tarlo_startup.h"
#include "common/app_logger.h"
#include "common/freed_memory_release.h"
#include "routing/router_view_model.h"

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QKeySequence>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tarlo {
namespace {

// Also the spacing of the position samples that click and type compare, so a shorter interval
// makes their test for a still item weaker.
constexpr int kPollMs = 50;
// A step that has not come true by then ends the walk as failed; the first
// library build of a large library on a busy machine takes minutes.
constexpr qint64 kStepTimeoutMs = 300'000;

// Below this an item is still fading in or out.
constexpr double kSettledOpacity = 0.99;

// The part of a found item that must have settled before the step is taken.
// What to point at may itself stay faint until the pointer is over it: only
// what holds it must have settled.
QQuickItem* settlingPart(const QString& verb, QQuickItem* item)
{
    // The content item has no parent; the null that results counts as settled in unsettledBy().
    return verb == u"click" || verb == u"type" ? item->parentItem() : item;
}

// For these verbs the first word after the verb is an object name and the remainder the argument,
// so a name with a space in it cannot be addressed.
bool takesName(const QString& verb)
{
    return verb == u"wait" || verb == u"gone" || verb == u"text" || verb == u"click" || verb == u"type";
}

// Depth first, so of several items with the same name the first in child order wins. A hidden item
// cuts off its whole subtree, while a visible one without a size is passed over but its children
// are still searched. Opacity plays no part here; settled() looks at that.
QQuickItem* findShown(QQuickItem* at, const QString& name)
{
    if (!at || !at->isVisible()) {
        return nullptr;
    }
    if (at->objectName() == name && at->width() > 0 && at->height() > 0) {
        return at;
    }
    for (QQuickItem* child : at->childItems()) {
        if (QQuickItem* found = findShown(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// The process's resident sizes from /proc/self/status, in kB.
QString residentSizes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return QStringLiteral("unknown");
    }
    QStringList sizes;
    for (const QByteArray& line : status.readAll().split('\n')) {
        for (const char* field : {"VmRSS:", "RssAnon:", "RssFile:", "RssShmem:"}) {
            if (line.startsWith(field)) {
                // For "VmRSS:   123456 kB" this cuts off the field name, trims, and keeps the
                // first word, 123456; chopped(1) drops the colon, giving "VmRSS 123456 kB".
                const QByteArray kb = line.mid(int(qstrlen(field))).trimmed().split(' ').value(0);
                sizes << QStringLiteral("%1 %2 kB").arg(QLatin1String(field).chopped(1), QLatin1String(kb));
            }
        }
    }
#if defined(__GLIBC__)
    // How much of the anonymous memory the allocator holds: blocks in use and
    // free blocks it keeps. The rest is mapped outside it (the QML engine's
    // heap, mpv's buffers, thread stacks).
    const struct mallinfo2 heap = mallinfo2();
    // glibc counts blocks it mapped singly (hblkhd) apart from those in its arenas (uordblks), so
    // both are added. The counts are in bytes.
    sizes << QStringLiteral("HeapUsed %1 kB").arg((heap.uordblks + heap.hblkhd) / 1024)
          << QStringLiteral("HeapFree %1 kB").arg(heap.fordblks / 1024);
#endif
    return sizes.join(QStringLiteral(", "));
}

// Scrolls the nearest scrolling view above the item so that the item shows
// whole; one already in view stays where it is.
void reveal(QQuickItem* target)
{
    for (QQuickItem* view = target->parentItem(); view; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable")) {
            continue;
        }
        const double top = target->mapToItem(view, QPointF(0, 0)).y();
        if (top >= 0 && top + target->height() <= view->height()) {
            return;
        }
        const double contentY = view->property("contentY").toDouble();
        const double origin = view->property("originY").toDouble();
        const double last = origin + std::max(0.0, view->property("contentHeight").toDouble() - view->height());
        // Puts the item's middle at the view's middle. With contentY 100, an item 40 high at top
        // 800 and a view 600 high: 100 + 800 + 20 - 300 = 620, which leaves the item's top at 280.
        // The clamp below keeps this within the content, and at the origin when the content is
        // shorter than the view.
        const double wanted = contentY + top + target->height() / 2 - view->height() / 2;
        view->setProperty("contentY", std::clamp(wanted, origin, std::max(origin, last)));
        return;
    }
}

} // namespace

// One bad line rejects the whole script, so a walk never starts on part of it. "text title Hello
// world" becomes verb text, name title, argument "Hello world". The error pointer may be null.
std::optional<QList<UiScript::Step>> UiScript::parse(const QString& text, QString* error)
{
    static const QStringList verbs{QStringLiteral("wait"),  QStringLiteral("gone"), QStringLiteral("text"),
                                   QStringLiteral("click"), QStringLiteral("type"), QStringLiteral("key"),
                                   QStringLiteral("go"),    QStringLiteral("theme"), QStringLiteral("mark")};
    QList<Step> steps;
    const QStringList lines = text.split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        Step step;
        // Counted from 1 over all lines, blank and comment lines included, so that messages match
        // what an editor shows.
        step.line = i + 1;
        const qsizetype space = line.indexOf(u' ');
        step.verb = line.left(space < 0 ? line.size() : space);
        QString rest = space < 0 ? QString() : line.mid(space + 1).trimmed();
        if (takesName(step.verb)) {
            const qsizetype end = rest.indexOf(u' ');
            step.name = rest.left(end < 0 ? rest.size() : end);
            // Not trimmed on the left: further spaces after the name belong to the text that is
            // typed or compared.
            step.argument = end < 0 ? QString() : rest.mid(end + 1);
        } else {
            step.argument = rest;
        }
        // wait, gone and click are complete with a name alone. An unknown verb lands here too, but
        // is turned down by the verb list.
        const bool needsArgument = step.verb == u"text" || step.verb == u"type" || !takesName(step.verb);
        const bool known = verbs.contains(step.verb);
        const bool themeOk = step.verb != u"theme" || step.argument == u"light" || step.argument == u"dark";
        if (!known || (takesName(step.verb) && step.name.isEmpty()) || (needsArgument && step.argument.isEmpty())
            || !themeOk) {
            if (error) {
                *error = QStringLiteral("line %1 is not a step: %2").arg(step.line).arg(step.verb);
            }
            return std::nullopt;
        }
        steps.append(std::move(step));
    }
    return steps;
}

// Must run before firstScreenSettled is emitted, as the walk hangs on that signal. The file is
// read and parsed right away, so an unreadable or malformed script is logged at this call and
// nothing gets connected.
void UiScript::startFromEnvironment(TarloStartup& startup)
{
    const QString path = qEnvironmentVariable("TARLO_DEV_SCRIPT");
    if (path.isEmpty()) {
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        AppLogger::warning(QStringLiteral("Script: cannot read ") + path);
        return;
    }
    QString error;
    std::optional<QList<Step>> steps = parse(QString::fromUtf8(file.readAll()), &error);
    if (!steps) {
        AppLogger::warning(QStringLiteral("Script: ") + error);
        return;
    }
    auto pending = std::make_shared<QList<Step>>(std::move(*steps));
    QObject::connect(&startup, &TarloStartup::firstScreenSettled, &startup, [&startup, pending] {
        if (!startup.window()) {
            return;
        }
        auto go = [&startup](const QString& location) {
            if (TarloAppState* state = startup.appState()) {
                state->router()->go(location);
            }
        };
        // Owned by the start-up object through the QObject parent, so the reference captured in go
        // outlives the script's use of it.
        auto* script = new UiScript(std::move(*pending), startup.window(), std::move(go), &startup);
        pending->clear();
        script->start();
    }, Qt::SingleShotConnection);
}

// go is called unchecked by the "go" verb, so it has to hold a callable.
UiScript::UiScript(QList<Step> steps, QQuickWindow* window, std::function<void(const QString&)> go, QObject* parent)
    : QObject(parent)
    , steps_(std::move(steps))
    , window_(window)
    , go_(std::move(go))
    , timer_(new QTimer(this))
{
    timer_->setInterval(kPollMs);
    connect(timer_, &QTimer::timeout, this, &UiScript::poll);
}

UiScript::~UiScript() = default;

void UiScript::start()
{
    index_ = 0;
    stepStartedMs_ = QDateTime::currentMSecsSinceEpoch();
    // Started before the first poll, because that poll may already reach end(), which stops the
    // timer; the other order would leave it running. An empty script emits finished within this
    // call.
    timer_->start();
    poll();
}

// Steps that only look can complete several to a poll; the first one that does not hold leaves the
// loop until the timer fires again. The time limit applies to each step by itself and is checked
// only after a failed attempt, so a step that comes true late still counts.
void UiScript::poll()
{
    while (index_ < steps_.size()) {
        if (!window_) {
            end(false, QStringLiteral("the window is gone"));
            return;
        }
        const Step& step = steps_.at(index_);
        if (!attempt(step)) {
            if (QDateTime::currentMSecsSinceEpoch() - stepStartedMs_ > kStepTimeoutMs) {
                const QString held = whatHolds(step);
                end(false, QStringLiteral("step %1 did not complete: line %2, %3 %4%5")
                               .arg(index_ + 1)
                               .arg(step.line)
                               .arg(step.verb, step.name.isEmpty() ? step.argument : step.name,
                                    held.isEmpty() ? QString() : QStringLiteral(" (") + held + u')'));
            }
            return;
        }
        AppLogger::info(QStringLiteral("Script: %1 %2").arg(step.verb, step.name.isEmpty() ? step.argument : step.name));
        ++index_;
        // A second click on the same item must take position samples of its own.
        aimed_.clear();
        stillPolls_ = 0;
        stepStartedMs_ = QDateTime::currentMSecsSinceEpoch();
        // A click or a key changes the window: look again at the next poll.
        if (step.verb == u"click" || step.verb == u"type" || step.verb == u"key" || step.verb == u"go") {
            return;
        }
    }
    end(true);
}

// True means the step is done; false asks for another try at the next poll. Input is therefore
// sent only on the path that returns true, or it would be repeated.
bool UiScript::attempt(const Step& step)
{
    if (step.verb == u"go") {
        go_(step.argument);
        return true;
    }
    if (step.verb == u"key") {
        const QKeySequence sequence = QKeySequence::fromString(step.argument);
        if (sequence.isEmpty()) {
            return false;
        }
        // Only the first chord of a sequence is sent: "Ctrl+K, Ctrl+C" presses Ctrl+K.
        const QKeyCombination combination = sequence[0];
        pressKey(combination.key(), combination.keyboardModifiers(), QString());
        return true;
    }
    if (step.verb == u"mark") {
        // The size once what the last page freed is back with the system.
        if (!FreedMemoryRelease::idle()) {
            return false;
        }
        AppLogger::info(QStringLiteral("Script: memory at %1: %2").arg(step.argument, residentSizes()));
        return true;
    }
    if (step.verb == u"theme") {
        // The root view paints the page colour of the theme in use.
        QQuickItem* root = shownItem(QStringLiteral("tarloApp"));
        if (!root) {
            return false;
        }
        // The step waits for a theme and does not set one. A page colour of #202020 has a
        // lightness near 0.13, so light is false: "theme dark" holds and "theme light" keeps
        // waiting.
        const bool light = root->property("color").value<QColor>().lightnessF() > 0.5;
        return light == (step.argument == u"light");
    }
    QQuickItem* item = shownItem(step.name);
    // Holds as soon as no such item is visible, also when there never was one; an item still
    // fading out counts as present.
    if (step.verb == u"gone") {
        return item == nullptr;
    }
    if (!item || !settled(settlingPart(step.verb, item))) {
        return false;
    }
    if (step.verb == u"wait") {
        return true;
    }
    if (step.verb == u"text") {
        return item->property("text").toString() == step.argument;
    }
    // click and type: on an enabled item that has stopped moving.
    if (!item->isEnabled()) {
        return false;
    }
    // Comes before the centre is measured, so a scroll shifts the centre and restarts the count of
    // still polls.
    reveal(item);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    // The first poll records the centre, the second and third find it unchanged, and the third
    // clicks. Any movement in between starts over, so a sliding item is not clicked where it used
    // to be.
    if (aimed_ != item || centre != aimedAt_) {
        aimed_ = item;
        aimedAt_ = centre;
        stillPolls_ = 0;
        return false;
    }
    if (++stillPolls_ < 2) {
        return false;
    }
    clickAt(item);
    // Relies on the click just delivered to have given the item the focus.
    if (step.verb == u"type") {
        typeText(step.argument);
    }
    return true;
}

QQuickItem* UiScript::shownItem(const QString& name) const
{
    return window_ ? findShown(window_->contentItem(), name) : nullptr;
}

bool UiScript::settled(QQuickItem* item) const
{
    return unsettledBy(item) == nullptr;
}

// Returns the nearest item, from the given one up to the root, that is faded or is a stack view in
// transition. opacity() is an item's own value, not multiplied by its ancestors', hence the walk
// over all of them.
QQuickItem* UiScript::unsettledBy(QQuickItem* item) const
{
    for (QQuickItem* at = item; at; at = at->parentItem()) {
        if (at->opacity() < kSettledOpacity || (at->inherits("QQuickStackView") && at->property("busy").toBool())) {
            return at;
        }
    }
    return nullptr;
}

// Repeats the checks of attempt() to word the time-out message; it has no effect on the step.
// Steps without a name yield an empty text.
QString UiScript::whatHolds(const Step& step) const
{
    if (step.name.isEmpty()) {
        return {};
    }
    QQuickItem* item = shownItem(step.name);
    if (!item) {
        return QStringLiteral("nothing named %1 shows").arg(step.name);
    }
    QQuickItem* holder = unsettledBy(settlingPart(step.verb, item));
    if (!holder) {
        // For click and type this means the item stayed disabled or kept moving; for gone, that it
        // never went away.
        return step.verb == u"text" ? QStringLiteral("it reads \"%1\"").arg(item->property("text").toString())
                                    : QStringLiteral("it shows and has settled");
    }
    const QString name = holder->objectName().isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(holder->objectName());
    if (holder->opacity() < kSettledOpacity) {
        return QStringLiteral("%1%2 is at opacity %3").arg(QLatin1String(holder->metaObject()->className()), name)
            .arg(holder->opacity());
    }
    return QStringLiteral("%1%2 is busy").arg(QLatin1String(holder->metaObject()->className()), name);
}

void UiScript::clickAt(QQuickItem* item)
{
    // Through the platform's event queue, as the window system delivers
    // input: grabs, focus on press and shortcuts behave as for a user.
    const QPointF local = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    const QPointF global = window_->mapToGlobal(local);
    using Input = QWindowSystemInterface;
    // The move comes first so that hover handling sees the pointer before the press. Delivery is
    // synchronous: each event has been handled when its call returns.
    Input::handleMouseEvent<Input::SynchronousDelivery>(window_, local, global, Qt::NoButton, Qt::NoButton,
                                                        QEvent::MouseMove);
    Input::handleMouseEvent<Input::SynchronousDelivery>(window_, local, global, Qt::LeftButton, Qt::LeftButton,
                                                        QEvent::MouseButtonPress);
    // The first button argument is the state after the event, the second the button that changed,
    // so a release passes none and then left.
    Input::handleMouseEvent<Input::SynchronousDelivery>(window_, local, global, Qt::NoButton, Qt::LeftButton,
                                                        QEvent::MouseButtonRelease);
}

void UiScript::pressKey(int key, Qt::KeyboardModifiers modifiers, const QString& text)
{
    using Input = QWindowSystemInterface;
    Input::handleKeyEvent<Input::SynchronousDelivery>(window_, QEvent::KeyPress, key, modifiers, text);
    Input::handleKeyEvent<Input::SynchronousDelivery>(window_, QEvent::KeyRelease, key, modifiers, text);
}

void UiScript::typeText(const QString& text)
{
    for (const QChar c : text) {
        // Qt's letter key codes are those of the capitals: "a" is sent as key 0x41 with the text
        // "a". The text carries the case, so no Shift is sent for a capital.
        pressKey(c.toUpper().unicode(), Qt::NoModifier, QString(c));
    }
}

// Every way out of a started walk passes here; the timer stops before finished is emitted, so no
// poll follows. why is used only for a failure.
void UiScript::end(bool completed, const QString& why)
{
    timer_->stop();
    if (completed) {
        AppLogger::info(QStringLiteral("Script: finished"));
    } else {
        AppLogger::warning(QStringLiteral("Script: ") + why);
    }
    emit finished(completed);
}

} // namespace tarlo
