/*
 * Tests how CAudioParamCollector names and hands out parameters. getParam creates a parameter once
 * per name and offers it to registries by prefix and kind. The registry list is kept longest
 * prefix first, and bindRegistries offers parameters that existed before a registry once. Remaps
 * follow chains and refuse cycles, and listeners run in address order and may detach during a
 * call. The last tests share values between two worlds, each with its own converter, through one
 * TestStore.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "ParamTestWorld.h"

using namespace prm3;

namespace {

class CAudioParamCollectorTest : public ParamWorldFixture {
protected:
    CAudioParam* get(const char* name) { return world->collector->getParam(CString(name)); }
    std::vector<std::string> listNames() {
        std::vector<std::string> names;
        // Names come back in the order of getRegistryList, converted by narrow.
        for (CAudioParamRegistryBase* r : world->collector->getRegistryList()) names.push_back(narrow(r->getFullName()));
        return names;
    }
};

TEST_F(CAudioParamCollectorTest, ParametersAreCreatedOnceByName) {
    TestRegistry* registry = world->addRegistry("reg", "a.");
    world->collector->bindRegistries();
    CAudioParam* first = get("a.x");
    // A second lookup of the same name must return the first parameter and offer nothing again.
    EXPECT_EQ(get("a.x"), first);
    EXPECT_EQ(narrow(first->getFullName()), "a.x");
    EXPECT_EQ(first->collector, world->collector);
    EXPECT_EQ(registry->taken, std::vector<std::string>{"a.x"});
}

TEST_F(CAudioParamCollectorTest, OffersFollowHierarchyAndKind) {
    // The registry made with the third argument true keeps a.b.x from both plain registries, while
    // a.c reaches both plain registries whose prefix it starts with.
    TestRegistry* enumAB = world->addRegistry("enumAB", "a.b.", true);
    TestRegistry* plainA = world->addRegistry("plainA", "a.");
    TestRegistry* plainAll = world->addRegistry("plainAll", "");
    world->collector->bindRegistries();
    get("a.b.x");
    get("a.c");
    get("a.");
    EXPECT_EQ(enumAB->taken, std::vector<std::string>{"a.b.x"});
    // A name equal to the prefix is not offered to that registry.
    EXPECT_EQ(plainA->taken, std::vector<std::string>{"a.c"});  // "a." equals the prefix: not taken
    EXPECT_EQ(plainAll->taken, (std::vector<std::string>{"a.c", "a."}));
}

TEST_F(CAudioParamCollectorTest, RegistriesAreListedLongestPrefixFirst) {
    TestRegistry* x = world->addRegistry("x", "x.");
    world->addRegistry("abc", "abc.");
    world->addRegistry("y", "y.");
    // abc. is longest, so it comes first; x. and y. have equal length.
    EXPECT_EQ(listNames(), (std::vector<std::string>{"abc", "x", "y"}));
    EXPECT_EQ(world->collector->findRegistry(CString("y")), world->collector->getRegistryList()[2]);
    // findRegistry matches the whole registry name, so yy finds nothing.
    EXPECT_EQ(world->collector->findRegistry(CString("yy")), nullptr);
    world->collector->removeRegistry(x);
    EXPECT_EQ(listNames(), (std::vector<std::string>{"abc", "y"}));
    // Removing a registry that is no longer listed changes nothing.
    world->collector->removeRegistry(x);  // no longer there
    EXPECT_EQ(listNames().size(), 2u);
}

TEST_F(CAudioParamCollectorTest, BindingOffersExistingParametersOnce) {
    get("a.z");
    get("a.m");
    TestRegistry* registry = world->addRegistry("reg", "a.");
    // Parameters that exist before a registry is added are not offered to it until bindRegistries.
    EXPECT_TRUE(registry->taken.empty());
    world->collector->bindRegistries();
    EXPECT_EQ(registry->taken, (std::vector<std::string>{"a.m", "a.z"}));  // ascending name order
    // A second bindRegistries neither binds the registry again nor offers the parameters twice.
    EXPECT_EQ(registry->bindCount, 1);
    world->collector->bindRegistries();
    EXPECT_EQ(registry->bindCount, 1);
    EXPECT_EQ(registry->taken.size(), 2u);
}

TEST_F(CAudioParamCollectorTest, RemappingFollowsChainsAndRefusesCycles) {
    CAudioParamCollector* c = world->collector;
    // A name without a remap resolves to its own parameter.
    EXPECT_EQ(c->getParamRemapped(CString("a")), get("a"));
    EXPECT_TRUE(c->addParamRemap(CString("a"), CString("b")));
    EXPECT_TRUE(c->addParamRemap(CString("b"), CString("c")));
    // c to a would close the loop a, b, c, so it is refused, as is a remap of a name to itself.
    EXPECT_FALSE(c->addParamRemap(CString("c"), CString("a")));
    EXPECT_FALSE(c->addParamRemap(CString("d"), CString("d")));
    // The chain a, b, c is followed to its end.
    EXPECT_EQ(c->getParamRemapped(CString("a")), get("c"));
    EXPECT_TRUE(c->isParamRemapped(CString("a")));
    // Only names that are remapped report true; c is only a target.
    EXPECT_FALSE(c->isParamRemapped(CString("c")));
}

// Listeners that detach one another while being called.
struct OrderListener : CAudioParamListener {
    std::vector<OrderListener*>* order = nullptr;
    CAudioParamCollector* collector = nullptr;
    OrderListener* detachOther = nullptr;
    void onParamUpdate(const CAudioParamUpdateInfo& info) override {
        order->push_back(this);
        // Detaching from inside a call also covers a listener that detaches itself.
        if (detachOther) collector->detachListener(detachOther, info.parameter);
    }
};

TEST_F(CAudioParamCollectorTest, ListenersRunInAddressOrderAndMayDetachOthers) {
    CAudioParam* p = world->param("p.x", InfoSetup{});
    OrderListener listeners[3];
    std::vector<OrderListener*> order;
    for (OrderListener& l : listeners) {
        l.order = &order;
        l.collector = world->collector;
    }
    world->collector->attachListener(&listeners[2], p);
    world->collector->attachListener(&listeners[0], p);
    world->collector->attachListener(&listeners[1], p);
    // Attaching the same listener twice keeps one entry, and calls run by address, which is array
    // order here.
    world->collector->attachListener(&listeners[1], p);
    p->setValue(0, nullptr, nullptr, 1.0);
    EXPECT_EQ(order, (std::vector<OrderListener*>{&listeners[0], &listeners[1], &listeners[2]}));

    order.clear();
    listeners[0].detachOther = &listeners[1];
    p->setValue(0, nullptr, nullptr, 2.0);
    // Listener 1, detached by listener 0 during the same write, is not called in that round.
    EXPECT_EQ(order, (std::vector<OrderListener*>{&listeners[0], &listeners[2]}));

    // The only listener left detaches itself: the parameter's entry goes
    // while it is being called, and later writes call nobody.
    world->collector->detachListener(&listeners[0], p);
    listeners[2].detachOther = &listeners[2];
    order.clear();
    p->setValue(0, nullptr, nullptr, 3.0);
    EXPECT_EQ(order, (std::vector<OrderListener*>{&listeners[2]}));
    order.clear();
    p->setValue(0, nullptr, nullptr, 4.0);
    EXPECT_TRUE(order.empty());
}

// Two instances sharing values through one store.
class SharedParamTest : public ParamWorldFixture {
protected:
    void SetUp() override {
        ParamWorldFixture::SetUp();
        // The second world adds its own converter under the same name, so each parameter converts
        // through its own world.
        other = new ParamWorld();
        converterA = dynamic_cast<TestConverter*>(world->add("converter", "cvt"));
        converterB = dynamic_cast<TestConverter*>(other->add("converter", "cvt"));
    }
    void TearDown() override {
        // The second world is deleted before the fixture's own teardown runs.
        delete other;
        ParamWorldFixture::TearDown();
    }
    InfoSetup floatSpec(TestConverter* converter) {
        InfoSetup chanDesc;
        chanDesc.minValue = 0.0;
        chanDesc.maxValue = 100.0;
        // One group with default 12.5; the converter renders values with two decimals, such as
        // 12.50.
        chanDesc.groups = {{12.5}};
        chanDesc.converter = converter;
        return chanDesc;
    }
    ParamWorld* other = nullptr;
    TestConverter* converterA = nullptr;
    TestConverter* converterB = nullptr;
    TestStore store;
};

TEST_F(SharedParamTest, FloatValuesStayInStepWithoutEcho) {
    CAudioParam* a = world->param("p.level", floatSpec(converterA));
    CAudioParam* b = other->param("p.level", floatSpec(converterB));
    auto* sharedA = world->collector->addSharedParam(CString("p.level"), &store, CString("level"));
    other->collector->addSharedParam(CString("p.level"), &store, CString("level"));
    EXPECT_EQ(narrow(sharedA->defaultText), "12.50");
    // The store has no level item, so the default text is loaded and nothing is written.
    EXPECT_EQ(store.writeCount("level"), 0);  // missing item: the default text loads, nothing is written

    a->setValue(0, nullptr, nullptr, 40.0);
    // A write in one world reaches the store as converted text and the other world's parameter
    // reads it back.
    EXPECT_EQ(store.text("level"), "40.00");
    EXPECT_EQ(store.writeCount("level"), 1);
    EXPECT_EQ(groupOf(b->values, 0), std::vector<double>{40.0});

    // Another program writes the item: both follow, neither writes back.
    store.put("level", "55.5");
    // put is the second write; after it both parameters take 55.5 and neither writes it back.
    EXPECT_EQ(store.writeCount("level"), 2);
    EXPECT_EQ(groupOf(a->values, 0), std::vector<double>{55.5});
    EXPECT_EQ(groupOf(b->values, 0), std::vector<double>{55.5});

    // A text that does not convert changes nothing.
    store.put("level", "loud");
    // Text that does not convert leaves the values unchanged.
    EXPECT_EQ(groupOf(a->values, 0), std::vector<double>{55.5});
}

TEST_F(SharedParamTest, WritesInsideABatchReachTheStoreOnceAtItsEnd) {
    CAudioParam* a = world->param("p.level", floatSpec(converterA));
    world->collector->addSharedParam(CString("p.level"), &store, CString("level"));
    {
        CAudioParamLock lock(a, nullptr);
        a->setValue(0, nullptr, &lock, 1.0);
        a->setValue(0, nullptr, &lock, 2.0);
        // While the lock is held, neither write reaches the store.
        EXPECT_EQ(store.writeCount("level"), 0);
    }
    // Releasing the lock writes the last value, 2.00, once.
    EXPECT_EQ(store.writeCount("level"), 1);
    EXPECT_EQ(store.text("level"), "2.00");
}

TEST_F(SharedParamTest, TextAndRawValues) {
    InfoSetup text;
    text.dataType = CAudioParamFormat::kTypeString;
    text.texts = {{"fallback"}};
    InfoSetup raw = text;
    raw.name = "test.raw";
    raw.dataType = CAudioParamFormat::kTypeRaw;
    // The name item exists before the parameters are shared, so the string parameter loads stored
    // in place of its fallback text.
    store.put("name", "stored");
    CAudioParam* nameA = world->param("p.name", text);
    CAudioParam* nameB = other->param("p.name", text);
    CAudioParam* blobA = world->param("p.blob", raw);
    CAudioParam* blobB = other->param("p.blob", raw);
    for (ParamWorld* w : {world, other}) {
        w->collector->addSharedParam(CString("p.name"), &store, CString("name"));
        w->collector->addSharedParam(CString("p.blob"), &store, CString("blob"));
    }
    EXPECT_EQ(narrow(nameA->getStringValue(0, 0)), "stored");
    // The blob item is empty, so blobA keeps its single default entry.
    EXPECT_EQ(textsOf(blobA->values, 0).size(), 1u);  // an empty item is ignored

    CAudioParamWriteContext context;
    nameB->setString(0, 0, CString("renamed"), nullptr, nullptr, context);
    EXPECT_EQ(store.text("name"), "renamed");
    EXPECT_EQ(narrow(nameA->getStringValue(0, 0)), "renamed");

    blobA->setRawData(0, 0, CByteBuffer("\x01\x02", 2), nullptr, nullptr, context);
    // The raw bytes written in one world arrive in the other world's item store under the id held
    // in group 0.
    const CByteBuffer& copy = blobB->values.getData().getRaw(CAudioParamValueBlock::idOf(groupOf(blobB->values, 0)[0]));
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy[1], 2);
    // One raw write gives exactly one store write, without an echo from the second world.
    EXPECT_EQ(store.writeCount("blob"), 1);
}

}  // namespace
