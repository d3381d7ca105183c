// The equalizer page in an offscreen window over the controller on a real
// database file: controls found by objectName and pressed, the graph
// dragged, and outside text shown as text.

#include "app/root/tarlo_app_state.h"
#include "common_widgets/eq_graph_item.h"
#include "database/dao_test_fixture.h"
#include "database/daos/eq_dao.h"
#include "features/equalizer/presentation/equalizer_screen_model.h"
#include "quick_items.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace tarlo::test {
namespace {

class EqualizerScreenQuickTest : public DaoTest {
protected:
    void SetUp() override
    {
        qputenv("QT_QUICK_BACKEND", "software");
        DaoTest::SetUp();
        registerRootTypes();
        dao_ = std::make_unique<EqDao>(*db_);
        repository_ = std::make_unique<EqRepository>(*dao_);
        EqController::Inputs inputs;
        inputs.repository = repository_.get();
        inputs.handler = [] { return std::shared_ptr<TarloPlaybackHandler>(); };
        controller_ = std::make_unique<EqController>(inputs);
        runTask(controller_->build());
        EqualizerScreenModel::Inputs screen;
        screen.controller = controller_.get();
        screen.close = [this] { ++closes_; };
        model_ = std::make_unique<EqualizerScreenModel>(screen);
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model_.get());
        QString error;
        window_ = loadTestWindow(engine_, QStringLiteral("EqualizerScreen { anchors.fill: parent; model: testModel }"), 900,
                                 700, QStringLiteral("white"), &error);
        ASSERT_NE(window_, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override
    {
        window_.reset();
        model_.reset();
        runTask(controller_->flush());
        controller_->dispose();
        controller_.reset();
        DaoTest::TearDown();
    }
    QQuickItem* item(const QString& name) const { return findItem(window_->contentItem(), name); }
    void click(const QString& name)
    {
        window_->grabWindow();
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    EqGraphItem* graph() const { return qobject_cast<EqGraphItem*>(item(QStringLiteral("eq-graph-plot"))); }
    QPoint handleInWindow(int band) const
    {
        EqGraphItem* plot = graph();
        const QPointF local = plot->model().geometry().handleOffset(plot->model().configuration().filters[band]);
        return plot->mapToScene(local).toPoint();
    }
    QString text(const QString& name) const { return item(name)->property("text").toString(); }

    std::unique_ptr<EqDao> dao_;
    std::unique_ptr<EqRepository> repository_;
    std::unique_ptr<EqController> controller_;
    std::unique_ptr<EqualizerScreenModel> model_;
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
    int closes_ = 0;
};

TEST_F(EqualizerScreenQuickTest, SwitchModeDragUndoAndLeave)
{
    EXPECT_EQ(text(QStringLiteral("eq-title")), QStringLiteral("Flat"));
    EXPECT_EQ(text(QStringLiteral("eq-status")), QStringLiteral("Bypassed"));
    click(QStringLiteral("eq-enable"));
    ASSERT_TRUE(waitUntil([&] { return !controller_->state().pending && controller_->state().configuration.enabled; }));
    EXPECT_EQ(text(QStringLiteral("eq-status")), QStringLiteral("Waiting for audio"));

    click(QStringLiteral("eq-mode-1"));
    ASSERT_TRUE(waitUntil([&] { return controller_->state().configuration.mode == EqMode::tenBand; }));
    ASSERT_TRUE(waitUntil([&] { return graph()->model().configuration().mode == EqMode::tenBand; }));
    const EqConfiguration before = controller_->state().configuration;
    EXPECT_FALSE(item(QStringLiteral("eq-undo"))->isEnabled());

    // A drag of band 5: one commit, one undo step, frequencies untouched.
    const QPoint from = handleInWindow(4);
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, from);
    for (int step = 1; step <= 10; ++step) {
        QTest::mouseMove(window_.get(), from + QPoint(step * 3, -step * 6));
    }
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, from + QPoint(30, -60));
    ASSERT_TRUE(waitUntil([&] { return !controller_->state().pending && controller_->canUndo(); }));
    const EqConfiguration dragged = controller_->state().configuration;
    EXPECT_GT(dragged.filters[4].gainDb, before.filters[4].gainDb);
    for (int i = 0; i < before.filters.size(); ++i) {
        EXPECT_EQ(dragged.filters[i].frequencyHz, before.filters[i].frequencyHz);
    }
    EXPECT_EQ(model_->selectedBandIndex(), 4);
    EXPECT_EQ(item(QStringLiteral("eq-band-chip-4"))->property("checked"), QVariant(true));
    EXPECT_EQ(text(QStringLiteral("eq-title")), QStringLiteral("Flat*"));
    EXPECT_EQ(text(QStringLiteral("eq-save")), QStringLiteral("Save as New"));

    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("eq-undo"))->isEnabled(); }));
    click(QStringLiteral("eq-undo"));
    ASSERT_TRUE(waitUntil([&] { return controller_->state().configuration == before && !controller_->state().pending; }));
    EXPECT_FALSE(controller_->canUndo()) << "the whole drag was one step";

    click(QStringLiteral("eq-back"));
    ASSERT_TRUE(waitUntil([&] { return closes_ == 1; }));
}

TEST_F(EqualizerScreenQuickTest, OutsideNamesAreShownAsText)
{
    const QString name = QStringLiteral("<img src='http://127.0.0.1:9/x'>");
    ASSERT_TRUE(runTask(controller_->createPreset(name)));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("eq-title")) == name; }));
    EXPECT_EQ(item(QStringLiteral("eq-title"))->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(item(QStringLiteral("eq-status"))->property("textFormat").toInt(), int(Qt::PlainText));
    window_->grabWindow();
}

TEST_F(EqualizerScreenQuickTest, AFailureShowsWithRetry)
{
    runTask(controller_->setEnabled(true));
    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF configuration_json ON eq_state "
                        "BEGIN SELECT RAISE(ABORT, 'no'); END"));
    click(QStringLiteral("eq-enable"));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("eq-notice")) != nullptr; }));
    EXPECT_FALSE(controller_->state().configuration.enabled) << "switched off, kept in memory";
    EXPECT_EQ(text(QStringLiteral("eq-notice")), QString::fromLatin1(kEqStoreFailure));
    EXPECT_FALSE(controller_->state().draftPersisted);
    exec(QStringLiteral("DROP TRIGGER refuse"));
    click(QStringLiteral("eq-retry"));
    ASSERT_TRUE(waitUntil([&] { return !controller_->state().pending && controller_->state().draftPersisted; }));
    EXPECT_EQ(item(QStringLiteral("eq-notice")), nullptr);
}

} // namespace
} // namespace tarlo::test
