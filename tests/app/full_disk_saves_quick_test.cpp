// The real root view over a home on a small tmpfs that is then filled to
// its last block: a setting or state that cannot be saved is told to the
// user, and the control goes on showing what is stored.

#include "tarlo_app_fixture.h"
#include "database/tarlo_database.h"
#include "providers/appearance_cells.h"
#include "providers/playback_volume.h"
#include "routing/app_shell_state.h"
#include "support/full_tmpfs.h"

#include <QQmlProperty>
#include <QTest>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::waitUntil;

const QString kDiskFull = QStringLiteral("Tarlo could not save changes: the disk is full.");

class FullDiskSaves : public test::TarloAppWindow {
protected:
    // The shell started on the tmpfs, which is then filled; false when this
    // process may not mount.
    bool openShellOnFullDisk()
    {
        if (!disk_.mountAt(home_.dir.path(), "size=48m")) {
            return false;
        }
        openShell(Engine::readyAtOnce);
        return state_ && state_->shellState() && disk_.fill();
    }

    QString noticeText() const
    {
        QQuickItem* item = find("appNoticeHostText");
        return item && shown("appNoticeHost") ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QString();
    }

    void dismissNotice() { state_->shellState()->notices()->dismiss(); }

    // Unmounted only after the base's TearDown closed the database on it.
    test::FullTmpfs disk_;
};

TEST_F(FullDiskSaves, AThemesChoiceThatCannotBeSavedIsToldAndTheControlShowsTheStoredValue)
{
    if (!openShellOnFullDisk()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    state_->router()->go(QStringLiteral("/settings/themes"));
    ASSERT_TRUE(waitUntil([&] { return shown("themesSettingsScroller") && !shown("settingsHubList"); }));
    AppearanceCells& appearance = graph_->appearance();

    struct Case {
        const char* control;
        std::function<QString()> stored;
        const char* property;
    };
    const std::vector<Case> cases = {
        {"themeMode-light", [&] { return QString::number(static_cast<int>(appearance.themeMode().value())); }, "mode"},
        {"colorStyleTile-pastel", [&] { return QString::number(static_cast<int>(appearance.colorStyle().value())); },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        const QString before = c.stored();
        ASSERT_NE(find(c.control), nullptr);
        quickWindow_->grabWindow();
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf(c.control));
        ASSERT_TRUE(waitUntil([&] { return noticeText() == kDiskFull; }));
        EXPECT_EQ(c.stored(), before) << "nothing was stored";
        if (*c.property) {
            EXPECT_EQ(QQmlProperty::read(find("themeModeSelector"), QString::fromLatin1(c.property)).toString(),
                      before);
        }
        dismissNotice();
    }
}

TEST_F(FullDiskSaves, WindowBoundsThatCannotBeSavedAreTold)
{
    if (!openShellOnFullDisk()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    ASSERT_FALSE(shown("appNoticeHost"));
    quickWindow_->resize(1180, 760);
    ASSERT_TRUE(waitUntil([&] { return noticeText() == kDiskFull; }));
}

TEST_F(FullDiskSaves, AStateWriteRefusedByTheDatabaseIsTold)
{
    if (!openShellOnFullDisk()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    // The desktop volume goes through its own controller, not a settings page.
    try {
        runTask(graph_->playbackVolume().setVolume(0.25, true));
    } catch (const std::exception&) {
        // The caller may hear of the failure too; the notice is what counts.
    }
    ASSERT_TRUE(waitUntil([&] { return noticeText() == kDiskFull; }));
}

} // namespace
} // namespace tarlo
