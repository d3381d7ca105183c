/*
 * Lets the Enter keys press the focused control of a Quick window. An event filter on the window
 * hands key presses to the shortcut manager, which reads focus and item parents through the view
 * tree. The activate action then emits the focused item's clicked signal.
 */
#include "app/root/root_activation_shortcuts.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace tarlo {
namespace {

const QString kActivate = QStringLiteral("activate");

// Matching by class name avoids naming Qt Quick's private C++ types, and it also accepts types
// derived from them.
bool inheritsAny(const QObject* object, std::initializer_list<const char*> classNames)
{
    for (const char* name : classNames) {
        if (object->inherits(name)) {
            return true;
        }
    }
    return false;
}

} // namespace

QuickShortcutViewTree::QuickShortcutViewTree(QQuickWindow* window)
    : window_(window)
{
}

QObject* QuickShortcutViewTree::primaryFocusElement() const
{
    return window_ ? window_->activeFocusItem() : nullptr;
}

bool QuickShortcutViewTree::isInViewTree(const QObject* element) const
{
    const auto* item = qobject_cast<const QQuickItem*>(element);
    // An item that has been taken out of the scene has no window and so does not count, nor does
    // an item of another window.
    return item && window_ && item->window() == window_;
}

QObject* QuickShortcutViewTree::parentElement(const QObject* element) const
{
    const auto* item = qobject_cast<const QQuickItem*>(element);
    return item ? item->parentItem() : nullptr;
}

bool QuickShortcutViewTree::isEditableTextField(const QObject* element) const
{
    if (!element || !inheritsAny(element, {"QQuickTextInput", "QQuickTextEdit"})) {
        return false;
    }
    // A read-only text item does not count as editable, though it can hold the focus.
    return !element->property("readOnly").toBool();
}

RootActivationShortcuts::RootActivationShortcuts(QQuickWindow* window)
    : QObject(window)
    , window_(window)
    , tree_(window)
    , manager_(std::make_unique<DesktopActivationShortcutManager>(tree_))
{
    // Qt reports the main key as Key_Return and the keypad's as Key_Enter, usually with
    // KeypadModifier. The modifier is part of the combination, so Key_Enter is listed both with
    // and without it.
    manager_->setShortcuts({{QKeyCombination(Qt::Key_Return), kActivate},
                            {QKeyCombination(Qt::Key_Enter), kActivate},
                            {QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter), kActivate}});
    // The activate intent of any control: its clicked signal, when it has one.
    QPointer<QQuickWindow> target = window;
    ShortcutAction activate;
    activate.invoke = [target] {
        QQuickItem* focused = target ? target->activeFocusItem() : nullptr;
        if (focused && focused->metaObject()->indexOfSignal("clicked()") >= 0) {
            QMetaObject::invokeMethod(focused, "clicked"); // Qt 6.4 buttons offer no click() to call
        }
    };
    // The action is enabled only when the focused item could really be clicked: it is enabled
    // itself and its meta-object has a clicked() without arguments. Focus is read at each call,
    // since it moves between key presses.
    activate.isEnabled = [target] {
        QQuickItem* focused = target ? target->activeFocusItem() : nullptr;
        return focused && focused->isEnabled() && focused->metaObject()->indexOfSignal("clicked()") >= 0;
    };
    manager_->setAction(window->contentItem(), kActivate, activate);
    window->installEventFilter(this);
}

// The manager is built on tree_ and is declared after it, so it is destroyed first.
RootActivationShortcuts::~RootActivationShortcuts() = default;

bool RootActivationShortcuts::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress || watched != window_) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const KeyEventResult result = manager_->handleKeypress(window_->contentItem(), key->keyCombination());
    // Returning true stops the event here, so a handled key does not reach the focused item as
    // well. Any other result lets the key go on to the window as usual.
    return result == KeyEventResult::handled;
}

} // namespace tarlo
