#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

// While its target holds the keyboard focus, a press anywhere else in the
// window takes the focus away, so that typing goes back to the screen (and
// to type-to-filter). The press itself still reaches what is under it.
class OutsidePressFocusRelease : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)

public:
    using QObject::QObject;
    ~OutsidePressFocusRelease() override;

    QQuickItem* target() const { return target_; }
    void setTarget(QQuickItem* target);

signals:
    void targetChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QQuickWindow* window);

    QPointer<QQuickItem> target_;
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection windowChanged_;
};

// The expandable player sheet: the mini player rests `bottomInset` above
// the bottom when collapsed (t = 0) and the panel covers the whole height
// when expanded (t = 1); both sit at the same top offset.
struct SheetLayout {
    double collapsedOffset = 0;
    double top = 0;
    bool operator==(const SheetLayout&) const = default;
};

SheetLayout sheetLayout(double height, double bottomInset, double miniHeight, double t);

// The same for QML: SheetLayoutRules.layout(height, bottomInset, miniHeight, t).
class SheetLayoutRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // {collapsedOffset, top}
    Q_INVOKABLE QVariantMap layout(double height, double bottomInset, double miniHeight, double t) const;
};

} // namespace tarlo
