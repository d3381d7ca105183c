/*
 * Extends what assistive tools see of a Quick item with custom actions, a disabled state and
 * hidden descendants. The first attached object created installs an accessibility factory, which
 * builds a SemanticItem for items that carry such an object and returns null for others, leaving
 * them to the remaining factories. A SemanticItem reads the attached object at each query and
 * falls back to the toolkit's answer where it adds nothing. Invoked custom actions travel back
 * through trigger() as the customAction signal.
 */
#include "common_widgets/accessible_semantics.h"

#include <QAccessible>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqml.h>
#include <QtQuick/private/qaccessiblequickitem_p.h>

namespace tarlo {
namespace {

// The toolkit's description of the item, with the semantics' additions.
class SemanticItem : public QAccessibleQuickItem {
public:
    SemanticItem(QQuickItem* item, AccessibleSemanticsAttached* semantics)
        : QAccessibleQuickItem(item)
        , semantics_(semantics)
    {
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleQuickItem::actionNames();
        if (semantics_) {
            names += semantics_->customActions();
        }
        return names;
    }
    void doAction(const QString& name) override
    {
        // Custom actions are tried first, so one that shares its name with a toolkit action
        // replaces it.
        if (!semantics_ || !semantics_->trigger(name)) {
            QAccessibleQuickItem::doAction(name);
        }
    }
    QString localizedActionName(const QString& name) const override
    {
        // A custom name doubles as its own label, shown exactly as the item set it.
        return custom(name) ? name : QAccessibleQuickItem::localizedActionName(name);
    }
    QString localizedActionDescription(const QString& name) const override
    {
        return custom(name) ? name : QAccessibleQuickItem::localizedActionDescription(name);
    }
    QStringList keyBindingsForAction(const QString& name) const override
    {
        return custom(name) ? QStringList() : QAccessibleQuickItem::keyBindingsForAction(name);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleQuickItem::state();
        // Only ever adds the disabled state: an item the toolkit already reports as disabled stays
        // so when the flag is false.
        if (semantics_ && semantics_->disabled()) {
            state.disabled = true;
            state.focusable = false;
        }
        return state;
    }

    // This and the three overrides below have to agree: with a count of 0 but a working childAt(),
    // a screen reader could still reach a hidden child by position.
    int childCount() const override { return hidesDescendants() ? 0 : QAccessibleQuickItem::childCount(); }
    QAccessibleInterface* child(int index) const override
    {
        return hidesDescendants() ? nullptr : QAccessibleQuickItem::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return hidesDescendants() ? -1 : QAccessibleQuickItem::indexOfChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        return hidesDescendants() ? nullptr : QAccessibleQuickItem::childAt(x, y);
    }

private:
    bool custom(const QString& name) const { return semantics_ && semantics_->customActions().contains(name); }
    bool hidesDescendants() const { return semantics_ && semantics_->excludeDescendants(); }

    // Becomes null if the attached object is destroyed before this interface; the queries then
    // give the toolkit's plain answers.
    QPointer<AccessibleSemanticsAttached> semantics_;
};

QAccessibleInterface* semanticsFactory(const QString&, QObject* object)
{
    auto* item = qobject_cast<QQuickItem*>(object);
    AccessibleSemanticsAttached* semantics = item ? AccessibleSemantics::of(item) : nullptr;
    return semantics ? new SemanticItem(item, semantics) : nullptr;
}

} // namespace

AccessibleSemanticsAttached::AccessibleSemanticsAttached(QObject* item)
    : QObject(item)
{
    // After the toolkit's own factory, which the QtQuick import installs:
    // factories installed later are asked first, so marked items get the
    // description above.
    static const bool installed = [] {
        QAccessible::installFactory(semanticsFactory);
        return true;
    }();
    (void)installed;
}

void AccessibleSemanticsAttached::setCustomActions(const QStringList& names)
{
    if (names == customActions_) {
        return;
    }
    customActions_ = names;
    emit changed();
}

void AccessibleSemanticsAttached::setDisabled(bool disabled)
{
    if (disabled == disabled_) {
        return;
    }
    // Stored before the event goes out, because a client that reacts to it reads the new value
    // back through state().
    disabled_ = disabled;
    emit changed();
    QAccessible::State states;
    // In a state change event a set bit means "this state changed", not its new value, so it is
    // true for enabling as well as disabling.
    states.disabled = true;
    QAccessibleStateChangeEvent event(parent(), states);
    QAccessible::updateAccessibility(&event);
}

void AccessibleSemanticsAttached::setExcludeDescendants(bool exclude)
{
    if (exclude == excludeDescendants_) {
        return;
    }
    excludeDescendants_ = exclude;
    emit changed();
}

bool AccessibleSemanticsAttached::trigger(const QString& name)
{
    // False tells doAction() to hand the name on to the toolkit.
    if (!customActions_.contains(name)) {
        return false;
    }
    emit customAction(name);
    return true;
}

AccessibleSemanticsAttached* AccessibleSemantics::qmlAttachedProperties(QObject* object)
{
    return new AccessibleSemanticsAttached(object);
}

AccessibleSemanticsAttached* AccessibleSemantics::of(QObject* item)
{
    // The false argument asks for an existing attached object only. Creating one here would mark
    // each item the factory is asked about, and all of them would get a SemanticItem.
    return qobject_cast<AccessibleSemanticsAttached*>(qmlAttachedPropertiesObject<AccessibleSemantics>(item, false));
}

} // namespace tarlo
