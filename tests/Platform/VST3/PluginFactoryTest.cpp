/*
 * Drives a PluginFactory holding one registered class the way a host does, mostly through raw
 * vtable slots via callSlot, so slot order is exercised along with the C++ methods. SetUp
 * registers the class with &gCreated as creator context and keeps the IPluginFactory pointer.
 * TearDown's release must bring the count to zero, so any reference a test takes must be given
 * back. The two counters let tests see when products are created and destroyed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Platform/VST3/ComponentBase.h"
#include "Platform/VST3/PluginFactory.h"
#include "VST3TestHost.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using vst3test::callSlot;

namespace {

// Reset in SetUp; createProduct raises gCreated and each Product destructor raises
// gProductsDestroyed.
int gCreated = 0;
int gProductsDestroyed = 0;

class Product : public ComponentBase {
public:
    Product() { ++gCreated; }
    ~Product() override { ++gProductsDestroyed; }
};

// The class is registered with &gCreated as context, so this check fails if the factory hands the
// creator a different context.
FUnknown* createProduct(void* context) {
    EXPECT_EQ(context, &gCreated);
    return static_cast<IConnectionPoint*>(new Product);
}

const Uid kClassId = makeUid(0x1A2B3C4D, 0x5E6F7081, 0x92A3B4C5, 0xD6E7F809);

PFactoryInfo factoryInfo() {
    PFactoryInfo info{};
    std::strcpy(info.vendor, "Tarvelo");
    std::strcpy(info.url, "https://tarvelo.example");
    std::strcpy(info.email, "info@tarvelo.example");
    info.flags = PFactoryInfo::kUnicode;
    return info;
}

// snprintf cuts the name to the field and terminates it; the other fields get short fixed
// literals.
PClassInfo2 classInfo(const char* name) {
    PClassInfo2 info{};
    std::memcpy(info.cid, kClassId.bytes, 16);
    info.cardinality = PClassInfo::kManyInstances;
    std::strcpy(info.category, kVstAudioEffectClass);
    std::snprintf(info.name, sizeof info.name, "%s", name);
    std::strcpy(info.subCategories, "Fx|Modulation");
    std::strcpy(info.version, "1.0.0.1");
    std::strcpy(info.sdkVersion, "VST 3.6.5");
    return info;
}

class VST3PluginFactory : public ::testing::Test {
protected:
    void SetUp() override {
        gCreated = gProductsDestroyed = 0;
        factory = new PluginFactory(factoryInfo());
        // The name ends in a two-byte UTF-8 sequence that the wide class info must return as one
        // UTF-16 unit.
        ASSERT_TRUE(factory->registerClass(classInfo("Ondalis \xC3\xA9"), createProduct, &gCreated));
        host = static_cast<IPluginFactory*>(factory);
    }
    void TearDown() override {
        if (host) {
            // Skipped when a test has already destroyed the factory and cleared host.
            EXPECT_EQ(vst3test::hostRelease(host), 0u);
        }
    }

    PluginFactory* factory = nullptr;
    IPluginFactory* host = nullptr;  // the pointer a host gets
};

TEST_F(VST3PluginFactory, AnswersTheThreeClassInfoFormsAlike) {
    PFactoryInfo f;
    // Slots 3 to 8 are getFactoryInfo, countClasses, getClassInfo, createInstance, getClassInfo2
    // and getClassInfoUnicode; 16 is the kUnicode flag.
    ASSERT_EQ(callSlot<tresult>(host, 3, &f), kResultOk);
    EXPECT_STREQ(f.vendor, "Tarvelo");
    EXPECT_STREQ(f.email, "info@tarvelo.example");
    EXPECT_EQ(f.flags, 16);
    ASSERT_EQ(callSlot<int32>(host, 4), 1);

    PClassInfo c1;
    PClassInfo2 c2;
    PClassInfoW cw;
    ASSERT_EQ(callSlot<tresult>(host, 5, int32(0), &c1), kResultOk);
    ASSERT_EQ(callSlot<tresult>(host, 7, int32(0), &c2), kResultOk);
    ASSERT_EQ(callSlot<tresult>(host, 8, int32(0), &cw), kResultOk);
    // All three forms are filled from the same registration, so their shared fields must agree.
    for (const char* cid : {c1.cid, c2.cid, cw.cid}) EXPECT_TRUE(uidEqual(cid, kClassId));
    EXPECT_EQ(c1.cardinality, 0x7FFFFFFF);
    EXPECT_EQ(cw.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ(c1.category, "Audio Module Class");
    EXPECT_STREQ(cw.category, "Audio Module Class");
    EXPECT_STREQ(c1.name, "Ondalis \xC3\xA9");
    EXPECT_STREQ(c2.name, "Ondalis \xC3\xA9");
    EXPECT_EQ(std::u16string(cw.name), u"Ondalis \u00E9");
    EXPECT_STREQ(c2.subCategories, "Fx|Modulation");
    EXPECT_STREQ(cw.subCategories, "Fx|Modulation");
    // classInfo() sets no vendor, so the wide vendor stays empty.
    EXPECT_EQ(std::u16string(cw.vendor), u"");
    EXPECT_EQ(std::u16string(cw.version), u"1.0.0.1");
    EXPECT_EQ(std::u16string(cw.sdkVersion), u"VST 3.6.5");
    EXPECT_EQ(c2.classFlags, 0u);

    // Index 1 is past the single class, -1 is negative, and a null output is refused.
    EXPECT_EQ(callSlot<tresult>(host, 5, int32(1), &c1), kInvalidArgument);
    EXPECT_EQ(callSlot<tresult>(host, 7, int32(-1), &c2), kInvalidArgument);
    EXPECT_EQ(callSlot<tresult>(host, 8, int32(0), static_cast<PClassInfoW*>(nullptr)), kInvalidArgument);
}

TEST_F(VST3PluginFactory, LongTextsAreCutAndTerminated) {
    const Uid other = makeUid(1, 2, 3, 4);
    PClassInfo2 info = classInfo("x");
    std::memcpy(info.cid, other.bytes, 16);
    std::memset(info.name, 'n', sizeof info.name);  // no terminator
    ASSERT_TRUE(factory->registerClass(info, createProduct, &gCreated));
    PClassInfoW cw;
    ASSERT_EQ(factory->getClassInfoUnicode(1, &cw), kResultOk);
    // Both forms keep 63 characters and spend the last element of the field on the terminator.
    EXPECT_EQ(std::u16string(cw.name), std::u16string(63, u'n'));
    PClassInfo c1;
    ASSERT_EQ(factory->getClassInfo(1, &c1), kResultOk);
    EXPECT_EQ(std::strlen(c1.name), 63u);
}

TEST_F(VST3PluginFactory, RegistrationRefusesDuplicatesAndMissingCreators) {
    // Same id as SetUp's class, refused though the name differs.
    EXPECT_FALSE(factory->registerClass(classInfo("again"), createProduct));
    PClassInfo2 info = classInfo("none");
    // Flipping one bit gives a new id, so only the missing creator can cause the refusal.
    info.cid[0] ^= 1;
    EXPECT_FALSE(factory->registerClass(info, nullptr));
    EXPECT_EQ(factory->countClasses(), 1);
    EXPECT_TRUE(factory->isClassRegistered(kClassId));
}

TEST_F(VST3PluginFactory, CreateInstanceHandsOverOneReference) {
    void* obj = nullptr;
    // Slot 6 is createInstance; the new object arrives with exactly the one reference the caller
    // must release.
    ASSERT_EQ(callSlot<tresult>(host, 6, kClassId.data(), IConnectionPoint::iid.data(), &obj), kResultOk);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(vst3test::refCountOf(obj), 1u);
    EXPECT_EQ(vst3test::hostRelease(obj), 0u);
    EXPECT_EQ(gProductsDestroyed, 1);

    // An interface the class lacks: the new object goes away again.
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(callSlot<tresult>(host, 6, kClassId.data(), IComponent::iid.data(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    // The object was built (the second creation) and destroyed again when the interface query
    // failed.
    EXPECT_EQ(gCreated, 2);
    EXPECT_EQ(gProductsDestroyed, 2);

    const Uid unknown = makeUid(9, 9, 9, 9);
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(callSlot<tresult>(host, 6, unknown.data(), FUnknown::iid.data(), &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    // An unknown class id creates nothing.
    EXPECT_EQ(gCreated, 2);

    const char* nothing = nullptr;
    EXPECT_EQ(callSlot<tresult>(host, 6, nothing, FUnknown::iid.data(), &obj), kInvalidArgument);
    EXPECT_EQ(callSlot<tresult>(host, 6, kClassId.data(), FUnknown::iid.data(), static_cast<void**>(nullptr)),
              kInvalidArgument);
}

TEST_F(VST3PluginFactory, QueryInterfaceAnswersEveryFactoryVersion) {
    const Uid* ids[] = {&FUnknown::iid, &IPluginFactory::iid, &IPluginFactory2::iid, &IPluginFactory3::iid};
    void* identity = nullptr;
    // Every factory interface must lead back to the same FUnknown pointer; the releases balance
    // each query so the count ends at 1.
    ASSERT_EQ(vst3test::hostQuery(host, FUnknown::iid, &identity), kResultOk);
    for (const Uid* iid : ids) {
        void* face = nullptr;
        ASSERT_EQ(vst3test::hostQuery(host, *iid, &face), kResultOk);
        void* unknown = nullptr;
        ASSERT_EQ(vst3test::hostQuery(face, FUnknown::iid, &unknown), kResultOk);
        EXPECT_EQ(unknown, identity);
        vst3test::hostRelease(unknown);
        vst3test::hostRelease(face);
    }
    vst3test::hostRelease(identity);
    void* none = reinterpret_cast<void*>(1);
    // A refused query clears the output and adds no reference.
    EXPECT_EQ(vst3test::hostQuery(host, IComponent::iid, &none), kNoInterface);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(vst3test::refCountOf(host), 1u);
}

TEST_F(VST3PluginFactory, KeepsTheHostContextCounted) {
    vst3test::TestHostApplication context;
    IPluginFactory3* f3 = factory;
    // Slot 9 is setHostContext; the factory takes its own reference, raising refs from 1 to 2, and
    // a null context drops it again.
    EXPECT_EQ(callSlot<tresult>(f3, 9, static_cast<FUnknown*>(&context)), kResultOk);
    EXPECT_EQ(context.refs, 2u);
    EXPECT_EQ(callSlot<tresult>(f3, 9, static_cast<FUnknown*>(nullptr)), kResultOk);
    EXPECT_EQ(context.refs, 1u);
    // The context set again here must be released when the factory is destroyed.
    factory->setHostContext(&context);
    EXPECT_EQ(vst3test::hostRelease(host), 0u);  // a destroyed factory gives the context back
    // Cleared so TearDown doesn't release the destroyed factory again.
    host = nullptr;
    EXPECT_EQ(context.refs, 1u);
}

}  // namespace
