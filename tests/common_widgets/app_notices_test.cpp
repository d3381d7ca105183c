// Notices and haptics as screens post them.

#include "app/qml_types/qml_types.h"
#include "common_widgets/app_notices.h"
#include "common_widgets/tarlo_haptics.h"
#include "routing/app_notice_scope.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace tarlo {
namespace {

using namespace std::chrono_literals;

// Fires the controller's dismiss timer in place of waiting for it.
QTimer* dismissTimerOf(AppNoticeController& notices)
{
    // The timer is found by object name among the controller's children, so it must keep that
    // name; with no match this returns null.
    return notices.findChild<QTimer*>(QStringLiteral("noticeDismissTimer"));
}

// ASSERT macros return from the function they stand in, so a failed check here ends only this
// helper, and the calling test goes on with its next statement.
void fireDismissTimer(AppNoticeController& notices)
{
    QTimer* timer = dismissTimerOf(notices);
    ASSERT_NE(timer, nullptr);
    ASSERT_TRUE(timer->isActive());
    // QTimer::timeout is a private signal that outside code cannot emit directly, so it is raised
    // by name through the meta-object, with no wait for the interval.
    QMetaObject::invokeMethod(timer, "timeout");
}

struct Post {
    const char* message;
    AppNoticeLevel level;
    bool asSuccessReplacement = false;
};

// The posts go to one controller in order, and the later fields describe what is on display
// afterwards. timerMs is compared only when timerLive is true, so the error rows can hold 0 there.
struct NoticeCase {
    const char* name;
    std::vector<Post> posts;
    const char* shown;
    int id;
    bool timerLive;
    int timerMs;
};

// Ids count accepted posts, not calls: a blank message followed by "Real" ends at id 1, and an
// info refused behind an error leaves the error at id 1. Two identical texts end at id 2, so equal
// posts are not merged.
TEST(AppNotices, ThePostedSequenceLeavesTheRightNoticeIdAndTimer)
{
    const auto info = AppNoticeLevel::info;
    const auto success = AppNoticeLevel::success;
    const auto error = AppNoticeLevel::error;
    const NoticeCase cases[] = {
        {"two successes: the second replaces the first", {{"One", success}, {"Two", success}}, "Two", 2, true, 2000},
        {"an error outranks a later info", {{"Broken", error}, {"Later", info}}, "Broken", 1, false, 0},
        {"a success replacement clears an error", {{"Broken", error}, {"Fixed", success, true}}, "Fixed", 2, true, 2000},
        {"an error replaces an error and has no timer", {{"One", error}, {"Two", error}}, "Two", 2, false, 0},
        {"a blank message neither shows nor counts", {{"   ", info}, {"Real", info}}, "Real", 1, true, 2000},
        {"the same text twice is a new notice", {{"Same", info}, {"Same", info}}, "Same", 2, true, 2000},
        {"text is kept untrimmed", {{"  padded ", info}}, "  padded ", 1, true, 2000},
    };
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller for each row starts the ids again at 1 and leaves no error behind to
        // outrank the next row's posts.
        AppNoticeController notices;
        for (const Post& post : c.posts) {
            const QString message = QString::fromUtf8(post.message);
            if (post.asSuccessReplacement) {
                replaceWithSuccessNotice(&notices, message);
            } else {
                showAppNotice(&notices, message, post.level);
            }
        }
        ASSERT_TRUE(notices.visible());
        EXPECT_EQ(notices.message(), QString::fromUtf8(c.shown));
        EXPECT_EQ(notices.noticeId(), c.id);
        EXPECT_EQ(dismissTimerOf(notices)->isActive(), c.timerLive);
        if (c.timerLive) {
            EXPECT_EQ(dismissTimerOf(notices)->interval(), c.timerMs);
            fireDismissTimer(notices);
            EXPECT_FALSE(notices.visible()) << "the timer dismisses";
        }
    }
}

TEST(AppNotices, DismissNotifiesOnlyWhenSomethingWasShownAndTheActionRunsAfterIt)
{
    AppNoticeController notices;
    QSignalSpy changes(&notices, &AppNoticeController::changed);
    notices.dismiss();
    EXPECT_EQ(changes.count(), 0) << "nothing on display: nobody hears";

    // Starts true so that the check below passes only if the action ran and saw the notice gone.
    bool visibleWhenRun = true;
    int runs = 0;
    // The explicit 5s takes the place of the 2000 ms seen in the table above. The callback
    // captures locals by reference, which works because runAction calls it before returning, as
    // the run count shows.
    notices.show(QStringLiteral("Genre page disabled"), AppNoticeLevel::info, 5s, QStringLiteral("Show"), [&] {
        visibleWhenRun = notices.visible();
        ++runs;
    });
    EXPECT_TRUE(notices.hasAction());
    EXPECT_EQ(notices.actionLabel(), QStringLiteral("Show"));
    EXPECT_EQ(dismissTimerOf(notices)->interval(), 5000);
    notices.runAction();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(visibleWhenRun) << "the notice is dismissed before the action runs";
    EXPECT_FALSE(dismissTimerOf(notices)->isActive());

    // The label is dropped together with the missing callback, and nothing of the previous
    // notice's action carries over.
    notices.show(QStringLiteral("Label only"), AppNoticeLevel::info, 2s, QStringLiteral("Show"));
    EXPECT_FALSE(notices.hasAction()) << "a label without a callback shows no button";
    EXPECT_EQ(notices.actionLabel(), QString());
}

TEST(AppNotices, WithoutAControllerANoticeIsDropped)
{
    showAppNotice(nullptr, QStringLiteral("Nowhere"));
    replaceWithSuccessNotice(nullptr, QStringLiteral("Nowhere"));
    showRemoteTrackUnavailableNotice(nullptr);
}

// TarloHaptics keeps its hook and preferences in static state that outlives a single test, so the
// fixture installs a recorder before each test and resets both afterwards.
class HapticsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TarloHaptics::setPerformHook([this](Haptic kind, PlatformFeedback feedback) {
            performed_.push_back({kind, feedback});
        });
    }
    void TearDown() override
    {
        // The hook captures this fixture, which is destroyed after the test; left installed, it
        // would write through a dangling pointer on the next play.
        TarloHaptics::setPerformHook({});
        TarloHaptics::setPrefs(HapticsPrefs{});
    }
    std::vector<std::pair<Haptic, PlatformFeedback>> performed_;
};

// The number in HapticsPrefs is a mask of categories switched off, so a set bit silences: 32 stops
// likesAndAlerts but lets listsAndMenus through, and 128 lies beyond the known bits and changes
// nothing. With the flag false, even an empty mask plays nothing.
TEST_F(HapticsTest, TheGateFollowsTheEnabledFlagAndTheCategoryBits)
{
    struct GateCase {
        const char* name;
        HapticsPrefs prefs;
        HapticCategory category;
        bool performed;
    };
    const GateCase cases[] = {
        {"defaults allow everything", HapticsPrefs{}, HapticCategory::notifications, true},
        {"disabled globally", HapticsPrefs(false, 0), HapticCategory::playerGestures, false},
        {"its own bit set", HapticsPrefs(true, 32), HapticCategory::likesAndAlerts, false},
        {"another bit set", HapticsPrefs(true, 32), HapticCategory::listsAndMenus, true},
        {"the first bit", HapticsPrefs(true, 1), HapticCategory::playerGestures, false},
        {"the last bit", HapticsPrefs(true, 64), HapticCategory::notifications, false},
        {"unknown bits are masked off", HapticsPrefs(true, 128), HapticCategory::notifications, true},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.name);
        performed_.clear();
        TarloHaptics::setPrefs(c.prefs);
        TarloHaptics::play(c.category, Haptic::tick);
        EXPECT_EQ(performed_.size(), c.performed ? 1u : 0u);
    }
}

// Each operation runs twice. With only the expected category's bit switched off, a recorded entry
// would mean the operation belongs to another category; with the defaults, exactly one entry must
// carry the expected kind and feedback.
TEST_F(HapticsTest, NamedOperationsPlayTheirKindInTheirCategory)
{
    struct NamedCase {
        const char* name;
        void (*play)();
        Haptic kind;
        PlatformFeedback feedback;
        HapticCategory category;
    };
    const NamedCase cases[] = {
        {"dragStart", &TarloHaptics::dragStart, Haptic::dragStart, PlatformFeedback::mediumImpact,
         HapticCategory::listsAndMenus},
        {"press", &TarloHaptics::press, Haptic::press, PlatformFeedback::lightImpact, HapticCategory::playbackButtons},
        {"release", &TarloHaptics::release, Haptic::release, PlatformFeedback::selectionClick,
         HapticCategory::playbackButtons},
        {"thresholdOn", &TarloHaptics::thresholdOn, Haptic::thresholdOn, PlatformFeedback::mediumImpact,
         HapticCategory::listsAndMenus},
        {"thresholdOff", &TarloHaptics::thresholdOff, Haptic::thresholdOff, PlatformFeedback::selectionClick,
         HapticCategory::listsAndMenus},
    };
    for (const NamedCase& c : cases) {
        SCOPED_TRACE(c.name);
        performed_.clear();
        TarloHaptics::setPrefs(HapticsPrefs(true, hapticCategoryBit(c.category)));
        c.play();
        EXPECT_TRUE(performed_.empty()) << "its category is the one that gates it";
        TarloHaptics::setPrefs(HapticsPrefs{});
        c.play();
        ASSERT_EQ(performed_.size(), 1u);
        EXPECT_EQ(performed_[0].first, c.kind);
        EXPECT_EQ(performed_[0].second, c.feedback);
    }
    EXPECT_EQ(platformFeedbackOf(Haptic::reject), PlatformFeedback::heavyImpact);
    EXPECT_EQ(platformFeedbackOf(Haptic::longPress), PlatformFeedback::heavyImpact);
    EXPECT_EQ(platformFeedbackOf(Haptic::toggleOn), PlatformFeedback::lightImpact);
    EXPECT_EQ(platformFeedbackOf(Haptic::contextClick), PlatformFeedback::selectionClick);
}

TEST_F(HapticsTest, ALongPressWrapperPlaysFirstAndAMissingCallbackStaysMissing)
{
    EXPECT_FALSE(TarloHaptics::withLongPress({}));
    bool heardFeedbackFirst = false;
    // The callback inspects the recorder while it runs: one entry already there means the feedback
    // came first.
    auto wrapped = TarloHaptics::withLongPress([&] { heardFeedbackFirst = performed_.size() == 1; });
    ASSERT_TRUE(wrapped);
    wrapped();
    EXPECT_TRUE(heardFeedbackFirst);
    EXPECT_EQ(performed_[0].first, Haptic::longPress);
}

// The three preference sets give 1, 0 and 0 recorded entries: the defaults allow likesAndAlerts,
// the second set is off as a whole, and 32 is that category's own bit. The notice must appear each
// time.
TEST_F(HapticsTest, ARefusedRemoteTrackShowsItsErrorWhateverTheHapticsSay)
{
    for (const HapticsPrefs& prefs : {HapticsPrefs{}, HapticsPrefs(false, 0), HapticsPrefs(true, 32)}) {
        performed_.clear();
        TarloHaptics::setPrefs(prefs);
        AppNoticeController notices;
        showRemoteTrackUnavailableNotice(&notices);
        EXPECT_EQ(notices.message(), QStringLiteral("Not available for remote tracks."));
        EXPECT_EQ(notices.levelName(), QStringLiteral("error"));
        EXPECT_EQ(performed_.size(), prefs.allows(HapticCategory::likesAndAlerts) ? 1u : 0u);
        if (!performed_.empty()) {
            EXPECT_EQ(performed_[0].first, Haptic::reject);
        }
    }
}

TEST(AppNoticeScope, TheNearestScopeAboveGetsTheNoticeAndNoneDropsIt)
{
    // The markup below imports Tarlo 1.0, so the types are registered before the engine loads it.
    qml_register_types_Tarlo();
    QQmlEngine engine;
    AppNoticeController shell;
    AppNoticeController login;
    engine.rootContext()->setContextProperty(QStringLiteral("shellNotices"), &shell);
    engine.rootContext()->setContextProperty(QStringLiteral("loginNotices"), &login);
    QQmlComponent component(&engine);
    // "deep" sets no controller itself and sits two levels under the item scoped to shell. "field"
    // lies inside that same item, but its parent "screen" names login. "outside" is a sibling of
    // the scoped item, so no ancestor of it has a controller.
    component.setData(R"(
import QtQuick
import Tarlo 1.0
Item {
    Item { objectName: "outside" }
    Item {
        AppNoticeScope.controller: shellNotices
        Item { Item { objectName: "deep"; function post() { AppNoticeScope.show("Saved", "success") } } }
        Item { objectName: "screen"; AppNoticeScope.controller: loginNotices; Item { objectName: "field" } }
    }
})",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    auto child = [&](const char* name) { return root->findChild<QQuickItem*>(QString::fromLatin1(name)); };
    EXPECT_EQ(appNoticeControllerOf(child("deep")), &shell);
    EXPECT_EQ(appNoticeControllerOf(child("field")), &login) << "the nearer scope wins";
    EXPECT_EQ(appNoticeControllerOf(child("outside")), nullptr);
    QMetaObject::invokeMethod(child("deep"), "post");
    EXPECT_EQ(shell.message(), QStringLiteral("Saved"));
    EXPECT_EQ(shell.levelName(), QStringLiteral("success"));
    // The lookup gives null here, so the post is dropped. The hidden login controller also shows
    // that the post from "deep" went to shell alone.
    showAppNotice(appNoticeControllerOf(child("outside")), QStringLiteral("Nowhere"));
    EXPECT_FALSE(login.visible());
}

} // namespace
} // namespace tarlo
