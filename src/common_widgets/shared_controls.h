#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

// Every pointer-down in its item's window first takes the keyboard focus
// from the focused control (a field, a button), so that typing and the bare
// keys go back to the screen; the press itself still reaches what is under
// it, and a press on the focused field leaves it its focus. The focus goes
// to the control's enclosing focus scope, which remembers no control.
class PointerFocusRelease : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* item READ item WRITE setItem NOTIFY itemChanged)

public:
    using QObject::QObject;
    ~PointerFocusRelease() override;

    QQuickItem* item() const { return item_; }
    void setItem(QQuickItem* item);

    // Takes the focus from the window's focused control unless it is a
    // field and the press at `scenePoint` lands on it.
    static void releaseFocusForPress(QQuickWindow* window, QPointF scenePoint);

signals:
    void itemChanged();
    // After the focus was released: every mouse press of the window, popups'
    // too, with the buttons held (Qt::MouseButtons).
    void pressed(int buttons);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QQuickWindow* window);

    QPointer<QQuickItem> item_;
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection windowChanged_;
};

// The expandable player sheet: the mini player rests `bottomInset` above
// the bottom when collapsed (t = 0) and the panel covers the whole height
// when expanded (t = 1); both sit at the same top offset.
struct SheetLayout {
    Q_GADGET
    QML_VALUE_TYPE(sheetLayout)
    Q_PROPERTY(double collapsedOffset MEMBER collapsedOffset CONSTANT FINAL)
    Q_PROPERTY(double top MEMBER top CONSTANT FINAL)

public:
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
    Q_INVOKABLE tarlo::SheetLayout layout(double height, double bottomInset, double miniHeight, double t) const
    {
        return sheetLayout(height, bottomInset, miniHeight, t);
    }
};

} // namespace tarlo
