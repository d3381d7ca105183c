/*
 * Turns key presses into actions in two steps: the key gives an intent, and the intent is looked
 * up on the context element and then on its ancestors in the view tree. setShortcuts and setAction
 * fill the two tables that handleKeypress reads. DesktopActivationShortcutManager adds focus rules
 * before using the same lookup.
 */
#include "common/shortcut_manager.h"

namespace tarlo {

ShortcutManager::ShortcutManager(const ShortcutViewTree& tree, QObject* parent) : QObject(parent), tree_(tree) {}

ShortcutManager::~ShortcutManager() = default;

void ShortcutManager::setShortcuts(const QHash<QKeyCombination, QString>& intentsByKey)
{
    intentsByKey_ = intentsByKey;
}

void ShortcutManager::setAction(QObject* element, const QString& intent, ShortcutAction action)
{
    if (!element) {
        return;
    }
    // Connects only for an element's first action, so there is one cleanup per element. The
    // cleanup uses the pointer just as a key, since the object is being destroyed.
    if (!actions_.contains(element)) {
        connect(element, &QObject::destroyed, this, [this, element] { actions_.remove(element); });
    }
    actions_[element].insert(intent, std::move(action));
}

const ShortcutAction* ShortcutManager::findAction(QObject* context, const QString& intent) const
{
    for (const QObject* element = context; element; element = tree_.parentElement(element)) {
        const auto bound = actions_.constFind(element);
        // An element with actions, but none for this intent, also passes the search on to its
        // parent; the nearest match wins.
        if (bound == actions_.cend()) {
            continue;
        }
        const auto action = bound->constFind(intent);
        if (action != bound->cend()) {
            // Points into actions_, so it must not be kept across a change to the table.
            return &*action;
        }
    }
    return nullptr;
}

KeyEventResult ShortcutManager::handleKeypress(QObject* context, QKeyCombination key)
{
    const auto intent = intentsByKey_.constFind(key);
    if (intent == intentsByKey_.cend()) {
        return KeyEventResult::ignored;
    }
    const ShortcutAction* action = findAction(context, *intent);
    // Without an isEnabled function the action counts as enabled. A disabled one ends the search:
    // no ancestor is asked instead.
    if (!action || (action->isEnabled && !action->isEnabled())) {
        return KeyEventResult::ignored;
    }
    // Copy first: the action may rebind or destroy its element.
    const ShortcutAction running = *action;
    if (running.invoke) {
        running.invoke();
    }
    return running.consumesKey ? KeyEventResult::handled : KeyEventResult::skipRemainingHandlers;
}

bool DesktopActivationShortcutManager::textFieldHasPrimaryFocus() const
{
    const QObject* focused = tree().primaryFocusElement();
    if (!focused || !tree().isInViewTree(focused)) {
        return false;
    }
    // The ancestors are checked too, as focus may sit on an element inside the text field.
    for (const QObject* element = focused; element; element = tree().parentElement(element)) {
        if (tree().isEditableTextField(element)) {
            return true;
        }
    }
    return false;
}

KeyEventResult DesktopActivationShortcutManager::handleKeypress(QObject* context, QKeyCombination key)
{
    if (textFieldHasPrimaryFocus()) {
        return KeyEventResult::ignored;
    }
    QObject* focused = tree().primaryFocusElement();
    const bool focusInTree = focused && tree().isInViewTree(focused);
    // Focus within the tree takes precedence over the context passed in, which serves only when
    // there is none.
    return ShortcutManager::handleKeypress(focusInTree ? focused : context, key);
}

} // namespace tarlo
