#include <gtest/gtest.h>

#include "features/equalizer/presentation/eq_dialog_requests.h"
#include "support/task_runner.h"

#include <QSignalSpy>

namespace tarlo {
namespace {

using test::runTask;

// The page's dialogs answer through slots; every request gets exactly one
// answer, none when cancelled, superseded or gone.
TEST(EqDialogRequestsTest, EachRequestGetsOneAnswer)
{
    EqDialogRequests requests;
    QSignalSpy opened(&requests, &EqDialogRequests::openFileRequested);
    auto file = requests.openFile({QStringLiteral("txt"), QStringLiteral("json")});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].toStringList(), QStringList{QStringLiteral("EQ presets (*.txt *.json)")});
    requests.fileChosen(QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")));
    EXPECT_EQ(runTask(std::move(file)), QStringLiteral("/tmp/a b.txt"));

    // A remote address is no file to read.
    auto remote = requests.openFile({QStringLiteral("txt")});
    requests.fileChosen(QUrl(QStringLiteral("http://127.0.0.1:9/a.txt")));
    EXPECT_EQ(runTask(std::move(remote)), std::nullopt);

    QSignalSpy previewed(&requests, &EqDialogRequests::previewRequested);
    EqPreset preset;
    preset.configuration = EqConfiguration::forMode(EqMode::advanced);
    preset.configuration.filters = {{EqFilterType::peaking, 1000, 2, 1, true}};
    auto answer = requests.previewImport(preset, QStringLiteral("Mine"), {});
    ASSERT_EQ(previewed.size(), 1);
    EXPECT_EQ(previewed[0][1].toString(), QStringLiteral("Advanced"));
    EXPECT_EQ(previewed[0][2].toString(), QStringLiteral("1 filter"));
    requests.previewAnswered(QStringLiteral("  Mine  "), true);
    const auto chosen = runTask(std::move(answer));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, QStringLiteral("Mine"));
    EXPECT_TRUE(chosen->enable);

    // Cancelled, superseded by a new request, or answered twice.
    auto cancelled = requests.askName(QStringLiteral("x"));
    requests.cancelled();
    EXPECT_EQ(runTask(std::move(cancelled)), std::nullopt);
    auto first = requests.askName(QStringLiteral("a"));
    auto second = requests.askName(QStringLiteral("b"));
    requests.nameChosen(QStringLiteral("Kept"));
    requests.nameChosen(QStringLiteral("Late"));
    EXPECT_EQ(runTask(std::move(first)), std::nullopt);
    EXPECT_EQ(runTask(std::move(second)), QStringLiteral("Kept"));
    auto blank = requests.askName(QString());
    requests.nameChosen(QStringLiteral("   "));
    EXPECT_EQ(runTask(std::move(blank)), std::nullopt);
}

TEST(EqDialogRequestsTest, APageThatGoesAnswersWithNone)
{
    auto requests = std::make_unique<EqDialogRequests>();
    auto pending = requests->saveFile(QStringLiteral("Flat.tarlo-eq.json"));
    requests.reset();
    EXPECT_EQ(runTask(std::move(pending)), std::nullopt);
}

} // namespace
} // namespace tarlo
