#pragma once

#include "common/shortcut_manager.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QQuickWindow;

namespace tarlo {

// The focus and item tree of a Quick window, as the shortcut handling reads them.
class QuickShortcutViewTree final : public ShortcutViewTree {
public:
    explicit QuickShortcutViewTree(QQuickWindow* window);
    QObject* primaryFocusElement() const override;
    bool isInViewTree(const QObject* element) const override;
    QObject* parentElement(const QObject* element) const override;
    bool isEditableTextField(const QObject* element) const override;

private:
    QPointer<QQuickWindow> window_;
};

// The root shortcut layer: Enter and the keypad's Enter, repeats included,
// activate the focused control, except while a text field has the focus.
class RootActivationShortcuts : public QObject {
    Q_OBJECT
public:
    explicit RootActivationShortcuts(QQuickWindow* window);
    ~RootActivationShortcuts() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QQuickWindow> window_;
    QuickShortcutViewTree tree_;
    std::unique_ptr<DesktopActivationShortcutManager> manager_;
};

} // namespace tarlo
