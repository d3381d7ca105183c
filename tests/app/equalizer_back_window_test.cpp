// The equalizer page in the real shell: a global step back (Alt+Left, the
// mouse's Back button) while a number entry is open only closes the entry.

#include "tarlo_app_fixture.h"
#include "features/equalizer/presentation/equalizer_screen_model.h"
#include "routing/app_router.h"
#include "routing/desktop_shortcut_bindings.h"
#include "routing/navigation_history.h"

#include <QTest>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::waitUntil;

class EqualizerHandler : public test::PublishingHandler {
public:
    EqCapabilities equalizerCapabilities() const override { return {true, std::nullopt}; }
};

class EqualizerBackWindow : public test::TarloAppWindow {
protected:
    void SetUp() override
    {
        openShell(Engine::readyAtOnce);
        if (HasFatalFailure()) {
            return;
        }
        runTask(graph_->audioHandlerState().attach(std::make_shared<EqualizerHandler>()));
        ASSERT_TRUE(waitUntil([&] { return state_->shortcutBindings().hydrated(); }, 20s));
        state_->router()->go(QStringLiteral("/settings"));
        state_->router()->go(QStringLiteral("/settings/equalizer"));
        ASSERT_TRUE(waitUntil([&] { return page() && page()->loaded(); }, 20s));
    }

    EqualizerScreenModel* page() const
    {
        QQuickItem* screen = find("equalizerScreen");
        return screen ? qobject_cast<EqualizerScreenModel*>(screen->property("model").value<QObject*>()) : nullptr;
    }
    QString location() const { return state_->router()->location(); }
    // An entry open, the keyboard focus away from its field.
    void openEntry()
    {
        page()->editNumber(QStringLiteral("preamp"));
        ASSERT_TRUE(waitUntil([&] { return page()->numberOpen() && shown("eq-edit-preamp"); }));
        // The field takes the focus a frame later; a click elsewhere moves it.
        ASSERT_TRUE(waitUntil([&] { return find("eq-edit-preamp")->hasActiveFocus(); }));
        quickWindow_->requestActivate();
        find("appShell")->forceActiveFocus();
        ASSERT_TRUE(waitUntil([&] { return quickWindow_->activeFocusItem() == find("appShell"); }));
    }
};

TEST_F(EqualizerBackWindow, AGlobalBackOnlyClosesAnOpenEntry)
{
    const struct {
        const char* name;
        std::function<void()> back;
    } backs[] = {
        {"Alt+Left", [this] { QTest::keyClick(quickWindow_, Qt::Key_Left, Qt::AltModifier); }},
        {"mouse Back", [this] { state_->pointerPressed(int(Qt::BackButton)); }},
    };
    for (const auto& back : backs) {
        SCOPED_TRACE(back.name);
        openEntry();
        back.back();
        ASSERT_TRUE(waitUntil([&] { return page() && !page()->numberOpen(); }));
        EXPECT_EQ(location(), QStringLiteral("/settings/equalizer"));
    }
    // Without an entry the step back leaves the page.
    QTest::keyClick(quickWindow_, Qt::Key_Left, Qt::AltModifier);
    EXPECT_TRUE(waitUntil([&] { return location() == QStringLiteral("/settings"); })) << location().toStdString();
}

} // namespace
} // namespace tarlo
