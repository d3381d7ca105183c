// The equalizer page in an offscreen window over the controller on a real
// database file: controls found by objectName and pressed, the graph
// dragged, and outside text shown as text.

#include "app/root/tarlo_app_state.h"
#include "common_widgets/eq_graph_item.h"
#include "common_widgets/tabular_figures.h"
#include "database/dao_test_fixture.h"
#include "database/daos/eq_dao.h"
#include "features/equalizer/data/autoeq_catalogue.h"
#include "features/equalizer/eq_scripted_files.h"
#include "features/integrations/integration_test_support.h"
#include "features/equalizer/presentation/equalizer_screen_model.h"
#include "features/equalizer/presentation/eq_page_editing.h"
#include "features/equalizer/presentation/eq_quick_controls.h"
#include "providers/fake_playback_handler.h"
#include "quick_items.h"

#include <QFile>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

namespace tarlo::test {
namespace {

// SetUp stacks a DAO, a repository, the controller, the screen model and a QML window that knows
// the model as testModel. Tests act on the page through object names and usually check twice: the
// controller's state for what was decided, the items or the graph for what is shown. The page
// follows the controller with a delay, hence the many waits. Subclasses vary the window size, the
// controller's inputs or the way it is built; these hooks run inside SetUp, when the derived
// object is complete and virtual calls reach it.
class EqualizerScreenQuickTest : public DaoTest {
protected:
    // Under 1200 wide: no side panel, the presets list is a dialog.
    virtual QSize windowSize() const { return {900, 700}; }
    void SetUp() override
    {
        qputenv("QT_QUICK_BACKEND", "software");
        DaoTest::SetUp();
        registerRootTypes();
        dao_ = std::make_unique<EqDao>(*db_);
        repository_ = std::make_unique<EqRepository>(*dao_);
        // No engine by default: the handler returns a null pointer. An enabled equalizer therefore
        // stays at "Waiting for audio" and Output Settings shows 0 dB of attenuation.
        EqController::Inputs inputs{.repository = repository_.get(), .handler = [] { return std::shared_ptr<EqualizerEngine>(); }};
        // Must run before the controller is constructed, as the inputs are handed over in its
        // constructor call.
        adjustController(inputs);
        controller_ = std::make_unique<EqController>(inputs);
        buildController();
        // The page's ways out are recorded instead of performed: closing counts in closes_, error
        // notices collect in notices_, and file choices go to files_.
        EqualizerScreenModel::Inputs screen{
            .controller = controller_.get(),
            .close = [this] { ++closes_; },
            .showErrorNotice = [this](const QString& message) { notices_ << message; },
            .files = &files_};
        screen.headphones.catalogue = catalogue();
        // Reads the harness's policy at each call, so a test can replace the policy while the page
        // is open and see the page follow it.
        screen.headphones.policy = [this] { return harness_.policy; };
        model_ = std::make_unique<EqualizerScreenModel>(screen);
        // Set before the window is loaded, because the page's model binding looks up testModel
        // while it is being created.
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model_.get());
        QString error;
        const QSize size = windowSize();
        window_ = loadTestWindow(engine_, QStringLiteral("EqualizerScreen { anchors.fill: parent; model: testModel }"),
                                 size.width(), size.height(), QStringLiteral("white"), &error);
        // A fatal failure here ends SetUp and GoogleTest skips the test body, but TearDown still
        // runs.
        ASSERT_NE(window_, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override
    {
        // The window goes first because its items are bound to the model, then the model because
        // it holds the controller's raw pointer. The flush is awaited before the base class takes
        // the database down.
        window_.reset();
        model_.reset();
        runTask(controller_->flush());
        controller_->dispose();
        controller_.reset();
        DaoTest::TearDown();
    }
    virtual void buildController() { runTask(controller_->build()); }
    virtual void adjustController(EqController::Inputs&) {}
    // Gives null when no item has the name, which tests use to tell an item that was never created
    // from one that is merely hidden.
    QQuickItem* item(const QString& name) const { return findItem(window_->contentItem(), name); }
    void click(const QString& name)
    {
        // Rendering a frame brings pending layout up to date, so the centre computed below is
        // where the item really is. Without it a click right after a change could land on the
        // item's old place.
        window_->grabWindow();
        QQuickItem* target = item(name);
        // A fatal assertion needs a void function and leaves only this helper; the calling test
        // carries on and usually fails at its next wait.
        ASSERT_NE(target, nullptr) << name.toStdString();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    // Null when the named item is missing or is not an EqGraphItem; callers use the result
    // unchecked, so the page must have loaded.
    EqGraphItem* graph() const { return qobject_cast<EqGraphItem*>(item(QStringLiteral("eq-graph-plot"))); }
    // Takes a zero-based index into the filters the graph currently shows, so 4 means band 5. The
    // graph's geometry gives the handle in the plot's own coordinates, which are then mapped to
    // the window for mouse events. After a configuration change, wait for the graph before calling
    // this, or the position belongs to the old curve.
    QPoint handleInWindow(int band) const
    {
        EqGraphItem* plot = graph();
        const QPointF local = plot->model().geometry().handleOffset(plot->model().configuration().filters[band]);
        return plot->mapToScene(local).toPoint();
    }
    // The item must exist, since the pointer is not checked. Use shown first, or wait for the
    // item, when it belongs to a dialog or menu that opens later.
    QString text(const QString& name) const { return item(name)->property("text").toString(); }
    // Presses and moves the mouse from the centre of `name` by `by`, in steps.
    void dragItem(const QString& name, QPoint by)
    {
        window_->grabWindow();
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name.toStdString();
        const QPoint from = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mousePress(window_.get(), Qt::LeftButton, {}, from);
        // The way is cut into eighths so that the item sees a real movement and not one jump: a
        // drag by (0, -40) moves 5 pixels up per step and ends at -40. The release repeats the
        // last position, so it adds no further movement.
        for (int step = 1; step <= 8; ++step) {
            QTest::mouseMove(window_.get(), from + by * step / 8);
        }
        QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, from + by);
    }
    void typeKeys(const char* keys)
    {
        // Sends one key click per character up to the terminating zero. The window passes keys to
        // the item with active focus, so callers wait for a field's focus before typing.
        for (const char* key = keys; *key; ++key) {
            QTest::keyClick(window_.get(), *key);
        }
    }
    void settle()
    {
        // State changes are visible before they have been dealt with completely; pending clears
        // afterwards. Tests settle before taking a configuration as their baseline or starting the
        // next action.
        ASSERT_TRUE(waitUntil([&] { return !controller_->state().pending; }));
    }
    void setConfiguration(const EqConfiguration& configuration)
    {
        // Returns once the graph shows the configuration too, not just when the controller has
        // accepted it, so handle positions and graph checks can follow directly.
        ASSERT_TRUE(runTask(controller_->updateConfiguration(configuration)));
        ASSERT_TRUE(waitUntil([&] { return graph()->model().configuration() == configuration; }));
    }
    // Accepts names that do not exist yet and answers false for them. Visibility is the effective
    // one, so an item inside a hidden parent does not count as shown.
    bool shown(const QString& name) const { return item(name) && item(name)->isVisible(); }
    // A dialog of the page once its opening transition is over.
    void awaitOpened(const QString& dialog)
    {
        ASSERT_TRUE(waitUntil([&] {
            // A Qt Quick popup is a QObject outside the item tree, so findItem cannot return it;
            // it is looked up among the page's object children instead. Position checks wait for
            // this, because an opening transition may still move or scale the contents.
            QObject* found = item(QStringLiteral("equalizerScreen"))->findChild<QObject*>(dialog);
            return found && found->property("opened").toBool();
        })) << dialog.toStdString();
    }
    // The presets list (a dialog in a window under 1200 wide).
    void openPresets()
    {
        // Does nothing when the list is already visible, so it can be called whether or not an
        // earlier step left the dialog open.
        if (!shown(QStringLiteral("eq-autoeq"))) {
            click(QStringLiteral("eq-preset-picker"));
        }
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-autoeq")); }));
    }
    // "Import", then "From File" ("file") or "Paste Settings" ("paste").
    void importFrom(const QString& kind)
    {
        openPresets();
        click(QStringLiteral("eq-import"));
        // The menu's entries have to be visible before one can be clicked; the kind completes the
        // object name, as in "eq-import-" + "paste".
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-import-") + kind); }));
        click(QStringLiteral("eq-import-") + kind);
    }
    // A value of the per-preset menu of the list's entry for `key`.
    void presetAction(const QString& key, const QString& action)
    {
        // The key is the preset's id, such as "builtin:bass" or the id of a created preset, and
        // must belong to a row that is in the list.
        openPresets();
        click(QStringLiteral("eq-preset-menu-") + key);
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-preset-action-") + action); }));
        click(QStringLiteral("eq-preset-action-") + action);
    }

    // The headphone catalogue over a stub of the code host: its built-in
    // index holds a name written as markup.
    AutoEqCatalogue* catalogue()
    {
        // Writes the built-in index into the test's own directory. Both placeholders are filled by
        // one arg call, so text inserted for the first is not searched for the second. The markup
        // name uses single quotes and therefore needs no escaping inside the JSON string.
        QFile asset(dir_.filePath(QStringLiteral("autoeq.json")));
        EXPECT_TRUE(asset.open(QIODevice::WriteOnly));
        asset.write(QStringLiteral(R"({"version":1,"revision":"%1","entries":[)"
                                   R"({"name":"Sennheiser HD 600","path":"s/HD600","source":"oratory1990","recommended":true},)"
                                   R"({"name":"%2","path":"m/Markup","source":"crinacle","recommended":true}]})")
                        .arg(QString(40, QLatin1Char('a')), markupName())
                        .toUtf8());
        // Closing writes out the buffered text; the catalogue later opens the file by its path.
        asset.close();
        AutoEqCatalogue::Options options;
        // Both base addresses point to the loopback server, so index and profile requests arrive
        // at answer and can be counted there.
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
    // If a label treated this name as rich text, the image would be requested from the test server
    // itself. The catalogue test goes through the recorded requests and looks for exactly that
    // path.
    QString markupName() const { return QStringLiteral("<img src='%1x'>").arg(server_.baseUrl().toString()); }
    // Built from the catalogue entry: the 40-character revision, then the entry's path "s/HD600",
    // then its last part again as the file name. The space is written as %20 because answer
    // compares the request's raw target.
    QString profilePath() const
    {
        return QStringLiteral("/owner/AutoEq/") + QString(40, QLatin1Char('a'))
            + QStringLiteral("/results/s/HD600/HD600%20ParametricEQ.txt");
    }
    LoopbackHttpServer::Response answer(const LoopbackHttpServer::Request& request)
    {
        // Looked up anew for each request, so a test can swap the body under one path between two
        // downloads. Paths without an entry get a 404, which is why an unprepared request fails
        // instead of hanging.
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
    // Declared before server_, whose handler reads it: members are destroyed in reverse order, so
    // the table outlives the server.
    QHash<QString, LoopbackHttpServer::Response> bodies_;
    LoopbackHttpServer server_{[this](const LoopbackHttpServer::Request& request) { return answer(request); }};
    std::unique_ptr<AutoEqCatalogue> catalogue_;
    std::unique_ptr<EqualizerScreenModel> model_;
    // Declared before window_, so that the window and its QML objects are gone before the engine
    // that created them.
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
    int closes_ = 0;
    // The app's error notices the page asked for.
    QStringList notices_;
};

TEST_F(EqualizerScreenQuickTest, SwitchModeDragUndoAndLeave)
{
    EXPECT_EQ(text(QStringLiteral("eq-title")), QStringLiteral("Flat"));
    EXPECT_EQ(text(QStringLiteral("eq-status")), QStringLiteral("Bypassed"));
    click(QStringLiteral("eq-enable"));
    ASSERT_TRUE(waitUntil([&] { return !controller_->state().pending && controller_->state().configuration.enabled; }));
    // Enabled, but the handler supplies no engine that could report the configuration as applied.
    EXPECT_EQ(text(QStringLiteral("eq-status")), QStringLiteral("Waiting for audio"));

    // The segments are numbered in the order Simple, 10-Band, Advanced, so index 1 is the ten-band
    // mode.
    click(QStringLiteral("eq-mode-1"));
    ASSERT_TRUE(waitUntil([&] { return controller_->state().configuration.mode == EqMode::tenBand; }));
    // The controller switches first and the graph follows. The handle position below is read from
    // the graph, so this second wait is needed.
    ASSERT_TRUE(waitUntil([&] { return graph()->model().configuration().mode == EqMode::tenBand; }));
    const EqConfiguration before = controller_->state().configuration;
    // Neither switching the equalizer on nor changing the mode has left an undo step, so the step
    // found after the drag must come from the drag.
    EXPECT_FALSE(item(QStringLiteral("eq-undo"))->isEnabled());

    // A drag of band 5: one commit, one undo step, frequencies untouched.
    const QPoint from = handleInWindow(4);
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, from);
    for (int step = 1; step <= 10; ++step) {
        // Each step goes 3 pixels right and 6 up, ending at (30, -60). The sideways part is
        // deliberate: in 10-Band mode it must leave the frequencies alone. Up means a smaller y
        // and a higher gain.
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
    // The star marks an unsaved draft. Flat is a built-in preset, so the button offers a new
    // preset instead of overwriting it.
    EXPECT_EQ(text(QStringLiteral("eq-title")), QStringLiteral("Flat*"));
    EXPECT_EQ(text(QStringLiteral("eq-save")), QStringLiteral("Save as New"));

    // The button's enabled state reaches QML after the controller reports canUndo; a click on a
    // button that is still disabled would be lost.
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("eq-undo"))->isEnabled(); }));
    click(QStringLiteral("eq-undo"));
    ASSERT_TRUE(waitUntil([&] { return controller_->state().configuration == before && !controller_->state().pending; }));
    // One undo has restored the state from before the press, so the intermediate mouse moves made
    // no steps of their own.
    EXPECT_FALSE(controller_->canUndo()) << "the whole drag was one step";

    click(QStringLiteral("eq-back"));
    ASSERT_TRUE(waitUntil([&] { return closes_ == 1; }));
}

// The one-row header: 12 after the preset picker, 4 after the mode selector.
TEST_F(EqualizerScreenQuickTest, TheHeaderRowKeepsItsGaps)
{
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-preset-menu")) && shown(QStringLiteral("eq-mode-selector")); }));
    window_->grabWindow();
    const auto box = [&](const char* name) {
        QQuickItem* found = item(QString::fromLatin1(name));
        return found->mapRectToScene(QRectF(0, 0, found->width(), found->height()));
    };
    // The rectangles are QRectF values in scene coordinates, whose right edge is left plus width;
    // subtracting edges therefore gives the gap itself, here 12 and 4. Half a pixel of tolerance
    // allows for fractional layout positions.
    const QRectF selector = box("eq-mode-selector");
    EXPECT_NEAR(selector.left() - box("eq-preset-picker").right(), 12, 0.5);
    EXPECT_NEAR(box("eq-preset-menu").left() - selector.right(), 4, 0.5);
    EXPECT_LE(selector.width(), 380);
}

// The graph card's border eases into its focused form rather than jumping.
TEST_F(EqualizerScreenQuickTest, TheGraphCardsBorderEasesIntoFocus)
{
    QQuickItem* editor = item(QStringLiteral("eq-graph-editor"));
    ASSERT_NE(editor, nullptr);
    // The border is a grouped property and comes back as an object, from which colour and width
    // are then read by name.
    QObject* border = editor->property("border").value<QObject*>();
    const QColor resting = border->property("color").value<QColor>();
    // Active focus needs an active window as well as a focused item, so activation is requested
    // first.
    window_->requestActivate();
    graph()->forceActiveFocus();
    ASSERT_TRUE(graph()->hasActiveFocus());
    // Checked before events are processed again, so the animation has had no time to advance. A
    // wait inserted before this line would let the colour change and defeat the check.
    EXPECT_EQ(border->property("color").value<QColor>(), resting) << "not yet: the change eases in";
    const QColor focused = editor->property("focusedBorderColor").value<QColor>();
    EXPECT_TRUE(waitUntil([&] { return border->property("color").value<QColor>() == focused; }));
    EXPECT_TRUE(waitUntil([&] { return border->property("width").toDouble() == 2; }));
}

// Overlapping handles on the page ask "Select Band"; the choice selects.
TEST_F(EqualizerScreenQuickTest, OverlappingHandlesAskWhichBand)
{
    EqConfiguration close = EqConfiguration::forMode(EqMode::advanced);
    // At 1000 and 1010 Hz and only 0.5 dB apart, the two handles lie almost on top of each other,
    // so a press midway between them is within reach of both. The different gains and the disabled
    // second band let the later checks tell which one was chosen.
    close.filters = {{EqFilterType::peaking, 1000, 0, 1, true}, {EqFilterType::peaking, 1010, 0.5, 2, false}};
    ASSERT_TRUE(runTask(controller_->updateConfiguration(close)));
    ASSERT_TRUE(waitUntil([&] { return graph()->model().configuration() == close; }));
    const QPoint between = (handleInWindow(0) + handleInWindow(1)) / 2;
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, between);
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("eq-band-choice-1")) && item(QStringLiteral("eq-band-choice-1"))->isVisible(); }));
    // Each option: the 20 px radio mark, 12, then the title over its summary.
    awaitOpened(QStringLiteral("eq-band-chooser"));
    window_->grabWindow();
    const auto box = [&](const QString& name) {
        QQuickItem* found = item(name);
        return found ? found->mapRectToScene(QRectF(0, 0, found->width(), found->height())) : QRectF();
    };
    QQuickItem* mark = item(QStringLiteral("eq-band-choice-mark-1"));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->property("size").toInt(), 20);
    EXPECT_EQ(mark->property("name").toString(), QStringLiteral("radio_button_unchecked"));
    // Band 0 is still the selected one while the question is open, so its mark is filled and that
    // of band 1 is empty.
    EXPECT_EQ(item(QStringLiteral("eq-band-choice-mark-0"))->property("name").toString(), QStringLiteral("radio_button_checked"));
    EXPECT_NEAR(box(QStringLiteral("eq-band-choice-texts-1")).left() - box(QStringLiteral("eq-band-choice-mark-1")).right(), 12, 0.5);
    const QRectF title = box(QStringLiteral("eq-band-choice-title-1"));
    const QRectF summary = box(QStringLiteral("eq-band-choice-summary-1"));
    EXPECT_NEAR(summary.left(), title.left(), 0.5) << "the summary under the title";
    EXPECT_GE(summary.top(), title.bottom() - 0.5);
    saveScreenshot(*window_, QStringLiteral("eq-select-band"));
    click(QStringLiteral("eq-band-choice-1"));
    ASSERT_TRUE(waitUntil([&] { return model_->selectedBandIndex() == 1; }));
    // The inspector now shows the second band's own gain from the configuration above, which
    // proves that the choice reached it and not just the chip.
    EXPECT_EQ(item(QStringLiteral("eq-input-gain"))->property("text").toString(), QStringLiteral("+0.5 dB"));
    EXPECT_EQ(item(QStringLiteral("eq-band-chip-1"))->property("checked"), QVariant(true));
}

// "Save as New" asks for a name, suggesting a free one, then selects the preset.
TEST_F(EqualizerScreenQuickTest, SaveAsNewAsksForAName)
{
    EqConfiguration changed = controller_->state().configuration;
    // An edit to the built-in preset is what makes the save button appear; without a draft it
    // stays hidden, as the last check shows.
    changed.filters[1].gainDb = 4;
    ASSERT_TRUE(runTask(controller_->updateConfiguration(changed)));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("eq-save")) == QStringLiteral("Save as New"); }));
    click(QStringLiteral("eq-save"));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("eq-name-save")) && item(QStringLiteral("eq-name-save"))->isVisible(); }));
    // "Flat" is taken by the built-in preset, so the first free suggestion is number 2.
    EXPECT_EQ(text(QStringLiteral("eq-name-field")), QStringLiteral("Flat (2)"));
    // The spaces around the name must be trimmed: the title is expected to become exactly "Warm".
    item(QStringLiteral("eq-name-field"))->setProperty("text", QStringLiteral("  Warm  "));
    click(QStringLiteral("eq-name-save"));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("eq-title")) == QStringLiteral("Warm"); }));
    EXPECT_EQ(controller_->state().configuration.filters[1].gainDb, 4);
    EXPECT_FALSE(item(QStringLiteral("eq-save"))->isVisible()) << "nothing left to save";
}

// Enter in the name field is Save: a blank name keeps the dialog open with
// its error, a real one saves.
TEST_F(EqualizerScreenQuickTest, EnterOnABlankNameKeepsTheDialogOpen)
{
    EqConfiguration changed = controller_->state().configuration;
    changed.filters[1].gainDb = 4;
    ASSERT_TRUE(runTask(controller_->updateConfiguration(changed)));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("eq-save")) == QStringLiteral("Save as New"); }));
    click(QStringLiteral("eq-save"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-name-field")); }));
    QQuickItem* field = item(QStringLiteral("eq-name-field"));
    field->setProperty("text", QStringLiteral("   "));
    // Return is delivered to the item with active focus, so the field has to hold it before the
    // key is sent.
    field->forceActiveFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    QTest::keyClick(window_.get(), Qt::Key_Return);
    // Nothing is expected to change, so there is no condition to wait for. Delivering the queued
    // events gives an unwanted close the chance to happen before the checks.
    QCoreApplication::processEvents();
    ASSERT_TRUE(shown(QStringLiteral("eq-name-field"))) << "the blank name closed the dialog";
    EXPECT_TRUE(shown(QStringLiteral("eq-name-error")));
    EXPECT_EQ(text(QStringLiteral("eq-title")), QStringLiteral("Flat*"));

    field->setProperty("text", QStringLiteral("Warm"));
    // The same field still has the focus because the dialog stayed open, so the second Return
    // needs no new preparation.
    QTest::keyClick(window_.get(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("eq-title")) == QStringLiteral("Warm"); }));
    EXPECT_FALSE(shown(QStringLiteral("eq-name-field")));
}

TEST_F(EqualizerScreenQuickTest, OutsideNamesAreShownAsText)
{
    // Preset names can come from imported files, so a name that looks like an image tag has to
    // appear letter by letter. The text format is checked as well as the text, because the text
    // property reads the same in either format; the final grab makes the page actually draw the
    // name.
    const QString name = QStringLiteral("<img src='http://127.0.0.1:9/x'>");
    ASSERT_TRUE(runTask(controller_->createPreset(name)));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("eq-title")) == name; }));
    EXPECT_EQ(item(QStringLiteral("eq-title"))->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(item(QStringLiteral("eq-status"))->property("textFormat").toInt(), int(Qt::PlainText));
    window_->grabWindow();
}

TEST_F(EqualizerScreenQuickTest, AFailureShowsWithRetry)
{
    // Enabled before the trigger exists, so this write succeeds and the click below is a real
    // change, from on to off.
    runTask(controller_->setEnabled(true));
    // The trigger aborts just updates of the configuration column, so saving the state fails while
    // the database stays open and readable.
    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF configuration_json ON eq_state "
                        "BEGIN SELECT RAISE(ABORT, 'no'); END"));
    click(QStringLiteral("eq-enable"));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("eq-notice")) != nullptr; }));
    EXPECT_FALSE(controller_->state().configuration.enabled) << "switched off, kept in memory";
    EXPECT_EQ(text(QStringLiteral("eq-notice")), QString::fromLatin1(kEqStoreFailure));
    // The change is kept in memory while this flag records that the stored copy is behind; Retry
    // is expected to store the same configuration again and set it.
    EXPECT_FALSE(controller_->state().draftPersisted);
    // Dropped before Retry is clicked, otherwise the second attempt would be refused like the
    // first.
    exec(QStringLiteral("DROP TRIGGER refuse"));
    click(QStringLiteral("eq-retry"));
    ASSERT_TRUE(waitUntil([&] { return !controller_->state().pending && controller_->state().draftPersisted; }));
    // The notice is removed from the page, not just hidden, so the lookup finds nothing.
    EXPECT_EQ(item(QStringLiteral("eq-notice")), nullptr);
}

// From File through the injected chooser, the preview, then "Save and Enable".
TEST_F(EqualizerScreenQuickTest, AFileIsImportedThroughThePreview)
{
    QFile file(dir_.filePath(QStringLiteral("HD 600 ParametricEQ.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One preamp line and two filter lines, which the preview must turn into the chips "Preamp
    // -6.2 dB" and "2 filters". The suggested name is the file's name without its extension.
    file.write("Preamp: -6.2 dB\nFilter 1: ON LSC Fc 105 Hz Gain 5.5 dB Q 0.70\nFilter 2: ON PK Fc 190 Hz Gain -2.4 dB Q 0.82\n");
    file.close();
    files_.toOpen = file.fileName();
    importFrom(QStringLiteral("file"));
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("eq-preview-save-enable")) && item(QStringLiteral("eq-preview-save-enable"))->isVisible(); }));
    EXPECT_EQ(text(QStringLiteral("eq-preview-name")), QStringLiteral("HD 600 ParametricEQ"));
    EXPECT_EQ(text(QStringLiteral("eq-preview-chip-0")), QStringLiteral("Advanced"));
    EXPECT_EQ(text(QStringLiteral("eq-preview-chip-1")), QStringLiteral("2 filters"));
    EXPECT_EQ(text(QStringLiteral("eq-preview-chip-2")), QStringLiteral("Preamp -6.2 dB"));
    EXPECT_FALSE(shown(QStringLiteral("eq-preview-url"))) << "a file has no catalogue address";
    // The page counts as busy for as long as the preview is open, not just while the file is read.
    // Tests therefore take the end of importBusy as the end of the whole import.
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
    importFrom(QStringLiteral("file"));
    // The refusal arrives as an app notice through showErrorNotice, because no preview opens that
    // could show it.
    ASSERT_TRUE(waitUntil([&] { return !notices_.isEmpty(); }));
    EXPECT_EQ(notices_, QStringList{QStringLiteral("EQ files must be smaller than 1 MB.")});

    // Export of the selected preset, under its safe name, reads back.
    files_.saveDir = dir_.path();
    // The import above has selected the new preset, so the optional id holds a value here.
    presetAction(*controller_->state().selectedPresetId, QStringLiteral("export"));
    ASSERT_TRUE(waitUntil([&] { return !files_.suggested.isEmpty(); }));
    EXPECT_EQ(files_.suggested, QStringLiteral("HD 600 ParametricEQ.tarlo-eq.json"));
    QFile written(dir_.filePath(files_.suggested));
    ASSERT_TRUE(waitUntil([&] { return written.exists(); }));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Comparing the parsed preset with the one in the controller covers the whole round trip,
    // including fields the page does not display.
    const EqPreset exported = EqPreset::fromJson(parseOrderedJson(QString::fromUtf8(written.readAll())));
    EXPECT_EQ(exported, *controller_->state().presetById(*controller_->state().selectedPresetId));
}

// "Find Headphones in AutoEQ": search, a download cut by Cancel at the
// server, then one taken through the preview; catalogue names stay text.
TEST_F(EqualizerScreenQuickTest, TheCatalogueDialogSearchesDownloadsAndCancels)
{
    openPresets();
    click(QStringLiteral("eq-autoeq"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-autoeq-row-1")); }));
    EXPECT_EQ(text(QStringLiteral("eq-autoeq-count")), QStringLiteral("2 results"));
    // The dialog shortens the 40-character revision to its first 12; the preview further down
    // shows it in full.
    EXPECT_EQ(text(QStringLiteral("eq-autoeq-revision")), QStringLiteral("Catalogue revision: aaaaaaaaaaaa"));
    EXPECT_EQ(item(QStringLiteral("eq-autoeq-revision"))->property("readOnly").toBool(), true);
    EXPECT_EQ(item(QStringLiteral("eq-autoeq-revision"))->property("textFormat").toInt(), int(Qt::PlainText));
    // Searched inside the row, because several rows hold an item with this name and a search of
    // the whole window could return the first row's.
    QQuickItem* markup = findItem(item(QStringLiteral("eq-autoeq-row-1")), QStringLiteral("eq-autoeq-name"));
    ASSERT_NE(markup, nullptr);
    EXPECT_EQ(markup->property("text").toString(), markupName());
    EXPECT_EQ(markup->property("textFormat").toInt(), int(Qt::PlainText));
    window_->grabWindow();

    // The field has the focus: typing filters at once.
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("eq-autoeq-search"))->hasActiveFocus(); }));
    // The extra spaces and the lower case are intended: the filter must still match the entry
    // whose name contains "HD 600" and drop the markup entry.
    for (const char key : std::string("  hd   600 ")) {
        QTest::keyClick(window_.get(), key);
    }
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("eq-autoeq-count")) == QStringLiteral("1 result"); }));
    EXPECT_FALSE(shown(QStringLiteral("eq-autoeq-row-1")));

    LoopbackHttpServer::Response slow = LoopbackHttpServer::Response::json("Preamp: -6.2 dB\n");
    // The server announces 4096 bytes, sends far fewer and keeps the connection open. The download
    // can therefore not finish by itself and is still running when Cancel is clicked.
    slow.announcedLength = 4096;
    slow.holdOpen = true;
    bodies_[profilePath()] = slow;
    // Connected before the download starts, so no signal can be missed. The later wait checks the
    // spy's count, which also covers a signal that arrives before the wait begins.
    QSignalSpy cut(&server_, &LoopbackHttpServer::heldConnectionClosed);
    click(QStringLiteral("eq-autoeq-row-0"));
    // Cancelling makes sense only once the request has reached the server; before that there would
    // be no held connection to close.
    ASSERT_TRUE(waitUntil([&] { return !server_.requests().isEmpty(); }));
    EXPECT_FALSE(item(QStringLiteral("eq-autoeq-refresh"))->isEnabled()) << "busy";
    click(QStringLiteral("eq-autoeq-cancel"));
    // The cut may land while the click is delivered.
    ASSERT_TRUE(waitUntil([&] { return cut.size() == 1; })) << "the download was aborted at the server";
    ASSERT_TRUE(waitUntil([&] { return !model_->importBusy() && !shown(QStringLiteral("eq-autoeq-cancel")); }));
    for (const auto& request : server_.requests()) {
        EXPECT_NE(request.path, QStringLiteral("/x")) << "a catalogue name is never fetched as markup";
    }

    // The same path now answers with a complete body, so the second click on the entry exercises a
    // normal download.
    bodies_[profilePath()] = LoopbackHttpServer::Response::json(
        "Preamp: -6.2 dB\nFilter 1: ON LSC Fc 105 Hz Gain 5.5 dB Q 0.70\n");
    openPresets();
    click(QStringLiteral("eq-autoeq"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-autoeq-row-0")); }));
    click(QStringLiteral("eq-autoeq-row-0"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-preview-save-enable")); }));
    EXPECT_FALSE(shown(QStringLiteral("eq-autoeq-cancel")));
    EXPECT_EQ(text(QStringLiteral("eq-preview-name")), QStringLiteral("Sennheiser HD 600"));
    // The source line, then the catalogue's address and revision as selectable text, never links.
    EXPECT_EQ(text(QStringLiteral("eq-preview-source")), QStringLiteral("oratory1990"));
    // Selectable text is a read-only text field, and the plain format keeps an address from
    // turning into a link.
    for (const QString& name : {QStringLiteral("eq-preview-url"), QStringLiteral("eq-preview-revision")}) {
        ASSERT_TRUE(shown(name)) << name.toStdString();
        EXPECT_TRUE(item(name)->property("readOnly").toBool());
        EXPECT_EQ(item(name)->property("textFormat").toInt(), int(Qt::PlainText));
    }
    EXPECT_TRUE(text(QStringLiteral("eq-preview-url")).contains(QStringLiteral("HD600"))) << text(QStringLiteral("eq-preview-url")).toStdString();
    EXPECT_EQ(text(QStringLiteral("eq-preview-revision")), QString(40, QLatin1Char('a')));
    EXPECT_FALSE(shown(QStringLiteral("eq-preview-notes"))) << "a catalogue download has no notes";
    click(QStringLiteral("eq-preview-save-enable"));
    ASSERT_TRUE(waitUntil([&] { return !model_->importBusy() && !controller_->state().pending; }));
    EXPECT_EQ(text(QStringLiteral("eq-title")), QStringLiteral("Sennheiser HD 600"));
    EXPECT_TRUE(controller_->state().configuration.enabled);

    // Output Settings names the source, its revision and address as text.
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("eq-autoeq")); }));
    click(QStringLiteral("eq-output-settings"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-source-name")); }));
    EXPECT_EQ(text(QStringLiteral("eq-source-name")), QStringLiteral("oratory1990"));
    EXPECT_EQ(text(QStringLiteral("eq-source-revision")), QString(40, QLatin1Char('a')));
    EXPECT_TRUE(item(QStringLiteral("eq-source-url"))->property("readOnly").toBool());
}

// A build without the built-in index and nothing refreshed yet: the dialog
// claims no offline search and no built-in catalogue.
TEST_F(EqualizerScreenQuickTest, WithoutAnyCatalogueTheDialogClaimsNone)
{
    // The index has to be gone before the catalogue first reads it. The test relies on that
    // happening no earlier than the opening of the dialog, since SetUp has already built the
    // catalogue with this path.
    ASSERT_TRUE(QFile::remove(dir_.filePath(QStringLiteral("autoeq.json"))));
    openPresets();
    click(QStringLiteral("eq-autoeq"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-autoeq-empty")); }));
    EXPECT_EQ(text(QStringLiteral("eq-autoeq-policy")),
              QStringLiteral("No catalogue is available yet. Refreshing the catalogue requires a connection. Saved "
                             "presets always work offline."));
    EXPECT_FALSE(shown(QStringLiteral("eq-autoeq-revision")));
    EXPECT_TRUE(item(QStringLiteral("eq-autoeq-refresh"))->isEnabled());
    saveScreenshot(*window_, QStringLiteral("eq-autoeq-no-catalogue"));

    QTest::keyClick(window_.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("eq-autoeq-cancel")); }));
    // Replaces the policy while the page lives; the model asks for it through a function, so
    // reopening the dialog is enough to show the new explanation and disable Refresh.
    harness_.policy = IntegrationPolicy::fromSettings(QStringLiteral(R"(["autoeq.catalogue"])"), true, true, true, true,
                                                      true, true);
    openPresets();
    click(QStringLiteral("eq-autoeq"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-autoeq-empty")); }));
    EXPECT_EQ(text(QStringLiteral("eq-autoeq-policy")),
              QStringLiteral("Refreshing and downloading are turned off in Integrations settings."));
    EXPECT_FALSE(item(QStringLiteral("eq-autoeq-refresh"))->isEnabled());
}

// "Paste Settings": a text the reader refuses keeps the dialog open with
// the reason; a readable one goes on to the preview.
TEST_F(EqualizerScreenQuickTest, PastedSettingsGoThroughThePreview)
{
    importFrom(QStringLiteral("paste"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-paste-preview")); }));
    // A preamp alone is understood but holds no filter, so the reader refuses it with a reason
    // instead of offering an empty preset.
    item(QStringLiteral("eq-paste-text"))->setProperty("text", QStringLiteral("Preamp: -3 dB\n"));
    click(QStringLiteral("eq-paste-preview"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-paste-error")); }));
    EXPECT_EQ(text(QStringLiteral("eq-paste-error")), QStringLiteral("No EQ filters were found in this file."));
    EXPECT_TRUE(shown(QStringLiteral("eq-paste-preview"))) << "still open";
    // The refusal does not end the import; the page stays busy until the dialog is finished or
    // closed.
    EXPECT_TRUE(model_->importBusy());

    item(QStringLiteral("eq-paste-text"))
        ->setProperty("text", QStringLiteral("Preamp: -6.2 dB\nFilter 1: ON PK Fc 200 Hz Gain -2.5 dB Q 1.41\n"));
    click(QStringLiteral("eq-paste-preview"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-preview-save")); }));
    EXPECT_FALSE(shown(QStringLiteral("eq-paste-preview")));
    // Pasted text brings no file name, so a general name is suggested.
    EXPECT_EQ(text(QStringLiteral("eq-preview-name")), QStringLiteral("Imported profile"));
    EXPECT_EQ(text(QStringLiteral("eq-preview-chip-1")), QStringLiteral("1 filter"));
    click(QStringLiteral("eq-preview-save"));
    ASSERT_TRUE(waitUntil([&] { return !model_->importBusy() && !controller_->state().pending; }));
    const QList<EqPreset> presets = controller_->state().allPresets();
    // The list holds the built-in presets too, so the new one is looked for by name and not by
    // position or count.
    EXPECT_TRUE(std::any_of(presets.cbegin(), presets.cend(),
                            [](const EqPreset& preset) { return preset.name == QStringLiteral("Imported profile"); }));
    EXPECT_FALSE(controller_->state().configuration.enabled) << "Save only stores it";
}

// The preview's column: each gap is the one it asks for, not that plus a
// spacing; the filter table's figures sit in cells, a disabled row dimmed.
TEST_F(EqualizerScreenQuickTest, ThePreviewKeepsItsGaps)
{
    importFrom(QStringLiteral("paste"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-paste-preview")); }));
    // No preamp and an ignored instruction: two notes.
    item(QStringLiteral("eq-paste-text"))
        ->setProperty("text", QStringLiteral("Delay: 10 ms\nFilter 1: ON PK Fc 200 Hz Gain -2.5 dB Q 1.41\n"
                                             "Filter 2: OFF HP Fc 30 Hz Q 0.7\n"));
    click(QStringLiteral("eq-paste-preview"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-preview-note-1")); }));
    // The gaps are compared to half a pixel, so the dialog must have stopped moving before the
    // frame is taken.
    awaitOpened(QStringLiteral("eq-import-preview"));
    window_->grabWindow();
    const auto box = [&](const char* name) {
        QQuickItem* found = item(QString::fromLatin1(name));
        // A missing or hidden item is reported by name and measured as an empty rectangle, so the
        // remaining pairs are still checked.
        EXPECT_TRUE(found && found->isVisible()) << name;
        return found ? found->mapRectToScene(QRectF(0, 0, found->width(), found->height())) : QRectF();
    };
    const struct {
        const char* above;
        const char* below;
        qreal gap;
    } gaps[] = {
        {"eq-preview-note", "eq-preview-name-label", 16},
        {"eq-preview-chips", "eq-preview-notes", 8},
        {"eq-preview-notes", "eq-preview-note-0", 4},
        {"eq-preview-note-0", "eq-preview-note-1", 4},
        {"eq-preview-note-1", "eq-preview-graph", 16},
        {"eq-preview-graph", "eq-preview-filter-1", 18},
        {"eq-preview-filter-1", "eq-preview-filter-2", 4},
    };
    for (const auto& gap : gaps) {
        SCOPED_TRACE(std::string(gap.above) + " / " + gap.below);
        EXPECT_NEAR(box(gap.below).top() - box(gap.above).bottom(), gap.gap, 0.5);
    }
    EXPECT_NEAR(box("eq-preview-chip-box-1").left() - box("eq-preview-chip-box-0").right(), 8, 0.5);

    QQuickItem* off = item(QStringLiteral("eq-preview-filter-2"));
    EXPECT_DOUBLE_EQ(off->opacity(), 0.6);
    // A high-pass filter has no gain, so its cell shows a dash and not 0 dB; the dimming comes
    // from the filter being off.
    EXPECT_EQ(findItem(off, QStringLiteral("eq-preview-filter-gain"))->property("text").toString(), QStringLiteral("—"));
    EXPECT_EQ(findItem(off, QStringLiteral("eq-preview-filter-state"))->property("text").toString(), QStringLiteral("Off"));
    EXPECT_NE(qobject_cast<TabularFigures*>(findItem(off, QStringLiteral("eq-preview-filter-gain"))), nullptr);
    saveScreenshot(*window_, QStringLiteral("eq-import-preview-gaps"));
}

// The response graphs draw their labels at the user's text size: the
// preview's card and the quick controls' thumbnail.
TEST_F(EqualizerScreenQuickTest, TheResponseGraphsTakeTheTextScale)
{
    QQuickItem* page = item(QStringLiteral("equalizerScreen"));
    // An attached property can only be resolved by name with a context whose imports know the
    // attaching type, so the page's own context is passed along.
    QQmlProperty scale(page, QStringLiteral("Theme.textScale"), qmlContext(page));
    ASSERT_TRUE(scale.write(1.3));
    importFrom(QStringLiteral("paste"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-paste-preview")); }));
    item(QStringLiteral("eq-paste-text"))
        ->setProperty("text", QStringLiteral("Preamp: -2 dB\nFilter 1: ON PK Fc 200 Hz Gain -2.5 dB Q 1.41\n"));
    click(QStringLiteral("eq-paste-preview"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-response-graph")); }));
    EXPECT_DOUBLE_EQ(item(QStringLiteral("eq-response-graph"))->property("textScale").toDouble(), 1.3);

    // Declared before quickWindow, so the window, whose controls are bound to this model, is
    // destroyed first when the test ends.
    EqQuickControlsModel quick({
        .controller = [this]() -> EqController& { return *controller_; },
        .capabilities = [] { return EqCapabilities{true, std::nullopt}; },
        .engineSource = nullptr,
        .openEqualizer = [] {},
    });
    engine_.rootContext()->setContextProperty(QStringLiteral("quickModel"), &quick);
    QString error;
    // This is a second window with an item tree of its own, so the scale set on the page does not
    // reach it and is given again in its source.
    const std::unique_ptr<QQuickWindow> quickWindow = loadTestWindow(
        engine_, QStringLiteral("EqQuickControls { width: 360; model: quickModel; Theme.textScale: 1.3 }"), 400, 400,
        QStringLiteral("white"), &error);
    ASSERT_NE(quickWindow, nullptr) << error.toStdString();
    QQuickItem* curve = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Searched for at each poll, because the curve may not exist yet when the window has just
        // been loaded.
        curve = findItem(quickWindow->contentItem(), QStringLiteral("eq-quick-graph-curve"));
        return curve != nullptr && curve->isVisible();
    }));
    EXPECT_DOUBLE_EQ(curve->property("textScale").toDouble(), 1.3);
}

// The paste box: five lines high when empty, growing with the text up to
// ten lines and then scrolling; long lines wrap instead of scrolling sideways.
TEST_F(EqualizerScreenQuickTest, ThePasteBoxGrowsToTenLinesAndWrapsLongLines)
{
    importFrom(QStringLiteral("paste"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-paste-preview")); }));
    QQuickItem* box = item(QStringLiteral("eq-paste-box"));
    QQuickItem* field = item(QStringLiteral("eq-paste-text"));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(field, nullptr);
    // Joins the numbered filter lines without a final line break, so the number of lines in the
    // field is exactly the count asked for.
    const auto lines = [](int count) {
        QStringList out;
        for (int i = 1; i <= count; ++i) {
            out << QStringLiteral("Filter %1: ON PK Fc %1 Hz Gain -1 dB Q 1").arg(i);
        }
        return out.join(QLatin1Char('\n'));
    };
    // The height is read after a rendered frame, once the layout has followed the new text.
    const auto heightFor = [&](const QString& text) {
        field->setProperty("text", text);
        window_->grabWindow();
        return box->height();
    };
    const qreal empty = heightFor(QString());
    // The empty box is five lines high and seven lines need two more, so half of the difference is
    // the height of one line. Measuring it keeps the test independent of the font. Ten lines must
    // then be five line heights above the empty box, and forty lines no more than that.
    const qreal line = (heightFor(lines(7)) - empty) / 2;
    ASSERT_GT(line, 8) << "seven lines are taller than five";
    EXPECT_NEAR(heightFor(lines(3)), empty, 0.5) << "five lines high until the text needs more";
    EXPECT_NEAR(heightFor(lines(10)), empty + 5 * line, 1.0);
    EXPECT_NEAR(heightFor(lines(40)), empty + 5 * line, 1.0) << "no taller than ten lines";
    EXPECT_GT(field->height(), box->height()) << "the rest scrolls";

    // One long line wraps inside the box's width.
    const qreal wrapped = heightFor(QStringLiteral("Filter: ") + QString(600, QLatin1Char('x')));
    EXPECT_GT(wrapped, empty) << "wrapped into more than five lines";
    EXPECT_LE(field->property("contentWidth").toReal(), field->width());
    saveScreenshot(*window_, QStringLiteral("eq-paste-long-line"));
}

// The paste box takes at most 1,048,576 characters, typed or inserted: the
// counter never reads past its limit.
TEST_F(EqualizerScreenQuickTest, ThePasteBoxStopsAtItsLimit)
{
    importFrom(QStringLiteral("paste"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-paste-preview")); }));
    QQuickItem* field = item(QStringLiteral("eq-paste-text"));
    constexpr int limit = 1'048'576;
    const QString line = QStringLiteral("Filter 1: ON PK Fc 100 Hz Gain -1 dB Q 1\n");
    QString full;
    // Appending whole lines overshoots the limit, and the truncation then leaves exactly four free
    // characters.
    while (full.size() < limit) {
        full += line;
    }
    full.truncate(limit - 4);
    field->setProperty("text", full);
    EXPECT_EQ(field->property("length").toInt(), limit - 4);
    // Inserts 14 characters at the front where just 4 fit: 1,048,572 + 14 is 10 too many, so the
    // last 10 must go. The start of the text is checked next, which shows that the cut is made at
    // the end and not in the inserted part. The call goes by name because insert is a method of
    // the QML text item.
    QMetaObject::invokeMethod(field, "insert", Q_ARG(int, 0), Q_ARG(QString, QStringLiteral("Preamp: -3 dB\n")));
    EXPECT_EQ(field->property("length").toInt(), limit);
    EXPECT_TRUE(field->property("text").toString().startsWith(QStringLiteral("Preamp: -3 dB\n")));
    EXPECT_EQ(text(QStringLiteral("eq-paste-counter")), QStringLiteral("1048576 / 1048576"));
}

// Pasted JSON of the wrong shape: each keeps the dialog open with a message
// (a type error without an import code included) and the page runs on.
TEST_F(EqualizerScreenQuickTest, BadPastedJsonShowsAMessageAndThePageRunsOn)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // The rows go from wrong value types, such as a number or a boolean where a type name belongs,
    // over readable presets without a usable filter, to JSON in a foreign shape or cut off in the
    // middle. The first three share the general read failure; the others must get their specific
    // reason.
    const Case cases[] = {
        {R"({"left":{},"num-bands":"3"})", kEqPasteReadFailure},
        {R"({"left":{"band0":{"type":3,"frequency":100}},"num-bands":1})", kEqPasteReadFailure},
        {R"({"output":{"equalizer#0":{"left":{"band0":{"type":true,"frequency":100}}}}})", kEqPasteReadFailure},
        {R"({"left":{"band0":{"type":"Bell"}},"num-bands":1})", "A value is outside the supported range."},
        {R"({"left":{"band0":{"type":"Off"}},"num-bands":1})", "No EQ filters were found in this file."},
        {R"({"format":"tarlo-eq","version":1,"configuration":"flat"})",
         "This Tarlo preset is damaged or from a newer version."},
        {R"({"left":[]})", "This JSON file is not an EQ format Tarlo can import."},
        {R"({"left":)", "This JSON file is not an EQ format Tarlo can import."},
    };
    importFrom(QStringLiteral("paste"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-paste-preview")); }));
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        // Cleared before each row, since an error left from the row before would satisfy the wait
        // below at once.
        item(QStringLiteral("eq-paste-error"))->setProperty("text", QString());
        item(QStringLiteral("eq-paste-text"))->setProperty("text", QString::fromUtf8(row.text));
        click(QStringLiteral("eq-paste-preview"));
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-paste-error")); }));
        EXPECT_EQ(text(QStringLiteral("eq-paste-error")), QString::fromUtf8(row.message));
        EXPECT_TRUE(shown(QStringLiteral("eq-paste-preview"))) << "still open";
    }
    // Still working: a readable EasyEffects preset goes on to the preview.
    item(QStringLiteral("eq-paste-text"))
        ->setProperty("text", QStringLiteral(R"({"left":{"band0":{"type":"Bell","frequency":1000,"gain":-2}},"num-bands":1})"));
    click(QStringLiteral("eq-paste-preview"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-preview-save")); }));
    EXPECT_EQ(text(QStringLiteral("eq-preview-chip-1")), QStringLiteral("1 filter"));
}

// The band inspector: fixed tiles outside Advanced, the exact entry with its
// live preview (the graph inert, back closing only the entry, Done one undo
// step), then in Advanced the type, the band switch, adding and deleting.
TEST_F(EqualizerScreenQuickTest, TheInspectorEditsTheSelectedBand)
{
    click(QStringLiteral("eq-mode-1"));
    ASSERT_TRUE(waitUntil([&] { return graph()->model().configuration().mode == EqMode::tenBand; }));
    settle();
    const EqConfiguration before = controller_->state().configuration;
    EXPECT_FALSE(item(QStringLiteral("eq-input-frequency"))->isEnabled()) << "fixed in 10-Band";
    EXPECT_FALSE(item(QStringLiteral("eq-input-q"))->isEnabled());
    ASSERT_TRUE(item(QStringLiteral("eq-input-gain"))->isEnabled());

    click(QStringLiteral("eq-input-gain"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-edit-gain")); }));
    // Labels count bands from 1, so index 0 reads "Band 1".
    EXPECT_EQ(text(QStringLiteral("eq-number-label")), QStringLiteral("Band 1 · Gain"));
    EXPECT_EQ(text(QStringLiteral("eq-number-range")), QStringLiteral("Supported range: -24 dB to 24 dB"));
    EXPECT_FALSE(graph()->interactive()) << "the graph takes no input while typing";
    EXPECT_FALSE(item(QStringLiteral("eq-output-settings"))->isEnabled());
    EXPECT_TRUE(shown(QStringLiteral("eq-number-done")));
    EXPECT_FALSE(shown(QStringLiteral("eq-undo")));
    // The field takes the focus with its text selected: typing replaces it.
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("eq-edit-gain"))->hasActiveFocus(); }));
    // A comma is accepted as the decimal separator: the graph must preview 1.5 dB.
    typeKeys("1,5");
    ASSERT_TRUE(waitUntil([&] { return graph()->model().configuration().filters[0].gainDb == 1.5; }));
    EXPECT_EQ(controller_->state().configuration, before) << "a preview stores nothing";
    // The field now reads "1,5x", which is no number. The error appears, but the preview keeps the
    // value from before the x.
    typeKeys("x");
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-number-error")); }));
    EXPECT_EQ(text(QStringLiteral("eq-number-error")), QString::fromLatin1(kEqNumberRangeError));
    EXPECT_EQ(graph()->model().configuration().filters[0].gainDb, 1.5) << "the last valid value stays";

    // Back closes only the entry.
    click(QStringLiteral("eq-back"));
    ASSERT_TRUE(waitUntil([&] { return !model_->numberOpen(); }));
    ASSERT_TRUE(waitUntil([&] { return graph()->model().configuration() == before; }));
    EXPECT_TRUE(graph()->interactive());
    EXPECT_EQ(closes_, 0);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-graph-toolbar")); })) << "the toolbar is back";
    EXPECT_TRUE(shown(QStringLiteral("eq-input-preamp")));

    // Done keeps the typed value as one undo step.
    click(QStringLiteral("eq-input-gain"));
    // Focus is awaited and not just visibility, because the first key must replace the selected
    // text in the field.
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("eq-edit-gain")) && item(QStringLiteral("eq-edit-gain"))->hasActiveFocus(); }));
    typeKeys("-3");
    ASSERT_TRUE(waitUntil([&] { return graph()->model().configuration().filters[0].gainDb == -3; }));
    click(QStringLiteral("eq-number-done"));
    ASSERT_TRUE(waitUntil([&] { return controller_->state().configuration.filters[0].gainDb == -3; }));
    settle();
    EXPECT_FALSE(model_->numberOpen());
    EXPECT_TRUE(controller_->canUndo());

    // Advanced: the frequency steps by 1 Hz; the type, the switch, add and delete.
    click(QStringLiteral("eq-mode-2"));
    ASSERT_TRUE(waitUntil([&] { return graph()->model().configuration().mode == EqMode::advanced; }));
    settle();
    // The count before adding is also the index of the band to come: with n bands, the new one is
    // at index n. The following checks use it in both roles.
    const qsizetype bands = controller_->state().configuration.filters.size();
    click(QStringLiteral("eq-add-band"));
    ASSERT_TRUE(waitUntil([&] { return controller_->state().configuration.filters.size() == bands + 1; }));
    settle();
    ASSERT_TRUE(waitUntil([&] { return model_->selectedBandIndex() == bands; })) << "the new band is selected";
    click(QStringLiteral("eq-input-frequency"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-edit-frequency")); }));
    EXPECT_EQ(text(QStringLiteral("eq-edit-frequency")), QStringLiteral("1000"));
    click(QStringLiteral("eq-number-increase"));
    // The exact text matters: the untouched entry reads "1000", while a stepped value is written
    // with one decimal. The entry is then cancelled, so the band keeps its 1000 Hz.
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("eq-edit-frequency")) == QStringLiteral("1001.0"); }));
    click(QStringLiteral("eq-number-cancel"));
    ASSERT_TRUE(waitUntil([&] { return !model_->numberOpen(); }));

    click(QStringLiteral("eq-band-enabled"));
    ASSERT_TRUE(waitUntil([&] { return !controller_->state().configuration.filters[bands].enabled; }));
    settle();
    click(QStringLiteral("eq-filter-type"));
    // The object name carries the band's index and the type, so the wait is tied to the menu of
    // this band.
    const QString lowPass = QStringLiteral("eq-type-%1-EqFilterType.lowPass").arg(bands);
    ASSERT_TRUE(waitUntil([&] { return shown(lowPass); }));
    click(lowPass);
    ASSERT_TRUE(waitUntil([&] { return controller_->state().configuration.filters[bands].type == EqFilterType::lowPass; }));
    settle();
    // A low-pass filter has no gain, so the tile is disabled and says so instead of showing a
    // number that has no effect.
    ASSERT_TRUE(waitUntil([&] { return !item(QStringLiteral("eq-input-gain"))->isEnabled(); }));
    EXPECT_EQ(item(QStringLiteral("eq-input-gain"))->property("text").toString(), QStringLiteral("Not Applicable"));
    click(QStringLiteral("eq-delete-band"));
    ASSERT_TRUE(waitUntil([&] { return controller_->state().configuration.filters.size() == bands; }));
}

// The bandwidth slider: a released drag keeps its Q, a pointer taken away
// before its release puts the Q from before the drag back.
TEST_F(EqualizerScreenQuickTest, ACancelledBandwidthDragRestoresTheQ)
{
    EqConfiguration one = EqConfiguration::forMode(EqMode::advanced);
    // A single band with Q 1, so any other Q found after the drag must come from the slider.
    one.filters = {{EqFilterType::peaking, 1000, 3, 1, true}};
    setConfiguration(one);
    settle();
    click(QStringLiteral("eq-band-chip-0"));
    ASSERT_TRUE(waitUntil([&] { return model_->selectedBandIndex() == 0 && shown(QStringLiteral("eq-graph-q")); }));

    QQuickItem* slider = item(QStringLiteral("eq-graph-q"));
    // A quarter of the width to the right of the centre is still on the slider. Its release must
    // keep the new Q, which becomes the value the cancelled drag has to return to.
    dragItem(QStringLiteral("eq-graph-q"), QPoint(int(slider->width() / 4), 0));
    ASSERT_TRUE(waitUntil([&] { return controller_->state().configuration.filters[0].q != 1 && !controller_->state().pending; }));
    const EqConfiguration kept = controller_->state().configuration;

    window_->grabWindow();
    const QPoint from = slider->mapToScene(QPointF(slider->width() / 2, slider->height() / 2)).toPoint();
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, from);
    for (int step = 1; step <= 8; ++step) {
        QTest::mouseMove(window_.get(), from - QPoint(step * 20, 0));
    }
    // The second drag has to change the preview before it is cancelled; otherwise the return to
    // the kept value would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return graph()->model().configuration().filters[0].q != kept.filters[0].q; }));
    // Takes the mouse grab away from the slider, as happens when something else claims the pointer
    // during a drag. The slider gets a cancel and no release.
    slider->ungrabMouse();
    ASSERT_TRUE(waitUntil([&] { return graph()->model().configuration() == kept; }));
    settle();
    EXPECT_EQ(controller_->state().configuration, kept);
    // The button still has to go up after the grab is lost. By then the drag is over, so the
    // release must not be taken as its commit.
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, from - QPoint(160, 0));
    QCoreApplication::processEvents();
    settle();
    EXPECT_EQ(controller_->state().configuration, kept) << "the late release commits nothing";
}

// The application going inactive cancels an open entry: the typed preview
// goes and nothing is stored; the page stays.
TEST_F(EqualizerScreenQuickTest, GoingInactiveCancelsAnOpenEntry)
{
    click(QStringLiteral("eq-mode-1"));
    ASSERT_TRUE(waitUntil([&] { return graph()->model().configuration().mode == EqMode::tenBand; }));
    settle();
    const EqConfiguration before = controller_->state().configuration;
    click(QStringLiteral("eq-input-gain"));
    ASSERT_TRUE(waitUntil([&] {
        return item(QStringLiteral("eq-edit-gain")) && item(QStringLiteral("eq-edit-gain"))->hasActiveFocus();
    }));
    typeKeys("5");
    ASSERT_TRUE(waitUntil([&] { return graph()->model().configuration().filters[0].gainDb == 5; }));
    // Sends the application's signal directly, so the test does not depend on a window system that
    // really moves the focus away.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    ASSERT_TRUE(waitUntil([&] { return !model_->numberOpen() && !shown(QStringLiteral("eq-edit-gain")); }));
    ASSERT_TRUE(waitUntil([&] { return graph()->model().configuration() == before; }));
    settle();
    EXPECT_EQ(controller_->state().configuration, before);
    EXPECT_TRUE(graph()->interactive());
    EXPECT_EQ(closes_, 0);
    // Becoming active again changes nothing.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(model_->numberOpen());
}

// At this width the graph's toolbar is narrow: the output toggle shows the
// readout, and a drag up on the preamp control raises the preamp.
TEST_F(EqualizerScreenQuickTest, TheToolbarShowsTheOutputAndDragsThePreamp)
{
    EqGraphItem* plot = graph();
    // Some controls, the readout among them, depend on the width available to the toolbar, so the
    // narrow form is made certain first.
    ASSERT_FALSE(plot->toolbarWide(item(QStringLiteral("eq-graph-editor"))->width(), 1));
    EXPECT_FALSE(item(QStringLiteral("eq-fit-response"))->isEnabled()) << "a flat curve needs no fitting";
    EXPECT_FALSE(shown(QStringLiteral("eq-output-readout")));
    click(QStringLiteral("eq-output-response"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-output-readout")); }));
    ASSERT_TRUE(waitUntil([&] {
        return text(QStringLiteral("eq-output-readout")).startsWith(QStringLiteral("Output Response: Automatic Attenuation: "));
    }));

    EqConfiguration raised = controller_->state().configuration;
    // Starting from 2 dB shows that a drag adds to the present value: 40 pixels up add 6 dB, and 2
    // + 6 = 8.
    raised.preampDb = 2;
    setConfiguration(raised);
    settle();
    dragItem(QStringLiteral("eq-graph-preamp"), QPoint(0, -40));
    ASSERT_TRUE(waitUntil([&] { return controller_->state().configuration.preampDb == 8 && !controller_->state().pending; }));
    EXPECT_FALSE(model_->numberOpen()) << "a drag is not a tap";
    EXPECT_EQ(text(QStringLiteral("eq-input-preamp")), QStringLiteral("Preamp +8 dB"));

    // Tapping it opens the preamp's entry, and the output response shows.
    click(QStringLiteral("eq-output-response"));
    ASSERT_TRUE(waitUntil([&] { return !plot->outputShown(); }));
    click(QStringLiteral("eq-input-preamp"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-edit-preamp")); }));
    EXPECT_EQ(text(QStringLiteral("eq-number-label")), QStringLiteral("Preamp"));
    EXPECT_TRUE(plot->outputShown()) << "the preamp entry reveals the output";
    EXPECT_FALSE(plot->interactive()) << "the graph takes no input while typing";
}

// One accessibility node per band over its handle, with the band's value
// and what an increase or decrease would give.
TEST_F(EqualizerScreenQuickTest, EachBandHasAnAccessibilityNode)
{
    EqConfiguration two = EqConfiguration::forMode(EqMode::advanced);
    // The three bands cover an ordinary value, a filter without gain at the right edge and a gain
    // just under its limit. A step is 0.1 dB, so 3 dB offers 3.1 and 2.9, while 23.95 would become
    // 24.05 and is held at 24. The low-pass band is described by its Q and its off state alone,
    // with no gain.
    two.filters = {{EqFilterType::peaking, 1000, 3, 1.4142, true},
                   {EqFilterType::lowPass, 20000, 0, 0.7071, false},
                   {EqFilterType::peaking, 100, 23.95, 2, true}};
    setConfiguration(two);
    QQuickItem* first = item(QStringLiteral("eq-band-node-0"));
    QQuickItem* second = item(QStringLiteral("eq-band-node-1"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->property("value").toString(), QStringLiteral("3 dB, Q 1.414"));
    EXPECT_EQ(first->property("increasedValue").toString(), QStringLiteral("3.1 dB, Q 1.414"));
    EXPECT_EQ(first->property("decreasedValue").toString(), QStringLiteral("2.9 dB, Q 1.414"));
    QQuickItem* top = item(QStringLiteral("eq-band-node-2"));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->property("increasedValue").toString(), QStringLiteral("24 dB, Q 2")) << "clamped to the limit";
    EXPECT_GE(top->mapToItem(graph(), QPointF()).y(), -0.5) << "kept inside the graph";
    EXPECT_EQ(second->property("value").toString(), QStringLiteral("Q 0.707, Band Off"));
    const QPointF handle = graph()->model().geometry().handleOffset(two.filters[0]);
    // A node is 48 by 48, so (24, 24) is its centre, which must sit on the handle. At the edges
    // the node is shifted inwards instead, which the checks of the third band's top and the second
    // band's right side cover.
    const QPointF centre = first->mapToItem(graph(), QPointF(24, 24));
    EXPECT_NEAR(centre.x(), handle.x(), 0.5);
    EXPECT_NEAR(centre.y(), handle.y(), 0.5);
    EXPECT_LE(second->mapToItem(graph(), QPointF(48, 48)).x(), graph()->width() + 0.5);
    // A node that accepted buttons would lie over the handle and take the presses meant for the
    // graph.
    EXPECT_FALSE(second->acceptedMouseButtons()) << "nodes let pointers through";
}

// The presets dialog: a choice closes it; a preset with drafts asks before
// it is deleted; Output Settings then offers the undo of the delete.
TEST_F(EqualizerScreenQuickTest, ThePresetsDialogChoosesDeletesAndUndoes)
{
    EXPECT_FALSE(shown(QStringLiteral("eq-presets-toggle"))) << "under 1200 wide";
    const std::optional<EqPreset> mine = runTask(controller_->createPreset(QStringLiteral("Mine")));
    ASSERT_TRUE(mine);
    // Creating the preset has selected it, so this edit becomes a draft of "Mine" and not of Flat.
    // The draft stays when another preset is chosen, and it is what makes the later delete ask.
    EqConfiguration edited = controller_->state().configuration;
    edited.filters[0].gainDb = 5;
    ASSERT_TRUE(runTask(controller_->updateConfiguration(edited)));
    settle();

    openPresets();
    // The title is searched within the preset's own row, as the rows share the title's object
    // name.
    EXPECT_EQ(findItem(item(QStringLiteral("eq-preset-") + mine->id), QStringLiteral("eq-preset-title"))->property("text"),
              QVariant(QStringLiteral("Mine*")));
    click(QStringLiteral("eq-preset-builtin:bass"));
    ASSERT_TRUE(waitUntil([&] { return controller_->state().selectedPresetId == QStringLiteral("builtin:bass"); }));
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("eq-autoeq")); })) << "the dialog closes on a choice";
    settle();

    // Built-in presets offer no Rename or Delete.
    openPresets();
    click(QStringLiteral("eq-preset-menu-builtin:bass"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-preset-action-export")); }));
    EXPECT_EQ(item(QStringLiteral("eq-preset-action-delete")), nullptr);
    // Closes just the menu; the presets list stays open beneath it for the next action.
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("eq-preset-action-export")); }));

    presetAction(mine->id, QStringLiteral("delete"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-choice-discard")); }));
    EXPECT_EQ(text(QStringLiteral("eq-choice-text")),
              QStringLiteral("This preset has drafts. Save them as a new preset or discard them before deleting."));
    click(QStringLiteral("eq-choice-discard"));
    // The preset list in the state holds created presets only, so deleting the single one leaves
    // it empty although the built-in ones remain.
    ASSERT_TRUE(waitUntil([&] { return controller_->state().presets.isEmpty() && !controller_->state().pending; }));
    ASSERT_TRUE(waitUntil([&] { return model_->undoDeleteShown(); }));
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("eq-autoeq")); }));

    click(QStringLiteral("eq-output-settings"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-undo-delete")); }));
    click(QStringLiteral("eq-undo-delete"));
    ASSERT_TRUE(waitUntil([&] { return controller_->state().presets.size() == 1 && !model_->undoDeleteShown(); }));
    EXPECT_EQ(controller_->state().presets.first().name, QStringLiteral("Mine"));
}

// Output Settings: the three rows, automatic headroom off shows the warning
// as an undo step, "Reset to Flat" keeps the switch as it is.
TEST_F(EqualizerScreenQuickTest, OutputSettingsSwitchHeadroomAndResetToFlat)
{
    EqConfiguration boosted = controller_->state().configuration;
    boosted.enabled = true;
    boosted.preampDb = 2;
    boosted.filters[2].gainDb = 6;
    setConfiguration(boosted);
    settle();
    click(QStringLiteral("eq-output-settings"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-auto-headroom")); }));
    EXPECT_EQ(text(QStringLiteral("eq-output-preamp")), QStringLiteral("+2 dB"));
    EXPECT_EQ(text(QStringLiteral("eq-output-attenuation")), QStringLiteral("0 dB")) << "no engine report";
    // Effective gain is the preamp plus the attenuation, here +2 and 0, because the fixture has no
    // engine that could report one.
    EXPECT_EQ(text(QStringLiteral("eq-output-effective")), QStringLiteral("+2 dB"));
    for (const char* name : {"eq-output-preamp", "eq-output-attenuation", "eq-output-effective"}) {
        EXPECT_NE(qobject_cast<TabularFigures*>(item(QString::fromLatin1(name))), nullptr)
            << name << ": figures in cells";
    }
    EXPECT_FALSE(shown(QStringLiteral("eq-clipping-warning")));

    // With a preamp of +2 dB and a band at +6 dB, switching the automatic attenuation off leaves
    // nothing to hold the level down, so the warning appears.
    click(QStringLiteral("eq-auto-headroom"));
    ASSERT_TRUE(waitUntil([&] { return !controller_->state().configuration.autoHeadroom && !controller_->state().pending; }));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-clipping-warning")); }));
    EXPECT_TRUE(controller_->canUndo());

    click(QStringLiteral("eq-reset-flat"));
    ASSERT_TRUE(waitUntil([&] { return controller_->state().configuration.filters[2].gainDb == 0; }));
    settle();
    EqConfiguration flat = EqConfiguration::forMode(EqMode::simple);
    // The expected state is a fresh Simple configuration with just the switch set. The comparison
    // therefore also requires that the reset clears the +2 dB preamp and turns automatic headroom
    // back on.
    flat.enabled = true;
    EXPECT_EQ(controller_->state().configuration, flat);
}

// "Edit in Advanced" over an existing Advanced draft asks first; "Discard"
// asks before the drafts go.
TEST_F(EqualizerScreenQuickTest, EditInAdvancedAndDiscardAskFirst)
{
    click(QStringLiteral("eq-mode-2"));
    ASSERT_TRUE(waitUntil([&] { return controller_->state().configuration.mode == EqMode::advanced; }));
    settle();
    // Visiting Advanced and returning to Simple leaves an Advanced draft behind, the condition
    // under which "Edit in Advanced" has to ask.
    click(QStringLiteral("eq-mode-0"));
    ASSERT_TRUE(waitUntil([&] { return graph()->model().configuration().mode == EqMode::simple; }));
    settle();

    click(QStringLiteral("eq-edit-advanced"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-choice-resume")); }));
    EXPECT_EQ(text(QStringLiteral("eq-choice-text")),
              QStringLiteral("This preset already has an Advanced draft. Resume it or create a new preset from the "
                             "current curve to keep both."));
    click(QStringLiteral("eq-choice-resume"));
    ASSERT_TRUE(waitUntil([&] { return controller_->state().configuration.mode == EqMode::advanced; }));
    settle();
    EXPECT_TRUE(controller_->state().presets.isEmpty()) << "resuming makes no preset";

    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-discard")); }));
    click(QStringLiteral("eq-discard"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-choice-confirm")); }));
    click(QStringLiteral("eq-choice-cancel"));
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("eq-choice-confirm")); }));
    // Drafts are kept per workspace, and the key names the one on screen. Cancel must leave them;
    // after the confirmation the same question has to answer no, and the title loses its star.
    EXPECT_TRUE(controller_->state().hasDrafts(controller_->state().workspaceKey())) << "cancelled: nothing dropped";
    click(QStringLiteral("eq-discard"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-choice-confirm")); }));
    click(QStringLiteral("eq-choice-confirm"));
    ASSERT_TRUE(waitUntil([&] { return !controller_->state().hasDrafts(controller_->state().workspaceKey()); }));
    settle();
    EXPECT_EQ(text(QStringLiteral("eq-title")), QStringLiteral("Flat"));
}

// A narrow window: two header rows, the "Editing Mode" dropdown, and the
// graph stacked over the inspector at the height the page's rule gives.
class EqualizerScreenNarrowTest : public EqualizerScreenQuickTest {
protected:
    QSize windowSize() const override { return {280, 760}; }
};

TEST_F(EqualizerScreenNarrowTest, ModesAreADropdownAndTheGraphIsStacked)
{
    ASSERT_TRUE(shown(QStringLiteral("eq-mode-dropdown")));
    EXPECT_EQ(item(QStringLiteral("eq-mode-1")), nullptr) << "no segments";
    QQuickItem* area = item(QStringLiteral("eq-graph-area"));
    QQuickItem* editor = item(QStringLiteral("eq-graph-editor"));
    // The expected height comes from the model's own rule, fed with the measured area, so the
    // check covers the page's use of that rule and not the numbers in it.
    EXPECT_DOUBLE_EQ(editor->height(), model_->stackedGraphHeight(area->width(), area->height(), 1, false));
    EXPECT_DOUBLE_EQ(item(QStringLiteral("eq-band-controls"))->mapToItem(area, QPointF()).y(), editor->height() + 12);

    click(QStringLiteral("eq-mode-dropdown"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-mode-advanced")); }));
    click(QStringLiteral("eq-mode-advanced"));
    ASSERT_TRUE(waitUntil([&] { return controller_->state().configuration.mode == EqMode::advanced; }));

    // With drafts the action bar shows more, yet the page keeps the window's width.
    settle();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-discard")); }));
    // The window is 280 wide and 24 of it is side margin, leaving 256. An action bar that forced
    // its full width on the page would push the area past that.
    EXPECT_LE(area->width(), 280 - 24);
    EXPECT_TRUE(shown(QStringLiteral("eq-mode-dropdown")));

    // The number entry hides the header in the stacked form.
    click(QStringLiteral("eq-input-q"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-edit-q")); }));
    EXPECT_FALSE(item(QStringLiteral("eq-header"))->isVisible());
}

// A desktop window of 1200 or more: "Presets" toggles a side panel that
// stays open on a choice; Duplicate adds a copy without selecting it.
// In a narrow dialog the preview's chips wrap with 4 between their lines.
TEST_F(EqualizerScreenNarrowTest, ThePreviewsChipsWrapCloseTogether)
{
    // Opens the paste dialog through the model, so the test does not depend on how the presets
    // dialog and its import menu fit into this width.
    model_->pasteSettings();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-paste-preview")); }));
    item(QStringLiteral("eq-paste-text"))
        ->setProperty("text", QStringLiteral("Preamp: -6.5 dB\nFilter 1: ON PK Fc 200 Hz Gain -2.5 dB Q 1.41\n"));
    click(QStringLiteral("eq-paste-preview"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-preview-chip-box-2")); }));
    awaitOpened(QStringLiteral("eq-import-preview"));
    window_->grabWindow();
    const auto box = [&](int index) {
        QQuickItem* chip = item(QStringLiteral("eq-preview-chip-box-%1").arg(index));
        return chip->mapRectToScene(QRectF(0, 0, chip->width(), chip->height()));
    };
    // The third chip is compared with the first: it must start below it, which proves the wrap,
    // and then 4 pixels below its lower edge.
    const QRectF last = box(2);
    ASSERT_GT(last.top(), box(0).bottom()) << "the preamp chip is on a line of its own";
    EXPECT_NEAR(last.top() - box(0).bottom(), 4, 0.5);
    EXPECT_EQ(text(QStringLiteral("eq-preview-chip-2")), QStringLiteral("Preamp -6.5 dB"));
    EXPECT_LE(last.right(), window_->width()) << "inside the window";
    saveScreenshot(*window_, QStringLiteral("eq-import-preview-narrow-chips"));
}

class EqualizerScreenWideTest : public EqualizerScreenQuickTest {
protected:
    QSize windowSize() const override { return {1300, 800}; }
};

TEST_F(EqualizerScreenWideTest, ThePresetsSidePanelStaysOpen)
{
    ASSERT_TRUE(shown(QStringLiteral("eq-presets-toggle")));
    EXPECT_FALSE(shown(QStringLiteral("eq-presets-panel")));
    click(QStringLiteral("eq-presets-toggle"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-presets-panel")); }));
    // In the dialog form the list disappears on a choice; here the same click must leave the panel
    // in place.
    click(QStringLiteral("eq-preset-builtin:vocal"));
    ASSERT_TRUE(waitUntil([&] { return controller_->state().selectedPresetId == QStringLiteral("builtin:vocal"); }));
    settle();
    EXPECT_TRUE(shown(QStringLiteral("eq-presets-panel"))) << "the side panel stays open";

    click(QStringLiteral("eq-preset-menu-builtin:flat"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-preset-action-duplicate")); }));
    click(QStringLiteral("eq-preset-action-duplicate"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-name-save")); }));
    EXPECT_EQ(text(QStringLiteral("eq-name-field")), QStringLiteral("Flat (2)"));
    click(QStringLiteral("eq-name-save"));
    // Counts created presets only, so the copy is the single entry; the selection is compared
    // afterwards and must still be the preset chosen before.
    ASSERT_TRUE(waitUntil([&] { return controller_->state().presets.size() == 1; }));
    settle();
    EXPECT_EQ(controller_->state().selectedPresetId, QStringLiteral("builtin:vocal")) << "the copy is not selected";

    click(QStringLiteral("eq-presets-close"));
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("eq-presets-panel")); }));
}

// A page whose stored state cannot be read still leads with Back, without
// the actions that need a loaded state.
// An engine that reports "still waiting" until it is told how many more
// refreshes it takes to settle.
class WaitingEngine : public FakePlaybackHandler {
public:
    // Records the configuration and starts a new wait by setting pending again. It leaves the
    // refresh count alone and emits nothing, so the controller learns the outcome only by
    // refreshing.
    QCoro::Task<void> applyEqualizer(EqConfiguration configuration) override
    {
        report.configuration = configuration;
        report.pending = true;
        co_return;
    }
    EqCapabilities equalizerCapabilities() const override { return {true, std::nullopt}; }
    QCoro::Task<void> refreshEqualizerState() override
    {
        ++refreshes;
        // settleAt is compared with the total number of refreshes since construction, not with
        // those since the last application; a test therefore adds its margin to the current count.
        // While it is empty the engine never settles. The report is emitted on each refresh,
        // settled or not.
        if (settleAt && refreshes >= *settleAt) {
            report.pending = false;
            report.sampleRate = 48000;
        }
        emit equalizerStateChanged(report);
        co_return;
    }
    EqApplicationState equalizerApplicationState() const override { return report; }

    int refreshes = 0;
    std::optional<int> settleAt;
    EqApplicationState report;
};

// The page over an engine that is slow to report what it applies.
class EqualizerScreenEngineTest : public EqualizerScreenQuickTest {
protected:
    void adjustController(EqController::Inputs& inputs) override
    {
        // The cast hands out the same engine the test holds, so counts and reports can be read
        // from outside. A poll delay of 1 ms lets a test run through a whole series of polls
        // quickly.
        inputs.handler = [this] { return std::static_pointer_cast<EqualizerEngine>(engine_); };
        inputs.statusPollDelay = std::chrono::milliseconds(1);
    }
    // Hides the QQmlEngine of the same name in the base class: code in this class and its tests
    // means the playback engine, while the base's SetUp goes on using its own member to load the
    // window.
    std::shared_ptr<WaitingEngine> engine_ = std::make_shared<WaitingEngine>();
};

// An engine that kept the page waiting long enough to use up one wait's
// polls still has a later application followed: once it settles the page
// says "Applied", not "Waiting for audio".
TEST_F(EqualizerScreenEngineTest, ALaterApplicationIsFollowedUntilItIsApplied)
{
    // Set before the controller is told of the engine, so the first report it takes already says
    // that the engine is waiting.
    engine_->report.pending = true;
    controller_->engineChanged();
    ASSERT_TRUE(waitUntil([&] { return engine_->refreshes >= 21; }));
    runTask(controller_->flush());
    // Read after the flush, so the number includes the refreshes of the first wait.
    const int used = engine_->refreshes;

    // If 21 refreshes were used, the engine settles at the 24th: two more polls still find it
    // waiting and the third finds it done. The click has to start a new series of polls for that
    // to happen; if the spent series still counted, the status would stay at "Waiting for audio".
    engine_->settleAt = used + 3;
    click(QStringLiteral("eq-enable"));
    ASSERT_TRUE(waitUntil([&] { return controller_->state().configuration.enabled && !controller_->state().pending; }));
    EXPECT_TRUE(waitUntil([&] { return text(QStringLiteral("eq-status")) == QStringLiteral("Applied"); }))
        << text(QStringLiteral("eq-status")).toStdString();
    EXPECT_GE(engine_->refreshes, used + 3);
}

class EqualizerScreenLoadFailedTest : public EqualizerScreenQuickTest {
protected:
    void buildController() override
    {
        // Dropped between the controller's construction and its build, so loading the state is
        // what fails. The expected exception is caught here, and SetUp then goes on to load the
        // page over a controller without a state.
        exec(QStringLiteral("DROP TABLE eq_state"));
        EXPECT_ANY_THROW(runTask(controller_->build()));
    }
};

TEST_F(EqualizerScreenLoadFailedTest, BackStaysInTheAppBar)
{
    // Waiting for the retry control makes sure the failed form of the page is up before the
    // missing actions are checked; they would also be absent from a page that was still loading.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("eq-load-retry")); }));
    EXPECT_TRUE(shown(QStringLiteral("eq-back")));
    EXPECT_FALSE(shown(QStringLiteral("eq-presets-toggle")));
    EXPECT_FALSE(shown(QStringLiteral("eq-output-settings")));
    click(QStringLiteral("eq-back"));
    EXPECT_TRUE(waitUntil([&] { return closes_ == 1; }));
}

} // namespace
} // namespace tarlo::test
