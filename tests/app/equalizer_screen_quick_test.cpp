// The equalizer page in an offscreen window over the controller on a real
// database file: controls found by objectName and pressed, the graph
// dragged, and outside text shown as text.

#include "app/root/tarlo_app_state.h"
#include "common_widgets/eq_graph_item.h"
#include "database/dao_test_fixture.h"
#include "database/daos/eq_dao.h"
#include "features/equalizer/data/autoeq_catalogue.h"
#include "features/equalizer/eq_scripted_files.h"
#include "features/integrations/integration_test_support.h"
#include "features/equalizer/presentation/equalizer_screen_model.h"
#include "quick_items.h"

#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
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
        screen.files = &files_;
        screen.headphones.catalogue = catalogue();
        screen.headphones.policy = [this] { return harness_.policy; };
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
    bool shown(const QString& name) const { return item(name) && item(name)->isVisible(); }

    // The headphone catalogue over a stub of the code host: its built-in
    // index holds a name written as markup.
    AutoEqCatalogue* catalogue()
    {
        QFile asset(dir_.filePath(QStringLiteral("autoeq.json")));
        EXPECT_TRUE(asset.open(QIODevice::WriteOnly));
        asset.write(QStringLiteral(R"({"version":1,"revision":"%1","entries":[)"
                                   R"({"name":"Sennheiser HD 600","path":"s/HD600","source":"oratory1990","recommended":true},)"
                                   R"({"name":"%2","path":"m/Markup","source":"crinacle","recommended":true}]})")
                        .arg(QString(40, QLatin1Char('a')), markupName())
                        .toUtf8());
        asset.close();
        AutoEqCatalogue::Options options;
        options.apiBase = server_.baseUrl();
        options.rawBase = server_.baseUrl();
        options.owner = QStringLiteral("owner");
        options.cacheFile = dir_.filePath(QStringLiteral("autoeq-cache.json"));
        options.assetPath = asset.fileName();
        catalogue_ = std::make_unique<AutoEqCatalogue>(
            harness_.factory.createExternalHttpClient(IntegrationService::autoEq, AutoEqCatalogue::baseOptions()),
            [this] { return harness_.policy; }, options);
        return catalogue_.get();
    }
    QString markupName() const { return QStringLiteral("<img src='%1x'>").arg(server_.baseUrl().toString()); }
    QString profilePath() const
    {
        return QStringLiteral("/owner/AutoEq/") + QString(40, QLatin1Char('a'))
            + QStringLiteral("/results/s/HD600/HD600%20ParametricEQ.txt");
    }
    LoopbackHttpServer::Response answer(const LoopbackHttpServer::Request& request)
    {
        if (const auto it = bodies_.find(QString::fromUtf8(request.target)); it != bodies_.end()) {
            return it.value();
        }
        LoopbackHttpServer::Response missing;
        missing.status = 404;
        return missing;
    }

    std::unique_ptr<EqDao> dao_;
    std::unique_ptr<EqRepository> repository_;
    std::unique_ptr<EqController> controller_;
    ScriptedFiles files_;
    IntegrationHarness harness_;
    QHash<QString, LoopbackHttpServer::Response> bodies_;
    LoopbackHttpServer server_{[this](const LoopbackHttpServer::Request& request) { return answer(request); }};
    std::unique_ptr<AutoEqCatalogue> catalogue_;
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

// Overlapping handles on the page ask "Select Band"; the choice selects.
TEST_F(EqualizerScreenQuickTest, OverlappingHandlesAskWhichBand)
{
    EqConfiguration close = EqConfiguration::forMode(EqMode::advanced);
    close.filters = {{EqFilterType::peaking, 1000, 0, 1, true}, {EqFilterType::peaking, 1010, 0.5, 2, false}};
    ASSERT_TRUE(runTask(controller_->updateConfiguration(close)));
    ASSERT_TRUE(waitUntil([&] { return graph()->model().configuration() == close; }));
    const QPoint between = (handleInWindow(0) + handleInWindow(1)) / 2;
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, between);
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("eq-band-choice-1")) && item(QStringLiteral("eq-band-choice-1"))->isVisible(); }));
    click(QStringLiteral("eq-band-choice-1"));
    ASSERT_TRUE(waitUntil([&] { return model_->selectedBandIndex() == 1; }));
    EXPECT_EQ(text(QStringLiteral("eq-band-summary")), QStringLiteral("Peaking · +0.5 dB · Q 2 · Band Off"));
}

// "Save as New" asks for a name, suggesting a free one, then selects the preset.
TEST_F(EqualizerScreenQuickTest, SaveAsNewAsksForAName)
{
    EqConfiguration changed = controller_->state().configuration;
    changed.filters[1].gainDb = 4;
    ASSERT_TRUE(runTask(controller_->updateConfiguration(changed)));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("eq-save")) == QStringLiteral("Save as New"); }));
    click(QStringLiteral("eq-save"));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("eq-name-save")) && item(QStringLiteral("eq-name-save"))->isVisible(); }));
    EXPECT_EQ(text(QStringLiteral("eq-name-field")), QStringLiteral("Flat (2)"));
    item(QStringLiteral("eq-name-field"))->setProperty("text", QStringLiteral("  Warm  "));
    click(QStringLiteral("eq-name-save"));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("eq-title")) == QStringLiteral("Warm"); }));
    EXPECT_EQ(controller_->state().configuration.filters[1].gainDb, 4);
    EXPECT_FALSE(item(QStringLiteral("eq-save"))->isVisible()) << "nothing left to save";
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

// From File through the injected chooser, the preview, then "Save and Enable".
TEST_F(EqualizerScreenQuickTest, AFileIsImportedThroughThePreview)
{
    QFile file(dir_.filePath(QStringLiteral("HD 600 ParametricEQ.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Preamp: -6.2 dB\nFilter 1: ON LSC Fc 105 Hz Gain 5.5 dB Q 0.70\nFilter 2: ON PK Fc 190 Hz Gain -2.4 dB Q 0.82\n");
    file.close();
    files_.toOpen = file.fileName();
    click(QStringLiteral("eq-import-file"));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("eq-preview-save-enable")) && item(QStringLiteral("eq-preview-save-enable"))->isVisible(); }));
    EXPECT_EQ(text(QStringLiteral("eq-preview-name")), QStringLiteral("HD 600 ParametricEQ"));
    EXPECT_EQ(text(QStringLiteral("eq-preview-chips")), QStringLiteral("Advanced · 2 filters"));
    EXPECT_TRUE(model_->importBusy());
    click(QStringLiteral("eq-preview-save-enable"));
    ASSERT_TRUE(waitUntil([&] { return !model_->importBusy() && !controller_->state().pending; }));
    EXPECT_EQ(text(QStringLiteral("eq-title")), QStringLiteral("HD 600 ParametricEQ"));
    EXPECT_TRUE(controller_->state().configuration.enabled);
    EXPECT_EQ(controller_->state().configuration.filters.size(), 2);

    // One byte over the limit: the page says so.
    QFile big(dir_.filePath(QStringLiteral("big.txt")));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(1'048'577, ' '));
    big.close();
    files_.toOpen = big.fileName();
    click(QStringLiteral("eq-import-file"));
    ASSERT_TRUE(waitUntil([&] { return !text(QStringLiteral("eq-page-notice")).isEmpty(); }));
    EXPECT_EQ(text(QStringLiteral("eq-page-notice")), QStringLiteral("EQ files must be smaller than 1 MB."));

    // Export of the selected preset, under its safe name, reads back.
    files_.saveDir = dir_.path();
    click(QStringLiteral("eq-export"));
    ASSERT_TRUE(waitUntil([&] { return !files_.suggested.isEmpty(); }));
    EXPECT_EQ(files_.suggested, QStringLiteral("HD 600 ParametricEQ.tarlo-eq.json"));
    QFile written(dir_.filePath(files_.suggested));
    ASSERT_TRUE(waitUntil([&] { return written.exists(); }));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const EqPreset exported = EqPreset::fromJson(parseOrderedJson(QString::fromUtf8(written.readAll())));
    EXPECT_EQ(exported, *controller_->state().presetById(*controller_->state().selectedPresetId));
}

// "Find Headphones in AutoEQ": search, a download cut by Cancel at the
// server, then one taken through the preview; catalogue names stay text.
TEST_F(EqualizerScreenQuickTest, TheCatalogueDialogSearchesDownloadsAndCancels)
{
    click(QStringLiteral("eq-import-autoeq"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-autoeq-row-1")); }));
    EXPECT_EQ(text(QStringLiteral("eq-autoeq-count")), QStringLiteral("2 results"));
    EXPECT_EQ(text(QStringLiteral("eq-autoeq-revision")), QStringLiteral("Catalogue revision: aaaaaaaaaaaa"));
    EXPECT_EQ(item(QStringLiteral("eq-autoeq-revision"))->property("readOnly").toBool(), true);
    EXPECT_EQ(item(QStringLiteral("eq-autoeq-revision"))->property("textFormat").toInt(), int(Qt::PlainText));
    QQuickItem* markup = findItem(item(QStringLiteral("eq-autoeq-row-1")), QStringLiteral("eq-autoeq-name"));
    ASSERT_NE(markup, nullptr);
    EXPECT_EQ(markup->property("text").toString(), markupName());
    EXPECT_EQ(markup->property("textFormat").toInt(), int(Qt::PlainText));
    window_->grabWindow();

    // The field has the focus: typing filters at once.
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("eq-autoeq-search"))->hasActiveFocus(); }));
    for (const char key : std::string("  hd   600 ")) {
        QTest::keyClick(window_.get(), key);
    }
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("eq-autoeq-count")) == QStringLiteral("1 result"); }));
    EXPECT_FALSE(shown(QStringLiteral("eq-autoeq-row-1")));

    LoopbackHttpServer::Response slow = LoopbackHttpServer::Response::json("Preamp: -6.2 dB\n");
    slow.announcedLength = 4096;
    slow.holdOpen = true;
    bodies_[profilePath()] = slow;
    QSignalSpy cut(&server_, &LoopbackHttpServer::heldConnectionClosed);
    click(QStringLiteral("eq-autoeq-row-0"));
    ASSERT_TRUE(waitUntil([&] { return !server_.requests().isEmpty(); }));
    EXPECT_FALSE(item(QStringLiteral("eq-autoeq-refresh"))->isEnabled()) << "busy";
    click(QStringLiteral("eq-autoeq-cancel"));
    // The cut may land while the click is delivered.
    ASSERT_TRUE(waitUntil([&] { return cut.size() == 1; })) << "the download was aborted at the server";
    ASSERT_TRUE(waitUntil([&] { return !model_->importBusy() && !shown(QStringLiteral("eq-autoeq-cancel")); }));
    for (const auto& request : server_.requests()) {
        EXPECT_NE(request.path, QStringLiteral("/x")) << "a catalogue name is never fetched as markup";
    }

    bodies_[profilePath()] = LoopbackHttpServer::Response::json(
        "Preamp: -6.2 dB\nFilter 1: ON LSC Fc 105 Hz Gain 5.5 dB Q 0.70\n");
    click(QStringLiteral("eq-import-autoeq"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-autoeq-row-0")); }));
    click(QStringLiteral("eq-autoeq-row-0"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-preview-save-enable")); }));
    EXPECT_FALSE(shown(QStringLiteral("eq-autoeq-cancel")));
    EXPECT_EQ(text(QStringLiteral("eq-preview-name")), QStringLiteral("Sennheiser HD 600"));
    click(QStringLiteral("eq-preview-save-enable"));
    ASSERT_TRUE(waitUntil([&] { return !model_->importBusy() && !controller_->state().pending; }));
    EXPECT_EQ(text(QStringLiteral("eq-title")), QStringLiteral("Sennheiser HD 600"));
    EXPECT_TRUE(controller_->state().configuration.enabled);
}

// "Paste Settings": a text the reader refuses keeps the dialog open with
// the reason; a readable one goes on to the preview.
TEST_F(EqualizerScreenQuickTest, PastedSettingsGoThroughThePreview)
{
    click(QStringLiteral("eq-import-paste"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-paste-preview")); }));
    item(QStringLiteral("eq-paste-text"))->setProperty("text", QStringLiteral("Preamp: -3 dB\n"));
    click(QStringLiteral("eq-paste-preview"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-paste-error")); }));
    EXPECT_EQ(text(QStringLiteral("eq-paste-error")), QStringLiteral("No EQ filters were found in this file."));
    EXPECT_TRUE(shown(QStringLiteral("eq-paste-preview"))) << "still open";
    EXPECT_TRUE(model_->importBusy());

    item(QStringLiteral("eq-paste-text"))
        ->setProperty("text", QStringLiteral("Preamp: -6.2 dB\nFilter 1: ON PK Fc 200 Hz Gain -2.5 dB Q 1.41\n"));
    click(QStringLiteral("eq-paste-preview"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-preview-save")); }));
    EXPECT_FALSE(shown(QStringLiteral("eq-paste-preview")));
    EXPECT_EQ(text(QStringLiteral("eq-preview-name")), QStringLiteral("Imported profile"));
    EXPECT_EQ(text(QStringLiteral("eq-preview-chips")), QStringLiteral("Advanced · 1 filter"));
    click(QStringLiteral("eq-preview-save"));
    ASSERT_TRUE(waitUntil([&] { return !model_->importBusy() && !controller_->state().pending; }));
    const QList<EqPreset> presets = controller_->state().allPresets();
    EXPECT_TRUE(std::any_of(presets.cbegin(), presets.cend(),
                            [](const EqPreset& preset) { return preset.name == QStringLiteral("Imported profile"); }));
    EXPECT_FALSE(controller_->state().configuration.enabled) << "Save only stores it";
}

} // namespace
} // namespace tarlo::test
