/*
 * Tests of class information and the creator registry. Two test classes bind attribute and event
 * names to virtual methods through the TRV_CLASS_INFO macros, and a creator table registers them
 * under test tags. The fixture looks up a tag's CClassInfo and calls its attribute trampolines
 * directly, so the tests can see which method each table reaches and how errors are framed. Other
 * tests check that every class gets release-child-bridged, and that duplicate tags, lazy filling
 * under concurrent look-ups and tables with nothing to register behave as the registry promises.
 */
#include "Core/CClassInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Core/CObject.h"
#include "ObjectTestSupport.h"

namespace {

// A class with attribute and event bindings, and one that rebinds "width".
class CTestBase : public CObject {
    TRV_OBJECT_CLASS(CTestBase, CObject)
public:
    // Set by every handler with a text naming the method and its argument, so tests can tell which
    // binding ran.
    std::string lastCall;

    // Reads the value as an int; callAttr always stores one.
    virtual CError* attrWidth(const CAttrValue& value) {
        lastCall = "base width " + std::to_string(value.getInt());
        return nullptr;
    }
    virtual CError* attrFail(const CAttrValue&) {
        // The error text expected by the test is "Boom now.", so the leading @-key is not part of
        // the message and %1 takes "now".
        return TRV_ERROR("@trvstr_CTestBase_attrFail_Boom Boom %1.", "now");
    }
    virtual CError* onPress() {
        lastCall = "base press";
        return nullptr;
    }
    // Takes the event arguments as a map; "-" marks a call without an "item" entry.
    virtual CError* onPopupResult(CAttrMap& args) {
        const CAttrValue* item = args.findAttr("item");
        lastCall = "popup " + (item ? utf8(item->getText()) : std::string("-"));
        return nullptr;
    }
};

// Binds two attributes and two events; the filled record ends up with three events, the third
// being release-child-bridged.
TRV_CLASS_INFO_BEGIN(CTestBase)
    TRV_BIND_ATTR("width", attrWidth);
    TRV_BIND_ATTR("fail", attrFail);
    TRV_BIND_EVENT("press", onPress);
    // An argument-taking binding: its record has takesArgs 1, handlerArgs set and handler null.
    TRV_BIND_EVENT_ARGS("popup-result", onPopupResult);
TRV_CLASS_INFO_END

class CTestDerived : public CTestBase {
    TRV_OBJECT_CLASS(CTestDerived, CTestBase)
public:
    // Negates so a call through this binding is distinguishable from one through attrWidth.
    virtual CError* attrWidthNegated(const CAttrValue& value) {
        lastCall = "derived width " + std::to_string(-value.getInt());
        return nullptr;
    }
};

// Rebinds only "width"; "fail", "press" and "popup-result" come from the base's bindings.
TRV_CLASS_INFO_BEGIN(CTestDerived)
    TRV_BIND_ATTR("width", attrWidthNegated);
TRV_CLASS_INFO_END

const CCreatorTableEntry kClassInfoTestCreators[] = {
    creatorRow<CTestBase>("test:classinfo-base"),
    creatorRow<CTestDerived>("test:classinfo-derived"),
    creatorRow<CTestDerived, CTestBase>("test:classinfo-derived-as-base"),
    {"test:classinfo-plain", &CObject::create, &CObject::initClassInfo},
    TRV_CREATOR_END,
};

class CClassInfoTest : public ObjectTestFixture {
protected:
    void SetUp() override {
        ObjectTestFixture::SetUp();
        // Makes the test tags known before each test looks them up.
        registerTestCreators(kClassInfoTestCreators);
    }
    // Null for an unknown tag; callers assert before dereferencing.
    static CClassInfo* info(const char* tag) {
        const CCreatorEntry* entry = CClassRegistry::findCreator(CString(tag));
        return entry ? entry->info : nullptr;
    }
    // Stores the int and calls the trampoline the attribute table holds for name. The look-up
    // result is called without a check, so name must be bound in that table.
    static CError* callAttr(CClassInfo* info, CObject* object, const char* name, int value) {
        CAttrValue v;
        v.setInt(value);
        return info->attrs.lookup(CString(name))(object, v);
    }
};

// Each row has its own tables holding its base's bindings; a rebinding
// replaces the base's entry in the derived tables only.
TEST_F(CClassInfoTest, DerivedBindingReplacesBaseInItsOwnTableOnly) {
    CClassInfo* base = info("test:classinfo-base");
    CClassInfo* derived = info("test:classinfo-derived");
    CClassInfo* sharedFn = info("test:classinfo-derived-as-base");
    ASSERT_TRUE(base && derived && sharedFn);
    // The row passing both classes to creatorRow gets a record of its own, not the base's.
    EXPECT_NE(base, sharedFn);  // same function, separate records

    auto* object = static_cast<CTestDerived*>(makeChild(root, "test:classinfo-derived", "d"));
    ASSERT_NE(object, nullptr);
    // A derived object uses the derived record's tables, not the base's.
    EXPECT_EQ(object->getClassAttrTable(), &derived->attrs);
    EXPECT_EQ(object->getClassEventTable(), &derived->events);

    // An empty error text means the call returned no error.
    EXPECT_EQ(takeErrorText(callAttr(derived, object, "width", 5)), "");
    EXPECT_EQ(object->lastCall, "derived width -5");
    // The base table on the same object calls attrWidth, which the derived class does not
    // override, so each table reaches its own bound method.
    EXPECT_EQ(takeErrorText(callAttr(base, object, "width", 5)), "");
    EXPECT_EQ(object->lastCall, "base width 5");

    // Inherited bindings are the base's own handlers.
    EXPECT_EQ(derived->events.lookup(CString("press"))->handler, base->events.lookup(CString("press"))->handler);
    // width (rebound) and fail.
    EXPECT_EQ(derived->attrs.count(), 2);
    EXPECT_EQ(derived->events.count(), 3);  // press, popup-result, release-child-bridged
}

TEST_F(CClassInfoTest, EventBindingsCallTheirOperations) {
    auto* object = static_cast<CTestBase*>(makeChild(root, "test:classinfo-base", "b"));
    ASSERT_NE(object, nullptr);
    CEventHandlerMap* events = object->getClassEventTable();

    const CEventHandler* press = events->lookup(CString("press"));
    ASSERT_NE(press, nullptr);
    // A plain binding takes no arguments: handlerArgs is null and handler is called with the
    // object alone.
    EXPECT_EQ(press->takesArgs, 0);
    EXPECT_EQ(press->handlerArgs, nullptr);
    EXPECT_EQ(takeErrorText(press->handler(object)), "");
    EXPECT_EQ(object->lastCall, "base press");

    const CEventHandler* popup = events->lookup(CString("popup-result"));
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->takesArgs, 1);
    // The reverse of press: only handlerArgs is set.
    EXPECT_EQ(popup->handler, nullptr);
    CAttrMap args;
    // The map entry is created empty and then given text, as a caller building event arguments
    // would do.
    args.getOrCreate("item")->value.setFromText(CString("Save"));
    EXPECT_EQ(takeErrorText(popup->handlerArgs(object, args)), "");
    EXPECT_EQ(object->lastCall, "popup Save");
}

// The trampoline passes the operation's error up with a frame of its
// binding line.
TEST_F(CClassInfoTest, HandlerErrorGetsFrameOfBinding) {
    CObject* object = makeChild(root, "test:classinfo-base", "b");
    ASSERT_NE(object, nullptr);
    std::string text = takeErrorText(callAttr(info("test:classinfo-base"), object, "fail", 0));
    // Message, the frame where it arose, the frame of the binding.
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_EQ(text.substr(0, text.find('\n')), "Boom now.");
    // The file name is found at two different positions, so both frames point into this file: one
    // where TRV_ERROR ran and one at the "fail" binding.
    EXPECT_NE(text.rfind("CClassInfoTest.cpp( "), text.find("CClassInfoTest.cpp( ")) << text;
}

// A tag whose class binds nothing still has "release-child-bridged".
TEST_F(CClassInfoTest, EveryClassHasReleaseChildBridged) {
    // Includes the plain tag, whose info function is CObject::initClassInfo and binds nothing
    // itself.
    for (const char* tag : {"test:classinfo-plain", "test:classinfo-base", "test:classinfo-derived"}) {
        SCOPED_TRACE(tag);
        const CEventHandler* handler = info(tag)->events.lookup(CString("release-child-bridged"));
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(handler->takesArgs, 1);
        // Each class's entry calls the same CObject handler.
        EXPECT_EQ(handler->handlerArgs, &CObject::eventReleaseChildBridged);
    }
    // The built-in entry adds an event only; the attribute table stays empty.
    EXPECT_EQ(info("test:classinfo-plain")->attrs.count(), 0);
}

// A duplicate tag fails with the tag in the text, keeps the first entry and
// skips the rest of its table.
TEST(CClassRegistryTest, DuplicateTagIsErrorAndFirstStays) {
    static const CCreatorTableEntry first[] = {creatorRow<CTestBase>("test:classinfo-dup"), TRV_CREATOR_END};
    static const CCreatorTableEntry second[] = {
        creatorRow<CTestDerived>("test:classinfo-dup-before"),
        creatorRow<CTestDerived>("test:classinfo-dup"),
        creatorRow<CTestDerived>("test:classinfo-dup-after"),
        TRV_CREATOR_END,
    };
    registerTestCreators(first);
    // Registered once per program, so that repeated runs see the same state.
    static const std::string text = takeErrorText(CClassRegistry::registerCreators(second));

    // Only the first line is compared; the rest holds frames.
    EXPECT_EQ(text.substr(0, text.find('\n')), "Creator for 'test:classinfo-dup' has already been registered.");
    // A frame from the registry itself.
    EXPECT_NE(text.find("CClassInfo.cpp( "), std::string::npos) << text;
    // The first registration stays: its creator is still CTestBase::create.
    EXPECT_EQ(CClassRegistry::findCreator(CString("test:classinfo-dup"))->creator, &CTestBase::create);
    // Rows before the duplicate are registered; registration stops at the duplicate, so the row
    // after it is not.
    EXPECT_NE(CClassRegistry::findCreator(CString("test:classinfo-dup-before")), nullptr);
    EXPECT_EQ(CClassRegistry::findCreator(CString("test:classinfo-dup-after")), nullptr);
}

// Atomic because the fill may run on any of the look-up threads.
std::atomic<int> gCountedFills{0};

// Counts each fill, then binds exactly what CTestBase does.
void countedClassInfo(CClassInfo* info) {
    gCountedFills.fetch_add(1);
    CTestBase::initClassInfo(info);
}

// A tag's class information is filled at its first look-up, not at
// registration, and once, also when several threads look it up at once.
TEST(CClassRegistryTest, ClassInfoFilledOnceAtFirstLookUp) {
    static int run = 0;  // a tag of its own for every repetition of the test
    const std::string tag = "test:classinfo-counted-" + std::to_string(run++);
    // Table and tag live only during this test.
    const CCreatorTableEntry table[] = {{tag.c_str(), &CTestBase::create, &countedClassInfo}, TRV_CREATOR_END};
    // Reset because the counter is shared by every repetition.
    gCountedFills = 0;
    ASSERT_EQ(takeErrorText(CClassRegistry::registerCreators(table)), "");
    // Still zero: registering does not fill the record.
    EXPECT_EQ(gCountedFills.load(), 0);

    constexpr int kThreads = 6;
    // Released only after all threads exist, so their look-ups overlap as closely as possible.
    std::atomic<bool> go{false};
    std::vector<const CClassInfo*> seen(kThreads);
    std::vector<int> bound(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            const CCreatorEntry* entry = CClassRegistry::findCreator(CString(tag.c_str()));
            seen[i] = entry ? entry->info : nullptr;
            // 1 only if the record this thread saw already holds both bindings, so a thread that
            // saw a half-filled record would record 0.
            bound[i] = entry && entry->info->attrs.lookup(CString("width")) && entry->info->events.lookup(CString("press"));
        });
    }
    go.store(true, std::memory_order_release);
    for (std::thread& thread : threads) thread.join();

    // Six concurrent first look-ups, one fill.
    EXPECT_EQ(gCountedFills.load(), 1);
    ASSERT_NE(seen[0], nullptr);
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(seen[i], seen[0]);
        EXPECT_EQ(bound[i], 1);
    }
    // A later look-up finds the record filled and does not call the info function again.
    CClassRegistry::findCreator(CString(tag.c_str()));
    EXPECT_EQ(gCountedFills.load(), 1);
}

TEST(CClassRegistryTest, EmptyTableRegistersNothing) {
    static const CCreatorTableEntry empty[] = {TRV_CREATOR_END};
    // This table has no TRV_CREATOR_END; the row with a null creator ends it, so the second row is
    // never read.
    static const CCreatorTableEntry nullFirst[] = {{"test:classinfo-null", nullptr, &CObject::initClassInfo},
                                                   creatorRow<CTestBase>("test:classinfo-never")};
    const int before = CClassRegistry::creatorCount();
    EXPECT_EQ(CClassRegistry::registerCreators(empty), nullptr);
    EXPECT_EQ(CClassRegistry::registerCreators(nullFirst), nullptr);
    // A null table pointer is also accepted and returns no error.
    EXPECT_EQ(CClassRegistry::registerCreators(nullptr), nullptr);
    // None of the three calls added a creator.
    EXPECT_EQ(CClassRegistry::creatorCount(), before);
    EXPECT_EQ(CClassRegistry::findCreator(CString("test:classinfo-never")), nullptr);
}

}  // namespace
