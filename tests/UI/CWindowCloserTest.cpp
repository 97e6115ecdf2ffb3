// The window closer: every root view of a close request is asked, answers
// come at once or later, and only a request that all confirmed closes the
// window.

#include "UI/CWindowCloser.h"

#include <string>
#include <vector>

#include "UI/WindowTestSupport.h"

namespace {

using Names = std::vector<std::string>;

class CWindowCloserTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        main = window("main");
        ASSERT_NE(main, nullptr);
        p1 = window("p1", {}, 0, 0, true, main->getRootView());
        p2 = window("p2", {}, 0, 0, true, main->getRootView());
        ASSERT_TRUE(p1 && p2);
        takeEvents();
    }
    // The closer's answer event for the view's own name.
    CError* answer(CView* view, std::uint32_t id, bool confirm) {
        CAttrMap args;
        args.getOrCreate("queue-id")->value.setInt(static_cast<std::int32_t>(id));
        args.getOrCreate("window")->value.setText(view->getFullName());
        return closer->runEvent(CString(confirm ? "confirm-close-window" : "deny-close-window"), args);
    }
    // Each root view answers "pre-close-window" by its letter: c confirms,
    // d denies, f fails, - stays silent.
    void answerWith(TestWindow* w, char letter) {
        rootOf(w)->hook = [this, letter](TestWindowView* self, const std::string& event, CAttrMap* args) -> CError* {
            if (event != "pre-close-window") return nullptr;
            const auto id = static_cast<std::uint32_t>(args->findAttr("queue-id")->getInt());
            if (letter == 'c' || letter == 'd') return answer(self, id, letter == 'c');
            if (letter == 'f') return TRV_ERROR("@trvstr_Test_close_Fail Not now.");
            return nullptr;
        };
    }

    TestWindow* main = nullptr;
    TestWindow* p1 = nullptr;
    TestWindow* p2 = nullptr;
};

TEST_F(CWindowCloserTest, OnlyARequestThatEveryRootViewConfirmedClosesTheWindow) {
    const Names askedAll{"p2:pre-close-window", "p1:pre-close-window", "main:pre-close-window"};
    struct Case {
        const char* answers;  // for p2, p1, main: the request's order
        Names asked;
        bool closed;
        bool stays;  // the request is still waiting
    };
    const Case cases[] = {
        {"ccc", askedAll, true, false},
        {"dcc", {"p2:pre-close-window"}, false, false},
        {"ccd", askedAll, false, false},
        {"c-c", askedAll, false, true},
        {"-dc", askedAll, false, true},
        {"cfc", {"p2:pre-close-window", "p1:pre-close-window"}, false, false},
    };
    for (const Case& c : cases) {
        answerWith(p2, c.answers[0]);
        answerWith(p1, c.answers[1]);
        answerWith(main, c.answers[2]);
        main->performCloses = 0;
        LogCapture log;
        const std::uint32_t id = closer->getNextQueueId();
        ASSERT_EQ(takeErrorText(shared->closeWindow(main)), "") << c.answers;

        Names expected = c.asked;
        if (c.closed) expected.push_back("ui.main.window:perform-close-window");
        EXPECT_EQ(takeEvents(), expected) << c.answers;
        EXPECT_EQ(main->performCloses, c.closed ? 1 : 0) << c.answers;
        EXPECT_EQ(closer->findRequest(id) != nullptr, c.stays) << c.answers;
        // A failing question is logged before the close is given up.
        EXPECT_EQ(log.contains("Not now."), std::string(c.answers).find('f') != std::string::npos) << c.answers;
        closer->removeRequest(id);
    }
}

TEST_F(CWindowCloserTest, LaterAnswersFinishOrCancelAWaitingRequest) {
    for (TestWindow* w : {main, p1, p2}) answerWith(w, '-');
    struct Case {
        const char* what;
        std::vector<std::pair<TestWindow*, char>> answers;  // in arrival order
        bool closed;
        bool stays;
    };
    const Case cases[] = {
        {"all confirm out of order", {{main, 'c'}, {p2, 'c'}, {p1, 'c'}}, true, false},
        {"first in the list denies", {{p2, 'd'}}, false, false},
        {"a denial after the confirmations before it", {{p2, 'c'}, {p1, 'd'}}, false, false},
        // An unanswered window before the denial keeps the request; it can
        // never close, since the denial stands.
        {"a denial behind an open question", {{p1, 'd'}, {p2, 'c'}, {main, 'c'}}, false, true},
        {"a window answers twice: the last answer counts", {{p2, 'c'}, {p2, 'd'}}, false, false},
    };
    for (const Case& c : cases) {
        main->performCloses = 0;
        const std::uint32_t id = closer->getNextQueueId();
        ASSERT_EQ(takeErrorText(shared->closeWindow(main)), "") << c.what;
        takeEvents();
        for (const auto& [w, letter] : c.answers)
            ASSERT_EQ(takeErrorText(answer(w->getRootView(), id, letter == 'c')), "") << c.what;
        EXPECT_EQ(main->performCloses, c.closed ? 1 : 0) << c.what;
        EXPECT_EQ(closer->findRequest(id) != nullptr, c.stays) << c.what;
        closer->removeRequest(id);
    }
}

TEST_F(CWindowCloserTest, AnswersForUnknownRequestsOrWindowsChangeNothing) {
    const std::uint32_t id = closer->newRequest(main->getFullName());
    closer->addWindow(id, main->getRootView()->getFullName());
    closer->addWindow(id, p1->getRootView()->getFullName());
    EXPECT_EQ(takeErrorText(answer(p2->getRootView(), id, false)), "") << "not in the request";
    EXPECT_EQ(takeErrorText(answer(main->getRootView(), id + 1, true)), "") << "no such request";
    const CWindowCloseRequest* request = closer->findRequest(id);
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->answered[0] + request->answered[1], 0);
    EXPECT_FALSE(closer->isDenied(id));
    EXPECT_FALSE(closer->isDenied(id + 1));

    // Queue ids keep counting after requests went.
    closer->removeRequest(id);
    EXPECT_EQ(closer->newRequest(main->getFullName()), id + 1);
    EXPECT_EQ(closer->getRequestCount(), 1);

    // A request without windows closes at once.
    const std::uint32_t empty = closer->newRequest(p1->getFullName());
    ASSERT_EQ(takeErrorText(closer->requestClose(empty)), "");
    EXPECT_EQ(p1->performCloses, 1);
    EXPECT_EQ(closer->findRequest(empty), nullptr);
}

}  // namespace
