// The URL opener with a scripted launcher: which addresses reach
// "xdg-open", as one argument, and which are refused.

#include "UI/CURLOpener.h"

#include <string>
#include <vector>

#include "Core/EventTestSupport.h"
#include "ScriptedLauncher.h"

namespace {

// The creator table maps the test tag to CURLOpener. It must be registered before makeChild can
// build an opener from the tag.
const CCreatorTableEntry kURLOpenerTestCreators[] = {
    creatorRow<CURLOpener>("test:url-opener"),
    TRV_CREATOR_END,
};

class URLOpenerTest : public ObjectTestFixture {
protected:
    // Registration comes before makeChild because the tag lookup needs it. Launches without a
    // queued answer report exit status 0, so a launched address logs nothing.
    void SetUp() override {
        ObjectTestFixture::SetUp();
        registerTestCreators(kURLOpenerTestCreators);
        opener = makeChild(root, "test:url-opener", "link");
        launcher.defaultStatus = 0;
    }
    // Sets "url" as it is (no brace expansion) and runs "open-url".
    void openUrl(const std::string& url) {
        // ASSERT_EQ in a void helper returns only from openUrl. If the set fails, "open-url" is
        // skipped, but the calling test goes on.
        ASSERT_EQ(takeErrorText(opener->setAttributeRaw("url", CString::fromUtf8(url.c_str()), true)), "");
        EXPECT_EQ(takeErrorText(opener->runEvent("open-url")), "");
    }

    // started records the argument vector of each launch. answers holds the outcomes that later
    // launches take in turn.
    ScriptedLauncher launcher;
    CObject* opener = nullptr;
};

TEST_F(URLOpenerTest, AddressesLaunchedOrRefused) {
    struct Case {
        const char* url;
        const char* launched;  // the address given to xdg-open; null: refused
    };
    // Spaces and UTF-8 bytes come out percent-encoded: "my presets" becomes "my%20presets" and é's
    // two bytes become %C3%A9. The scheme matches in any letter case. Characters such as ; ( ) $ *
    // pass through, because the address goes to xdg-open as one argument. A quote, a backtick, a
    // newline, DEL, a scheme other than http or https, and an address with no host are all
    // refused.
    const Case cases[] = {
        {"https://example.com/my presets/list?a=1&b=2", "https://example.com/my%20presets/list?a=1&b=2"},
        {"HTTPS://Example.com/", "HTTPS://Example.com/"},
        {"Http://example.com", "Http://example.com"},
        {"http://example.com/a;b=(1)$x*y'", nullptr},
        {"http://example.com/a;b=(1)$x*y", "http://example.com/a;b=(1)$x*y"},
        {"https://example.com/Pr\xC3\xA9set", "https://example.com/Pr%C3%A9set"},
        {"https://example.com/\xF0\x9F\x98\x80", "https://example.com/%F0%9F%98%80"},
        {"javascript:alert(1)", nullptr},
        {"file:///etc/passwd", nullptr},
        {"ftp://example.com/file", nullptr},
        {"example.com/page", nullptr},
        {"/local/page.html", nullptr},
        {"https://example.com/a\nb", nullptr},
        {"https://example.com/\x7F", nullptr},
        {"https://example.com/\"; rm -rf ~; \"", nullptr},
        {"https://example.com/`id`", nullptr},
        {"https://", nullptr},
        {"https:///path", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // started is cleared for each case, so the size check counts only this case's launch.
        launcher.started.clear();
        // The capture is made inside the loop, so it holds only this case's log lines.
        LogCapture log;
        openUrl(c.url);
        if (c.launched) {
            ASSERT_EQ(launcher.started.size(), 1u);
            EXPECT_EQ(launcher.started[0], (std::vector<std::string>{"xdg-open", c.launched}));
            EXPECT_TRUE(log.lines.empty()) << ::testing::PrintToString(log.lines);
        } else {
            EXPECT_TRUE(launcher.started.empty());
            EXPECT_TRUE(log.contains("was not opened")) << ::testing::PrintToString(log.lines);
        }
    }
}

TEST_F(URLOpenerTest, NothingToOpenOrALaunchThatFailsIsLogged) {
    {
        LogCapture log;
        // An empty address never reaches the launcher. It is reported with the word "empty".
        openUrl("");
        EXPECT_TRUE(launcher.started.empty());
        EXPECT_TRUE(log.contains("empty")) << ::testing::PrintToString(log.lines);
    }
    struct Case {
        ScriptedLauncher::Answer answer;
        const char* logged;
    };
    // Each answer is queued for the next launch. A launch failure's text appears in the log as
    // given; a nonzero status 4 appears as "exit status 4".
    const Case cases[] = {
        {{"", 0, "no such program"}, "no such program"},
        {{"", 4, ""}, "exit status 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        launcher.answers.push_back(c.answer);
        LogCapture log;
        openUrl("https://example.com/");
        EXPECT_TRUE(log.contains(c.logged)) << ::testing::PrintToString(log.lines);
    }
}

}  // namespace
