// A download started from a screen asks for the quality in the app's own
// dialogs: the choice queues the song, the always-use answer is saved, and a
// dismissal or a screen that goes queues nothing.

#include "app/wiring/download_quality_dialogs.h"
#include "app/root/tarlo_app_state.h"
#include "common/completer.h"
#include "database/daos/app_settings_dao.h"
#include "features/downloads/data/download_quality_settings.h"
#include "features/downloads/download_worker_test_fixture.h"
#include "features/downloads/presentation/download_with_quality_prompt.h"
#include "quick_items.h"
#include "support/task_runner.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQuickView>
#include <QTest>

#include <memory>

namespace tarlo::test {
namespace {

using namespace std::chrono_literals;

// Each test starts a request without waiting for it, drives the real dialogs with mouse clicks in
// a shown window, then lets the request finish and checks three results: the download_queue row,
// the saved preference and the notices. The song, the saved settings and the window are set up
// once per test, so a test only has to pick its path through the dialogs.
class DownloadQualityDialogsTest : public DownloadWorkerTest {
protected:
    void SetUp() override
    {
        DownloadWorkerTest::SetUp();
        // The dialogs are the app's themed ones.
        registerRootTypes();
        createService(baseInputs());
        addSong(QStringLiteral("s1"), QStringLiteral("al1"));
        // The saved bit rate, 192, differs from the 256 and 128 the tests pick, so a queued row
        // can only match if the click decided it. The saved format shows up in the row labels.
        runTask(AppSettingsDao(*db_).setDownloadQualityMode(QStringLiteral("ask"), 192, QStringLiteral("opus")));

        view_ = std::make_unique<QQuickView>();
        view_->resize(800, 600);
        QQmlComponent component(view_->engine());
        component.setData("import QtQuick\nItem { objectName: \"songScreen\"; anchors.fill: parent }", QUrl());
        screen_ = qobject_cast<QQuickItem*>(component.create());
        ASSERT_TRUE(screen_) << component.errorString().toStdString();
        // The visual parent gives the item its place and the size its anchors follow. The QObject
        // parent set next makes the view its owner, as create() returns an object without one.
        screen_->setParentItem(view_->contentItem());
        screen_->setParent(view_->contentItem());
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    }
    void TearDown() override
    {
        // The view goes first, taking the screen with it, before the base fixture is torn down.
        view_.reset();
        DownloadWorkerTest::TearDown();
    }

    // The request as a screen starts it; it runs while the test clicks.
    Completer<Unit> request()
    {
        return share(downloadSongWithQualityPrompt(downloadQualitySettingsOf(*db_), downloadQualityDialogsOver(screen_),
                                                   *worker_, QStringLiteral("s1"), QStringLiteral("al1"),
                                                   [this](const QString& text) { notices_ << text; }));
    }
    void finish(const Completer<Unit>& running)
    {
        // Waiting with a limit turns a request stuck on an unanswered dialog into a failed test
        // instead of a hang. An ASSERT here leaves only this helper, so the calling test goes on
        // after the failure.
        ASSERT_TRUE(waitUntil([&] { return running.isCompleted(); }, 20s));
        runTask(running.wait());
    }

    QQuickItem* item(const QString& name) const { return findItem(view_->contentItem(), name); }
    // The dialog of that name, once it has opened.
    QObject* openDialog(const char* name)
    {
        QObject* dialog = nullptr;
        const bool opened = waitUntil(
            [&] {
                // Dialogs are looked up as QObjects below the screen, since a Qt Quick popup is
                // not an item; item() searches the visual tree for what they display. The screen
                // is tested on each pass because it may be deleted.
                dialog = screen_ ? screen_->findChild<QObject*>(QString::fromLatin1(name)) : nullptr;
                return dialog && dialog->property("opened").toBool();
            },
            20s);
        return opened ? dialog : nullptr;
    }
    void click(const QString& name)
    {
        QQuickItem* target = item(name);
        ASSERT_TRUE(target) << "no item " << name.toStdString();
        ASSERT_TRUE(target->isVisible());
        // The centre is mapped from the item's own coordinates to the window's: a 40 by 20 item
        // placed at (100, 50) is clicked at (120, 60).
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(view_.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    // Closed means the dialog object no longer exists, not merely that it is hidden. It looks once
    // without waiting and needs a living screen, so it can't be called after the screen is
    // deleted.
    bool closed(const char* name) const { return !screen_->findChild<QObject*>(QString::fromLatin1(name)); }
    DownloadQualityPreference preference() { return runTask(readDownloadQualityPreference(*db_)); }

    std::unique_ptr<QQuickView> view_;
    // Becomes null by itself when the screen is deleted, whether by a test or with the view.
    QPointer<QQuickItem> screen_;
    QStringList notices_;
};

TEST_F(DownloadQualityDialogsTest, APickedBitRateAndAlwaysUseQueueTheSongAndRememberTheQuality)
{
    const Completer<Unit> running = request();
    QObject* picker = openDialog("downloadQualityPicker");
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->property("width").toReal(), 440);
    EXPECT_EQ(picker->property("title").toString(), QStringLiteral("Download Quality"));
    // The rows take the saved format.
    QQuickItem* row = item(QStringLiteral("downloadQuality:256"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(item(QStringLiteral("downloadQuality:original")));
    EXPECT_EQ(row->property("label").toString(), QStringLiteral("256 kbps OPUS"));
    // Each row's label starts at one place, with a subtitle under it or without.
    view_->grabWindow();
    const auto labelStart = [&](const char* key) {
        QQuickItem* content = item(QString::fromLatin1(key))->property("contentItem").value<QQuickItem*>();
        // The texts are the second child of the row's content and the label is their first, so
        // this lookup depends on the order of items in the row.
        QQuickItem* texts = content->childItems().at(1);
        return texts->childItems().at(0)->mapToScene(QPointF(0, 0)).x();
    };
    EXPECT_DOUBLE_EQ(labelStart("downloadQuality:256"), labelStart("downloadQuality:original"));
    click(QStringLiteral("downloadQuality:256"));

    QObject* question = openDialog("downloadQualityAlwaysPrompt");
    ASSERT_TRUE(question);
    EXPECT_TRUE(closed("downloadQualityPicker"));
    EXPECT_EQ(question->property("questionTitle").toString(), QStringLiteral("Always download in 256 kbps OPUS?"));
    EXPECT_LE(question->property("width").toReal(), 400);
    // Picking a quality queues nothing yet; the row appears only after the second question is
    // answered.
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("s1")), QStringLiteral("<gone>"));
    click(QStringLiteral("downloadQualityAlwaysUse"));
    finish(running);

    EXPECT_TRUE(closed("downloadQualityAlwaysPrompt"));
    EXPECT_EQ(rowText(QStringLiteral("quality"), QStringLiteral("s1")), QStringLiteral("256"));
    EXPECT_EQ(rowText(QStringLiteral("format"), QStringLiteral("s1")), QStringLiteral("opus"));
    EXPECT_EQ(notices_, QStringList{QStringLiteral("Download queued.")});
    const DownloadQualityPreference saved = preference();
    EXPECT_EQ(saved.mode, DownloadQualityMode::transcode);
    EXPECT_EQ(saved.maxBitRate, 256);
    EXPECT_TRUE(saved.prompted);

    // Remembered now: the next request asks nothing and names the quality.
    notices_.clear();
    // Without this the row left by the first request would satisfy the quality check below.
    exec(QStringLiteral("DELETE FROM download_queue"));
    finish(request());
    EXPECT_TRUE(closed("downloadQualityPicker"));
    EXPECT_EQ(rowText(QStringLiteral("quality"), QStringLiteral("s1")), QStringLiteral("256"));
    EXPECT_EQ(notices_, QStringList{QString::fromUtf8("Download queued \u00B7 256 kbps OPUS")});
}

TEST_F(DownloadQualityDialogsTest, OriginalWithAskEveryTimeQueuesTheOriginalAndAsksTheQuestionOnce)
{
    const Completer<Unit> running = request();
    ASSERT_TRUE(openDialog("downloadQualityPicker"));
    click(QStringLiteral("downloadQuality:original"));
    ASSERT_TRUE(openDialog("downloadQualityAlwaysPrompt"));
    click(QStringLiteral("downloadQualityAlwaysAsk"));
    finish(running);
    // The original is stored as NULL in both quality and format, not as a word.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM download_queue WHERE song_id = 's1' AND quality IS NULL "
                                   "AND format IS NULL AND album_id = 'al1'")),
              1);
    DownloadQualityPreference saved = preference();
    EXPECT_EQ(saved.mode, DownloadQualityMode::ask);
    // Choosing the original leaves the saved transcoding format as it was.
    EXPECT_EQ(saved.format, QStringLiteral("opus"));
    EXPECT_TRUE(saved.prompted);

    // Asked every time, the question not again.
    exec(QStringLiteral("DELETE FROM download_queue"));
    const Completer<Unit> again = request();
    ASSERT_TRUE(openDialog("downloadQualityPicker"));
    click(QStringLiteral("downloadQuality:128"));
    // No second answer is clicked, so a repeated question would keep the request open until the
    // wait runs out.
    finish(again);
    EXPECT_TRUE(closed("downloadQualityAlwaysPrompt"));
    EXPECT_EQ(rowText(QStringLiteral("quality"), QStringLiteral("s1")), QStringLiteral("128"));
    // The notices were not cleared between the requests, so there is one from each.
    EXPECT_EQ(notices_.size(), 2);
}

TEST_F(DownloadQualityDialogsTest, ADismissedPickerQueuesNothing)
{
    const Completer<Unit> running = request();
    ASSERT_TRUE(openDialog("downloadQualityPicker"));
    // A press outside the dialog dismisses it.
    QTest::mouseClick(view_.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    finish(running);
    EXPECT_TRUE(closed("downloadQualityPicker"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM download_queue")), 0);
    EXPECT_TRUE(notices_.isEmpty());
    // A dismissal doesn't count as an answer, so the always-use question remains to be asked.
    EXPECT_FALSE(preference().prompted);
}

TEST_F(DownloadQualityDialogsTest, AScreenThatGoesWhileThePickerIsOpenQueuesNothing)
{
    const Completer<Unit> running = request();
    ASSERT_TRUE(openDialog("downloadQualityPicker"));
    // Deleted directly, while the request is still waiting on the picker; the request must still
    // complete on its own.
    delete screen_.data();
    finish(running);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM download_queue")), 0);
    EXPECT_TRUE(notices_.isEmpty());
    EXPECT_FALSE(preference().prompted);
}

} // namespace
} // namespace tarlo::test
