#pragma once

#include <QHash>
#include <QKeyCombination>
#include <QObject>
#include <QString>

#include <functional>

namespace tarlo {

// What a key handler tells the dispatcher.
enum class KeyEventResult {
    handled,               // consumed; nobody else sees the key
    ignored,               // not for us; the key goes on to others
    skipRemainingHandlers, // not consumed, but no further shortcut handlers
};

// What shortcut handling reads of the view tree: the element that holds the
// primary focus and the element hierarchy. The Quick shell implements it over
// its items; anything that has a focus and a tree of elements can.
class ShortcutViewTree {
public:
    virtual ~ShortcutViewTree() = default;
    // The element of the primary focus; null without a focus or when the
    // focus has no element.
    virtual QObject* primaryFocusElement() const = 0;
    // Whether the element is still part of the view tree.
    virtual bool isInViewTree(const QObject* element) const = 0;
    virtual QObject* parentElement(const QObject* element) const = 0;
    virtual bool isEditableTextField(const QObject* element) const = 0;
};

// An operation that elements offer for an intent.
struct ShortcutAction {
    std::function<void()> invoke = {};
    std::function<bool()> isEnabled = {}; // none: always enabled
    bool consumesKey = true;
};

// The ordinary shortcut handling: a table from keys to intents, and actions
// bound on elements, looked up from a context element towards the root.
class ShortcutManager : public QObject {
    Q_OBJECT
public:
    explicit ShortcutManager(const ShortcutViewTree& tree, QObject* parent = nullptr);
    ~ShortcutManager() override;

    void setShortcuts(const QHash<QKeyCombination, QString>& intentsByKey);
    // Binds an action on an element; it is forgotten when the element is destroyed.
    void setAction(QObject* element, const QString& intent, ShortcutAction action);

    // Handles a key press with `context` as the element the action is looked
    // up from.
    virtual KeyEventResult handleKeypress(QObject* context, QKeyCombination key);

protected:
    const ShortcutViewTree& tree() const { return tree_; }

private:
    const ShortcutAction* findAction(QObject* context, const QString& intent) const;

    const ShortcutViewTree& tree_;
    QHash<QKeyCombination, QString> intentsByKey_;
    QHash<const QObject*, QHash<QString, ShortcutAction>> actions_;
};

// The shortcut manager over the whole application: its activation shortcuts
// (space to play, arrows to seek, ...) must never fire while the user types.
class DesktopActivationShortcutManager : public ShortcutManager {
    Q_OBJECT
public:
    using ShortcutManager::ShortcutManager;

    // While a text field holds the primary focus the key is left to it
    // (ignored); otherwise the action is looked up from the focused element,
    // or from `context` when nothing holds the focus.
    KeyEventResult handleKeypress(QObject* context, QKeyCombination key) override;

    bool textFieldHasPrimaryFocus() const;
};

} // namespace tarlo
