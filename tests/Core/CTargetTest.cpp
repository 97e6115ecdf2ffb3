#include "Core/CTarget.h"

#include "Core/CObjectTree.h"
#include "EventTestSupport.h"

namespace {

class CTargetTest : public EventTestFixture {
protected:
    void SetUp() override {
        EventTestFixture::SetUp();
        ui = makeChild(root, "test:events-owner", "ui");
        owner = make("owner");
        knob = make("knob");
        other = make("other");
    }
    TestListener* make(const char* name) {
        return static_cast<TestListener*>(makeChild(ui, "test:events-listener", name));
    }
    void setName(const char* text) { owner->attributes().getOrCreate("target")->value.setFromText(CString(text)); }
    // Binds ref to the owner's attribute "target" with the change event
    // "target-changed".
    template <typename T>
    void bind(CTarget<T>& ref) {
        ref.init(owner, "", "target-changed", nullptr, "target");
    }
    int senderEntries() { return root->getTree()->senderEntryCount(); }

    CObject* ui = nullptr;
    TestListener* owner = nullptr;
    TestListener* knob = nullptr;
    TestListener* other = nullptr;
};

TEST_F(CTargetTest, ResolvesByNameAtEveryUse) {
    CTarget<TestListener> ref;
    setName("ui.knob");
    bind(ref);
    EXPECT_EQ(owner->targetChanged, 1) << "init runs the change event, with no target";
    EXPECT_EQ(ref.resolve(), knob);
    EXPECT_EQ(owner->targetChanged, 2);
    EXPECT_EQ(ref.get(), knob);
    EXPECT_EQ(owner->targetChanged, 2) << "the same object again is no change";

    setName(".^.other");  // relative to the owner
    EXPECT_EQ(ref.resolve(), other);
    EXPECT_EQ(owner->targetChanged, 3);
    setName("ui.missing");
    EXPECT_EQ(ref.resolve(), nullptr);
    EXPECT_EQ(owner->targetChanged, 4) << "losing the target is a change too";

    // The default name serves only without a name attribute.
    CTarget<TestListener> byAttr;
    owner->attributes().erase("target");
    byAttr.init(owner, "ui.knob", "", nullptr, "target");
    EXPECT_EQ(byAttr.getTargetName().length(), 0);
    EXPECT_EQ(byAttr.resolve(), nullptr);
    CTarget<TestListener> byDefault;
    byDefault.init(owner, "ui.knob", "", nullptr, "");
    EXPECT_EQ(byDefault.resolve(), knob);

    // A number in the attribute is its decimal text.
    TestListener* five = static_cast<TestListener*>(makeChild(root, "test:events-listener", "5"));
    owner->attributes().getOrCreate("target")->value.setInt(5);
    EXPECT_EQ(byAttr.resolve(), five);
}

// The pools hand a freed block out again first, so a replacement of the
// same class under the same name usually lies at the old address: the
// reference must still notice it (by serial) and report the change.
TEST_F(CTargetTest, NoticesAReplacedTargetEvenAtTheSameAddress) {
    CTarget<TestListener> ref;
    setName("ui.knob");
    bind(ref);
    ASSERT_EQ(ref.resolve(), knob);
    const int changes = owner->targetChanged;
    const void* oldAddress = knob;
    const std::uint32_t oldSerial = knob->getSerial();

    CObject::destroy(knob);
    knob = make("knob");
    EXPECT_EQ(static_cast<const void*>(knob), oldAddress) << "expected the block to be reused (the case under test)";
    EXPECT_NE(knob->getSerial(), oldSerial);
    EXPECT_EQ(ref.resolve(), knob);
    EXPECT_EQ(owner->targetChanged, changes + 1);
    EXPECT_EQ(ref.resolve(), knob);
    EXPECT_EQ(owner->targetChanged, changes + 1);
}

TEST_F(CTargetTest, TypeTestsAndCasts) {
    CObject* plain = makeChild(ui, "test:events-iface", "plain");
    setName("ui.plain");
    CTarget<TestListener> wrongClass;
    bind(wrongClass);
    LogCapture log;
    EXPECT_EQ(wrongClass.get(), nullptr);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"NULL pointer usage detected!", "Owner: ui.owner",
                                                    "ObjectName: ui.plain"}));

    CTarget<CObject> any;
    bind(any);
    EXPECT_EQ(any.resolve(), plain);
    CTarget<TestInterface> crossCast;
    bind(crossCast);
    ASSERT_NE(crossCast.resolve(), nullptr);
    EXPECT_EQ(crossCast.resolve()->answer(), 42);
    EXPECT_EQ(dynamic_cast<CObject*>(crossCast.resolve()), plain);
    setName("ui.knob");
    EXPECT_EQ(crossCast.resolve(), nullptr);
}

TEST_F(CTargetTest, MissesAreLoggedWhenRequiredOrGot) {
    CTarget<TestListener> unbound;
    {
        LogCapture log;
        EXPECT_EQ(unbound.resolve(), nullptr);
        EXPECT_TRUE(log.lines.empty());
        EXPECT_EQ(unbound.get(), nullptr);
        EXPECT_EQ(log.lines, (std::vector<std::string>{"NULL pointer usage detected!", "ObjectName: "}));
        log.lines.clear();
        unbound.isRequired = true;
        EXPECT_EQ(unbound.resolve(), nullptr);
        EXPECT_EQ(log.lines, (std::vector<std::string>{"Target object not found:  (attr: )"}));
    }
    CTarget<TestListener> ref;
    setName("ui.none");
    bind(ref);
    EXPECT_FALSE(ref.isRequired) << "init clears it";
    ref.isRequired = true;
    LogCapture log;
    EXPECT_EQ(ref.resolve(), nullptr);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Target object not found: ui.none (attr: target)",
                                                    "Owner: ui.owner"}));
    unbound.reset();  // never bound: only clears
    EXPECT_FALSE(unbound.isRequired);
}

TEST_F(CTargetTest, SubscriptionsMoveOnlyWhenBoundAgain) {
    CTarget<TestListener> ref;
    ref.listen("ping", "pong");  // recorded; init subscribes it
    setName("ui.knob");
    bind(ref);
    EXPECT_EQ(utf8(ref.getTargetPath()), "ui.knob");
    knob->fireEvent("ping", false);
    EXPECT_EQ(eventCallNames(), (std::vector<std::string>{"ui.owner:pong"}));

    // Following a new name at once, but still listening under the old one.
    setName("ui.other");
    EXPECT_EQ(ref.resolve(), other);
    clearEventCalls();
    other->fireEvent("ping", false);
    knob->fireEvent("ping", false);
    EXPECT_EQ(eventCallNames(), (std::vector<std::string>{"ui.owner:pong"}));

    // Bound again: the subscription moves.
    bind(ref);
    clearEventCalls();
    knob->fireEvent("ping", false);
    EXPECT_TRUE(eventCalls().empty());
    other->fireEvent("ping", false);
    EXPECT_EQ(eventCallNames(), (std::vector<std::string>{"ui.owner:pong"}));

    // A replaced target's events arrive without rebinding.
    CObject::destroy(other);
    other = make("other");
    clearEventCalls();
    other->fireEvent("ping", false);
    EXPECT_EQ(eventCallNames(), (std::vector<std::string>{"ui.owner:pong"}));

    // listen after init subscribes at once; a second handler for the same
    // event waits for the next init (the registry keeps the first).
    ref.listen("pong", "ping");
    ref.listen("pong", "pong");
    clearEventCalls();
    other->fireEvent("pong", false);
    EXPECT_EQ(eventCallNames(), (std::vector<std::string>{"ui.owner:ping"}));
}

TEST_F(CTargetTest, ResetAndDestructionStopTheSubscriptions) {
    const int before = senderEntries();
    {
        CTarget<TestListener> ref;
        setName("ui.knob");
        bind(ref);
        ref.listen("ping", "pong");
        EXPECT_EQ(senderEntries(), before + 1);
    }
    EXPECT_EQ(senderEntries(), before);
    knob->fireEvent("ping", false);
    EXPECT_TRUE(eventCalls().empty());

    CTarget<TestListener> empty;
    setName("");
    bind(empty);
    empty.listen("ping", "pong");
    EXPECT_EQ(senderEntries(), before) << "an empty name subscribes nothing";
    EXPECT_EQ(empty.resolve(), nullptr);
}

TEST_F(CTargetTest, ChangeHandlersMayUseTheReference) {
    CTarget<TestListener> ref;
    TestListener* seen = nullptr;
    owner->changeAction = [&](TestListener*) { seen = ref.get(); };
    setName("ui.knob");
    bind(ref);
    // init's run (no target yet) looked the target up: that lookup ran the
    // change event once more, nested, and saw no further change.
    EXPECT_EQ(owner->targetChanged, 2);
    EXPECT_EQ(seen, knob);
    EXPECT_EQ(ref.resolve(), knob);
    EXPECT_EQ(owner->targetChanged, 2);
    owner->changeAction = nullptr;
}

TEST_F(CTargetTest, ViewAreaRequestsFollowTheTarget) {
    CTarget<TestListener> ref;
    setName("ui.knob");
    bind(ref);
    ASSERT_EQ(ref.resolve(), knob);
    ref.listen("view-area-update", "pong");
    EXPECT_EQ(knob->viewAreaRequests, 0) << "no request until the target changes";
    setName("ui.other");
    EXPECT_EQ(ref.resolve(), other);
    EXPECT_EQ(other->viewAreaRequests, 1);
    EXPECT_EQ(ref.resolve(), other);
    EXPECT_EQ(other->viewAreaRequests, 1);
}

}  // namespace
