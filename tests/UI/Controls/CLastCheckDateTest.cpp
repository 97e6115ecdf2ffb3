// The update-check link: its title from the template and the date kept in
// temporary application data, "check" opening the page through the URL
// opener with a scripted launcher, and the date stored only once the browser
// was launched. Dates on a fixed clock in a fixed time zone (UTC-5).

#include "UI/Controls/CLastCheckDate.h"

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "Core/AppDataTestSupport.h"
#include "Core/CAppData.h"
#include "Core/EventTestSupport.h"
#include "UI/CURLOpener.h"
#include "UI/ScriptedLauncher.h"
#include "UI/TextViewTestSupport.h"

namespace {

const CCreatorTableEntry kLastCheckDateTestCreators[] = {
    creatorRow<CLastCheckDate>("test:lcd-link"),
    creatorRow<CURLOpener>("test:lcd-url-opener"),
    TRV_CREATOR_END,
};

// 2026-12-04 03:00 UTC: the evening of Dec 3 five hours west.
constexpr std::time_t kEveningOfDec3 = 1796353200;
std::time_t fixedClock() { return kEveningOfDec3; }

const char* const kTemplate = "(last checked on %date%)";
const char* const kPage = "https://example.com/version-check";

class CLastCheckDateTest : public TextViewTest {
protected:
    void SetUp() override {
        TextViewTest::SetUp();
        registerTestCreators(kLastCheckDateTestCreators);
        const char* zone = std::getenv("TZ");
        hadZone = zone != nullptr;
        if (zone) previousZone = zone;
        setenv("TZ", "EST5", 1);
        tzset();
        CLastCheckDate::setClock(&fixedClock);
        ASSERT_TRUE(appData.ok());
        launcher.defaultStatus = 0;
        // The desktop's opener is installed.
        launcher.programs.insert("xdg-open");
        makeMain(1.0);
    }
    void TearDown() override {
        if (main) {
            CObject::destroy(main);
            main = nullptr;
        }
        deliver();
        CLastCheckDate::setClock(nullptr);
        if (hadZone)
            setenv("TZ", previousZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        TextViewTest::TearDown();
    }
    // A link below main with the template as its title and, unless url is
    // null, its ".url-opener" child.
    CLastCheckDate* link(const char* name, const char* url = kPage, const char* title = kTemplate) {
        auto* made = dynamic_cast<CLastCheckDate*>(
            make(main, name, "test:lcd-link", {{"font-name", "shared::text-fonts"}, {"title", title}}));
        if (made && url) {
            CObject* opener = make(made, "url-opener", "test:lcd-url-opener", {});
            if (opener) {
                EXPECT_EQ(takeErrorText(opener->setAttributeRaw("url", CString::fromUtf8(url), true)), "");
            }
        }
        return made;
    }
    int deliver() { return static_cast<TestBridgeOwner*>(ui)->bridge()->deliver(); }
    static std::string title(CLastCheckDate* l) { return utf8(l->getAttrStr("title")); }
    std::string stored() { return utf8(appData.local()->readString(CString("last-check-date"), CString("<none>"))); }

    apptest::CTempAppData appData;
    ScriptedLauncher launcher;
    bool hadZone = false;
    std::string previousZone;
};

TEST_F(CLastCheckDateTest, DateTextIsLocalWithEnglishMonthAndPlainDay) {
    const struct {
        std::time_t t;
        const char* text;
    } cases[] = {
        {kEveningOfDec3, "Dec 3, 2026"},   // 03:00 UTC on the 4th
        {1798779599, "Dec 31, 2026"},      // 04:59:59 UTC on Jan 1, 2027
        {1784116800, "Jul 15, 2026"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8(CLastCheckDate::formatDate(c.t)), c.text) << c.t;
    }
}

TEST_F(CLastCheckDateTest, TitleFollowsTemplateAndStoredDate) {
    const struct {
        const char* stored;  // null: no item
        const char* title;   // the template
        const char* shown;
    } cases[] = {
        {nullptr, kTemplate, ""},
        {"Dec 3, 2026", kTemplate, "(last checked on Dec 3, 2026)"},
        {"Dec 3, 2026", "%date% / %date%", "Dec 3, 2026 / Dec 3, 2026"},
        {"Dec 3, 2026", "Check for updates", "Check for updates"},
        // A stored text holding the placeholder is shown, not expanded again.
        {"%date%!", "on %date%", "on %date%!"},
        // The stored text is outside data: shown as it is, never expanded.
        {"{font-name}", "on %date%", "on {font-name}"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(index);
        appData.local()->writeString(CString("last-check-date"), CString(c.stored ? c.stored : ""), nullptr);
        CLastCheckDate* l = link(("link" + std::to_string(index++)).c_str(), kPage, c.title);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(title(l), c.shown);
    }
}

TEST_F(CLastCheckDateTest, CheckOpensThePageAndRecordsTheDateOnceLaunched) {
    CLastCheckDate* first = link("first");
    CLastCheckDate* other = link("other");
    ASSERT_TRUE(first && other);
    EXPECT_EQ(title(first), "");
    ASSERT_EQ(takeErrorText(first->runEvent(CString("check"))), "");
    // The page is asked for through the bridge, after "check" returned.
    EXPECT_TRUE(launcher.started.empty());
    EXPECT_EQ(stored(), "<none>");
    deliver();
    ASSERT_EQ(launcher.started.size(), 1u);
    EXPECT_EQ(launcher.started[0], (std::vector<std::string>{"xdg-open", kPage}));
    EXPECT_EQ(stored(), "Dec 3, 2026");
    EXPECT_EQ(title(first), "(last checked on Dec 3, 2026)");
    EXPECT_EQ(deliver(), 0);
    EXPECT_EQ(launcher.started.size(), 1u);
    // A link already open keeps its title; one opened now (the next editor)
    // shows the date after its own initialisation.
    EXPECT_EQ(title(other), "");
    CLastCheckDate* later = link("later");
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(title(later), "(last checked on Dec 3, 2026)");
}

TEST_F(CLastCheckDateTest, NothingRecordedUnlessTheBrowserWasLaunched) {
    const struct {
        const char* name;
        const char* url;  // null: no opener child
        const char* failure;
        const char* logged;
        size_t launches;
    } cases[] = {
        {"no-opener", nullptr, "", ".url-opener", 0},
        {"file", "file:///etc/passwd", "", "only http and https", 0},
        {"empty", "", "", "empty", 0},
        {"spawn", kPage, "no such program", "no such program", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        appData.local()->writeString(CString("last-check-date"), CString("Nov 1, 2026"), nullptr);
        CLastCheckDate* l = link(c.name, c.url);
        ASSERT_NE(l, nullptr);
        launcher.started.clear();
        if (*c.failure) launcher.answers.push_back({"", 0, c.failure});
        LogCapture log;
        ASSERT_EQ(takeErrorText(l->runEvent(CString("check"))), "");
        deliver();
        EXPECT_EQ(launcher.started.size(), c.launches);
        EXPECT_TRUE(log.contains(c.logged)) << ::testing::PrintToString(log.lines);
        EXPECT_EQ(stored(), "Nov 1, 2026");
        EXPECT_EQ(title(l), "(last checked on Nov 1, 2026)");
    }
}

// Without the desktop's opener nothing is started and nothing recorded (the
// user is told in the editor's error window).
TEST_F(CLastCheckDateTest, WithoutTheDesktopsOpenerNothingIsStarted) {
    launcher.programs.erase("xdg-open");
    appData.local()->writeString(CString("last-check-date"), CString("Nov 1, 2026"), nullptr);
    CLastCheckDate* l = link("no-xdg-open");
    ASSERT_NE(l, nullptr);
    launcher.started.clear();
    ASSERT_EQ(takeErrorText(l->runEvent(CString("check"))), "");
    deliver();
    EXPECT_TRUE(launcher.started.empty());
    EXPECT_EQ(stored(), "Nov 1, 2026");
}

}  // namespace
