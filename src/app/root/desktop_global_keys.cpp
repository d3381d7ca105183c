#include "app/root/desktop_global_keys.h"

#include "common/app_logger.h"
#include "routing/desktop_commands.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace tarlo {

DesktopGlobalKeys::DesktopGlobalKeys(Inputs inputs, QObject* parent)
    : QObject(parent)
    , inputs_(std::move(inputs))
    , window_(inputs_.window)
    , tree_(inputs_.window)
{
    KeyboardDispatcher::Context context;
    context.focusInTextInput = [this] { return focusInTextInput(); };
    context.quickSearchOpen = inputs_.quickSearchOpen.function();
    context.modalPopupOpen = inputs_.modalPopupOpen.function();
    dispatcher_.setContext(std::move(context));
    if (window_) {
        // Filters installed later run first: this one goes ahead of the
        // root's activation keys and of the focused item.
        window_->installEventFilter(this);
    }
}

DesktopGlobalKeys::~DesktopGlobalKeys()
{
    setRegistered(false);
    if (window_) {
        window_->removeEventFilter(this);
    }
}

void DesktopGlobalKeys::update(const AdaptiveInputPolicy& policy)
{
    setRegistered(policy.keyboardShortcuts || policy.escapeDismisses);
}

void DesktopGlobalKeys::setRegistered(bool on)
{
    if (on == registered_ || !window_) {
        registered_ = on && window_;
        return;
    }
    registered_ = on;
    if (on) {
        shellHandler_ = dispatcher_.addHandler([this](const QKeyEvent& event) { return handleKey(event); },
                                             KeyboardDispatcher::Role::shortcuts);
    } else {
        dispatcher_.removeHandler(shellHandler_);
    }
}

bool DesktopGlobalKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::MouseButtonRelease) {
        pointerReleased();
        return false;
    }
    if (watched != window_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)) {
        return false;
    }
    releaseHiddenFocus();
    // While a combination is recorded every key belongs to the recorder.
    if (inputs_.bindings && inputs_.bindings->captureActive()) {
        return false;
    }
    return dispatcher_.dispatch(*static_cast<QKeyEvent*>(event));
}

void DesktopGlobalKeys::pointerReleased()
{
    if (!registered_) {
        return;
    }
    // After the release is delivered: the click has run, and a control the
    // press reached holds the focus by then. Not earlier: a button that
    // loses the focus while pressed may drop its click.
    QPointer<DesktopGlobalKeys> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) {
                self->settleFocusAfterPress();
            }
        },
        Qt::QueuedConnection);
}

bool DesktopGlobalKeys::singleControl(QQuickItem* item) const
{
    return item && !(item->flags() & QQuickItem::ItemIsFocusScope) && !tree_.isEditableTextField(item);
}

void DesktopGlobalKeys::settleFocusAfterPress()
{
    auto* focus = qobject_cast<QQuickItem*>(tree_.primaryFocusElement());
    QQuickItem* root = inputs_.rootNode();
    if (!focus || !root || focus == root || !root->isAncestorOf(focus) || focusInPopup() || !singleControl(focus)) {
        return;
    }
    // Out of its focus scope: the scope keeps the focus and remembers no
    // control (given the focus again, it would hand it straight back).
    focus->setFocus(false, Qt::MouseFocusReason);
}

void DesktopGlobalKeys::releaseHiddenFocus()
{
    auto* focus = qobject_cast<QQuickItem*>(tree_.primaryFocusElement());
    QQuickItem* root = inputs_.rootNode();
    if (!focus || !root || focus == root || focus->isVisible() || !root->isAncestorOf(focus)) {
        return;
    }
    // Every scope between the control and the root forgets it, so that none
    // of them hands it back later.
    for (QQuickItem* item = focus; item && item != root; item = item->parentItem()) {
        if (item->hasFocus()) {
            item->setFocus(false, Qt::OtherFocusReason);
        }
    }
    root->forceActiveFocus(Qt::OtherFocusReason);
}

bool DesktopGlobalKeys::focusInTextInput() const
{
    for (QObject* element = tree_.primaryFocusElement(); element; element = tree_.parentElement(element)) {
        if (tree_.isEditableTextField(element)) {
            return true;
        }
    }
    return false;
}

bool DesktopGlobalKeys::focusedControlOwnsBareKeys() const
{
    auto* focus = qobject_cast<QQuickItem*>(tree_.primaryFocusElement());
    if (!focus || !window_ || focus == window_->contentItem()) {
        return false;
    }
    QQuickItem* root = inputs_.rootNode();
    // The shell's root node, or an item around the whole shell (the app's
    // root view holds the focus before anything in the shell took it).
    if (focus == root || (root && focus->isAncestorOf(root))) {
        return false;
    }
    if (focusInPopup()) {
        return true; // menus, dialogs and other popups
    }
    return !(focus->flags() & QQuickItem::ItemIsFocusScope);
}

bool DesktopGlobalKeys::focusInPopup() const
{
    for (auto* item = qobject_cast<QQuickItem*>(tree_.primaryFocusElement()); item; item = item->parentItem()) {
        if (item->inherits("QQuickPopupItem")) {
            return true;
        }
    }
    return false;
}

bool DesktopGlobalKeys::handleKey(const QKeyEvent& event)
{
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat() || !inputs_.runner) {
        return false;
    }
    const AdaptiveInputPolicy policy = inputs_.policy();
    if (!policy.keyboardShortcuts && !policy.escapeDismisses) {
        return false;
    }
    // The modifiers held down now, as the window system knows them.
    const std::optional<KeyPress> press = KeyPress::fromEvent(event, QGuiApplication::queryKeyboardModifiers());
    if (!press) {
        return false;
    }
    static const DesktopShortcutBindings none;
    const DesktopShortcutBindings& bindings = inputs_.bindings ? inputs_.bindings->bindings() : none;
    const std::optional<DesktopCommandAction> command =
        matchDesktopCommand(*press, policy.escapeDismisses, policy.keyboardShortcuts, bindings);
    if (!command) {
        return false;
    }
    // Escape in a dialog or menu is the popup's: it answers no there, and
    // must not also close or pop what lies beneath.
    if (*command == DesktopCommandAction::toggleNowPlaying && focusInPopup()) {
        return false;
    }
    const bool focusSensitive = isFocusSensitiveCommand(*command);
    if (focusSensitive && focusInTextInput()) {
        return false;
    }
    if (focusSensitive && press->bare() && focusedControlOwnsBareKeys()) {
        return false;
    }
    if (focusSensitive && inputs_.typeFilterActive()) {
        return false;
    }
    AppLogger::debug(QStringLiteral("[ACP_INPUT] global key handler matched ") + desktopCommandName(*command));
    inputs_.runner->start(*command);
    return true;
}

} // namespace tarlo
