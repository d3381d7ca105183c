#include <gtest/gtest.h>

#include "common/shortcut_manager.h"

#include <QSet>
#include <QVariant>

#include <memory>

namespace tarlo {
namespace {

// A view tree of plain objects: the QObject parent is the parent element,
// the "editableText" property marks a text field.
class ObjectViewTree : public ShortcutViewTree {
public:
    QObject* primaryFocusElement() const override { return focus; }
    bool isInViewTree(const QObject* element) const override { return !detached.contains(element); }
    QObject* parentElement(const QObject* element) const override { return element->parent(); }
    bool isEditableTextField(const QObject* element) const override
    {
        return element->property("editableText").toBool();
    }

    QObject* focus = nullptr;
    QSet<const QObject*> detached;
};

QObject* child(QObject* parent, const char* name, bool editable = false)
{
    auto* object = new QObject(parent); // owned by its parent
    object->setObjectName(QString::fromLatin1(name));
    if (editable) {
        object->setProperty("editableText", true);
    }
    return object;
}

class ActivationShortcuts : public ::testing::Test {
protected:
    void SetUp() override
    {
        searchField = child(&root, "searchField", true);
        innerControl = child(searchField, "clearButton");
        playerBar = child(&root, "playerBar");
        playButton = child(playerBar, "playButton");
        manager.setShortcuts({{QKeyCombination(Qt::Key_Space), QStringLiteral("togglePlay")},
                              {QKeyCombination(Qt::ControlModifier, Qt::Key_F), QStringLiteral("focusSearch")}});
        manager.setAction(&root, QStringLiteral("togglePlay"), {.invoke = [this] { log.append(QStringLiteral("root")); }});
        manager.setAction(playerBar, QStringLiteral("togglePlay"), {.invoke = [this] { log.append(QStringLiteral("playerBar")); }});
    }

public:
    KeyEventResult press(QKeyCombination key) { return manager.handleKeypress(&root, key); }

    QObject root;
    QObject* searchField = nullptr;
    QObject* innerControl = nullptr;
    QObject* playerBar = nullptr;
    QObject* playButton = nullptr;
    ObjectViewTree tree;
    DesktopActivationShortcutManager manager{tree};
    QStringList log;
};

TEST_F(ActivationShortcuts, TextFieldFocusLeavesTheKeyToTheField)
{
    const struct {
        QObject* ActivationShortcuts::*focus;
        KeyEventResult result;
        const char* ran;
    } cases[] = {
        {&ActivationShortcuts::searchField, KeyEventResult::ignored, ""},
        {&ActivationShortcuts::innerControl, KeyEventResult::ignored, ""},
        {&ActivationShortcuts::playButton, KeyEventResult::handled, "playerBar"},
        {&ActivationShortcuts::playerBar, KeyEventResult::handled, "playerBar"},
    };
    for (const auto& c : cases) {
        log.clear();
        tree.focus = this->*c.focus;
        EXPECT_EQ(press(QKeyCombination(Qt::Key_Space)), c.result) << (this->*c.focus)->objectName().toStdString();
        EXPECT_EQ(log.join(u','), QString::fromLatin1(c.ran)) << (this->*c.focus)->objectName().toStdString();
    }
}

TEST_F(ActivationShortcuts, WithoutAFocusedElementTheGivenContextIsUsed)
{
    tree.focus = nullptr;
    EXPECT_EQ(press(QKeyCombination(Qt::Key_Space)), KeyEventResult::handled);
    EXPECT_EQ(manager.handleKeypress(playButton, QKeyCombination(Qt::Key_Space)), KeyEventResult::handled);
    EXPECT_EQ(log, (QStringList{QStringLiteral("root"), QStringLiteral("playerBar")}));
    EXPECT_FALSE(manager.textFieldHasPrimaryFocus());

    // A focused text field that has left the view tree holds no focus.
    log.clear();
    tree.focus = searchField;
    tree.detached.insert(searchField);
    EXPECT_FALSE(manager.textFieldHasPrimaryFocus());
    EXPECT_EQ(press(QKeyCombination(Qt::Key_Space)), KeyEventResult::handled);
    EXPECT_EQ(log, QStringList{QStringLiteral("root")});
}

TEST_F(ActivationShortcuts, UnboundDisabledAndDestroyedActionsAreIgnored)
{
    tree.focus = playButton;
    EXPECT_EQ(press(QKeyCombination(Qt::Key_Q)), KeyEventResult::ignored);
    EXPECT_EQ(press(QKeyCombination(Qt::ControlModifier, Qt::Key_F)), KeyEventResult::ignored); // no action bound

    bool enabled = false;
    manager.setAction(playButton, QStringLiteral("focusSearch"),
                      {.invoke = [this] { log.append(QStringLiteral("search")); }, .isEnabled = [&] { return enabled; }});
    EXPECT_EQ(press(QKeyCombination(Qt::ControlModifier, Qt::Key_F)), KeyEventResult::ignored);
    enabled = true;
    EXPECT_EQ(press(QKeyCombination(Qt::ControlModifier, Qt::Key_F)), KeyEventResult::handled);

    manager.setAction(playButton, QStringLiteral("togglePlay"),
                      {.invoke = [this] { log.append(QStringLiteral("button")); }, .consumesKey = false});
    EXPECT_EQ(press(QKeyCombination(Qt::Key_Space)), KeyEventResult::skipRemainingHandlers);
    EXPECT_EQ(log, (QStringList{QStringLiteral("search"), QStringLiteral("button")}));

    // Once the player bar is gone, the lookup from the root finds the root's action.
    tree.focus = nullptr;
    delete playerBar;
    playerBar = playButton = nullptr;
    log.clear();
    EXPECT_EQ(press(QKeyCombination(Qt::Key_Space)), KeyEventResult::handled);
    EXPECT_EQ(log, QStringList{QStringLiteral("root")});
}

} // namespace
} // namespace tarlo
