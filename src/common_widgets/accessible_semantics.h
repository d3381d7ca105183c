#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

// What the toolkit's Accessible attached type cannot say of an item: named
// custom actions ("Remove from Queue") that assistive technology lists and
// runs, a disabled state on a node whose item still takes the pointer, and
// a node that hides its descendants' own descriptions. The item keeps its
// Accessible role, name and description.
class AccessibleSemanticsAttached : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList customActions READ customActions WRITE setCustomActions NOTIFY changed)
    Q_PROPERTY(bool disabled READ disabled WRITE setDisabled NOTIFY changed)
    Q_PROPERTY(bool excludeDescendants READ excludeDescendants WRITE setExcludeDescendants NOTIFY changed)

public:
    explicit AccessibleSemanticsAttached(QObject* item);

    QStringList customActions() const { return customActions_; }
    void setCustomActions(const QStringList& names);
    bool disabled() const { return disabled_; }
    void setDisabled(bool disabled);
    bool excludeDescendants() const { return excludeDescendants_; }
    void setExcludeDescendants(bool exclude);

    // Runs a custom action by its name, as assistive technology does; false
    // when the item offers no action of that name.
    Q_INVOKABLE bool trigger(const QString& name);

signals:
    void changed();
    void customAction(const QString& name);

private:
    QStringList customActions_;
    bool disabled_ = false;
    bool excludeDescendants_ = false;
};

class AccessibleSemantics : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("AccessibleSemantics is attached")
    QML_ATTACHED(tarlo::AccessibleSemanticsAttached)
public:
    static AccessibleSemanticsAttached* qmlAttachedProperties(QObject* object);
    // The semantics of an item, none when its QML sets none.
    static AccessibleSemanticsAttached* of(QObject* item);
};

} // namespace tarlo
