#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QQuickItem;
class QQuickWindow;

namespace tarlo {

// An attached object whose values hold for the item's whole subtree: each
// one follows the attached object of its parent item (made on demand, so
// the chain up to the window is unbroken), and a value set on one item
// reaches every item below that does not set its own. Reparenting is
// followed. (Qt 6.4 has no attached-property propagator.)
class ItemTreeAttached : public QObject {
    Q_OBJECT

public:
    explicit ItemTreeAttached(QObject* owner);
    ~ItemTreeAttached() override;

protected:
    // The attached object of the same kind on another object.
    virtual ItemTreeAttached* attachedTo(QObject* object) const = 0;
    // Takes over the parent's values that are not set here.
    virtual void inherit() = 0;
    // Derived constructors call this last.
    void attach();

    ItemTreeAttached* parentAttached() const { return parent_; }
    QList<ItemTreeAttached*> childAttached() const;

private slots:
    void findParent();

private:
    void setParentAttached(ItemTreeAttached* parent);

    QPointer<QQuickItem> item_;
    QPointer<ItemTreeAttached> parent_;
    QList<QPointer<ItemTreeAttached>> children_;
};

} // namespace tarlo
