/*
 * Checks the FObject base: its reference count starts at 1 and the last release deletes it. It
 * also checks that queryInterface answers only FUnknown, and that class identity from
 * VST3_CLASS_IDENTITY names the exact class. isTypeOf also walks the base classes unless told not
 * to.
 */
#include <gtest/gtest.h>

#include "Platform/VST3/FObject.h"
#include "VST3TestHost.h"

using namespace Steinberg;

namespace {

// Counts Counted destructor runs; the first test resets it before counting.
int gDestroyed = 0;

class Counted : public FObject {
public:
    ~Counted() override { ++gDestroyed; }
    VST3_CLASS_IDENTITY(Counted, FObject)
};

class DerivedCounted : public Counted {
public:
    VST3_CLASS_IDENTITY(DerivedCounted, Counted)
};

TEST(VST3FObject, CountStartsAtOneAndTheLastReleaseDeletes) {
    gDestroyed = 0;
    Counted* object = new Counted;
    EXPECT_EQ(object->getRefCount(), 1u);
    EXPECT_EQ(object->addRef(), 2u);
    EXPECT_EQ(object->release(), 1u);
    EXPECT_EQ(gDestroyed, 0);
    EXPECT_EQ(object->release(), 0u);
    EXPECT_EQ(gDestroyed, 1);
}

TEST(VST3FObject, QueryInterfaceAnswersFUnknownOnly) {
    Counted* object = new Counted;
    void* obj = reinterpret_cast<void*>(1);
    // The host-style query returns the object itself and adds a reference, hence 2.
    ASSERT_EQ(vst3test::hostQuery(object->unknownCast(), FUnknown::iid, &obj), kResultOk);
    EXPECT_EQ(obj, object->unknownCast());
    EXPECT_EQ(object->getRefCount(), 2u);
    object->release();

    obj = reinterpret_cast<void*>(1);
    // The preset 1 shows the output is set to null when the interface is missing.
    EXPECT_EQ(object->queryInterface(IPluginBase::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(object->queryInterface(FUnknown::iid, nullptr), kInvalidArgument);
    EXPECT_EQ(object->getRefCount(), 1u);
    object->release();
}

TEST(VST3FObject, ClassIdentityAsksBaseClassesOnlyWhenTold) {
    DerivedCounted* object = new DerivedCounted;
    EXPECT_STREQ(object->isA(), "DerivedCounted");
    EXPECT_TRUE(object->isA("DerivedCounted"));
    EXPECT_FALSE(object->isA("Counted"));
    EXPECT_TRUE(object->isTypeOf("Counted"));
    EXPECT_TRUE(object->isTypeOf("FObject"));
    // With false, only the exact class matches, so a base name fails.
    EXPECT_FALSE(object->isTypeOf("FObject", false));
    EXPECT_FALSE(object->isTypeOf(nullptr));
    EXPECT_FALSE(object->isTypeOf("Other"));
    object->release();
}

}  // namespace
