// A clean first start on a desktop with a session bus and an unlocked
// keyring logs no warning: every line of its developer log is read.

#include "tarlo_process.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::TarloProcess;

TEST(FreshStartLog, AFirstStartLogsNoWarningOrError)
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        GTEST_SKIP() << "no private session bus";
    }
    TarloProcess tarlo;
    const QString grab = tarlo.base() + QStringLiteral("/grab.png");
    tarlo.env().insert(QStringLiteral("TARLO_DEV_GRAB"), grab);
    ASSERT_TRUE(tarlo.start());
    // The splash has gone, the sign-in state is known and playback is ready.
    ASSERT_TRUE(tarlo.waitFor(
        [&] { return QFile::exists(grab) && tarlo.timelineHas(QStringLiteral("bootstrapReady")); },
        std::chrono::seconds(60)))
        << tarlo.output().toStdString();
    EXPECT_EQ(tarlo.terminate(std::chrono::seconds(30)), 0) << tarlo.output().toStdString();

    static const QRegularExpression problem(QStringLiteral("\\[(WARNING|ERROR)\\]"));
    const QStringList problems = tarlo.outputLines(problem);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

} // namespace
} // namespace tarlo
