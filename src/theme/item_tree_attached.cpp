#include "theme/item_tree_attached.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace tarlo {

ItemTreeAttached::ItemTreeAttached(QObject* owner)
    : QObject(owner)
    , item_(qobject_cast<QQuickItem*>(owner))
{
}

ItemTreeAttached::~ItemTreeAttached()
{
    for (const QPointer<ItemTreeAttached>& child : std::as_const(children_)) {
        if (child) {
            child->parent_ = nullptr;
        }
    }
    if (parent_) {
        parent_->children_.removeAll(QPointer<ItemTreeAttached>(this));
    }
}

void ItemTreeAttached::attach()
{
    if (item_) {
        connect(item_, &QQuickItem::parentChanged, this, &ItemTreeAttached::findParent);
        connect(item_, &QQuickItem::windowChanged, this, &ItemTreeAttached::findParent);
    } else if (QObject* owner = parent(); owner && owner->inherits("QQuickPopup")) {
        // A popup made from C++ gets its parent after its bindings ran.
        connect(owner, SIGNAL(parentChanged()), this, SLOT(findParent()));
    }
    findParent();
}

QList<ItemTreeAttached*> ItemTreeAttached::childAttached() const
{
    QList<ItemTreeAttached*> children;
    for (const QPointer<ItemTreeAttached>& child : children_) {
        if (child) {
            children.append(child.data());
        }
    }
    return children;
}

void ItemTreeAttached::findParent()
{
    ItemTreeAttached* found = nullptr;
    if (!item_) {
        // Not an item (an animation, a handler's object): the item it sits
        // in, by its owners, else the item its QML scope belongs to.
        QObject* owner = parent();
        for (QObject* above = owner ? owner->parent() : nullptr; above && !found; above = above->parent()) {
            if (qobject_cast<QQuickItem*>(above) || qobject_cast<QQuickWindow*>(above)) {
                found = attachedTo(above);
            }
        }
        if (!found && owner) {
            if (QQmlContext* context = qmlContext(owner)) {
                QObject* scope = context->contextObject();
                if (scope && scope != owner && (qobject_cast<QQuickItem*>(scope) || qobject_cast<QQuickWindow*>(scope))) {
                    found = attachedTo(scope);
                }
            }
        }
        // A popup with no owner yet: the item it is shown over.
        if (!found && owner && owner->inherits("QQuickPopup")) {
            if (auto* visualParent = owner->property("parent").value<QQuickItem*>()) {
                found = attachedTo(visualParent);
            }
        }
    } else if (QObject* owner = item_->parent(); owner && owner->inherits("QQuickPopup")
               && owner->property("parent").value<QQuickItem*>()) {
        // A popup's own item sits in the window's overlay while open, but
        // takes what the item it is shown over has (a previewed theme, say).
        found = attachedTo(owner->property("parent").value<QQuickItem*>());
    } else {
        if (QQuickItem* above = item_->parentItem()) {
            found = attachedTo(above);
        } else if (QQuickWindow* window = item_->window(); window && window->contentItem() == item_) {
            found = attachedTo(window);
        } else {
            // A popup's item has no parent item while closed: it follows the
            // item that declared the popup.
            for (QObject* owner = item_->parent(); owner; owner = owner->parent()) {
                if (qobject_cast<QQuickItem*>(owner) || qobject_cast<QQuickWindow*>(owner)) {
                    found = attachedTo(owner);
                    break;
                }
            }
        }
    }
    setParentAttached(found);
}

void ItemTreeAttached::setParentAttached(ItemTreeAttached* parent)
{
    if (parent == this || parent_ == parent) {
        return;
    }
    if (parent_) {
        parent_->children_.removeAll(QPointer<ItemTreeAttached>(this));
    }
    parent_ = parent;
    if (parent_) {
        parent_->children_.append(QPointer<ItemTreeAttached>(this));
    }
    inherit();
}

} // namespace tarlo
