/*
 * Builds the shared object tree that the parameter tests rely on. It registers creators for
 * parameter definitions and converters, creates a fresh shared root and installs it as the
 * application's shared object. It then fills "audio.paramcvt" with converter objects set up as the
 * product's data set gives them. makeObject is the common path for building any object by tag: add
 * the child, set its attributes, then run init, initAttrs and initChilds in that order, stopping
 * at the first failure. The fixture remembers the previous shared object and restores it after
 * destroying its own, so one test's tree does not outlive it.
 */
#include "Audio/ParamObjectTestSupport.h"

#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioParamSharedStorage.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Core/CClassInfo.h"

namespace prmtest {

namespace {

const CCreatorTableEntry kParamCreators[] = {
    creatorRow<CAudioParamDef>("audio:param"),
    creatorRow<CAudioParamAllocDef>("audio:param-alloc"),
    creatorRow<CAudioParamRemapDef>("audio:param-remap"),
    creatorRow<CAudioParamSharedStorage>("audio:param-shared-storage"),
    creatorRow<CAudioParamConverterEnum>("audio:cvt-enum"),
    creatorRow<CAudioParamConverterFreq>("audio:cvt-freq"),
    creatorRow<CAudioParamConverterGain>("audio:cvt-gain"),
    creatorRow<CAudioParamConverterPercent>("audio:cvt-percent"),
    creatorRow<CAudioParamConverterReal>("audio:cvt-real"),
    creatorRow<CAudioParamConverterText>("audio:cvt-text"),
    creatorRow<CAudioParamConverterTime>("audio:cvt-time"),
    TRV_CREATOR_END,
};

}  // namespace

void registerParamCreators() {
    CObject::initClassInfo(&CClassRegistry::plainClassInfo());
    // The audio:param tag marks the table as registered, so later calls return without registering
    // again.
    if (CClassRegistry::findCreator(CString("audio:param"))) return;
    CError* error = CClassRegistry::registerCreators(kParamCreators);
    EXPECT_EQ(takeMessage(error), "<no error>");
}

CObject* makeObject(CObject* parent, const char* tag, const char* name, Attrs attrs, CError** error) {
    CObject* child = nullptr;
    // Each later step runs only while failure is still null. The loop breaks at the first failing
    // attribute, and a failed pass skips the passes after it, leaving the child half built.
    CError* failure = parent->addChild(&child, CString(tag), CString(name), false);
    for (const auto& [key, value] : attrs) {
        if (failure) break;
        failure = child->setAttribute(CString(key), CString(value), false);
    }
    if (!failure) failure = child->init();
    if (!failure) failure = child->initAttrs();
    if (!failure) failure = child->initChilds();
    // With an out-pointer, the caller receives the failure and the test goes on. Without one,
    // takeMessage consumes it and the expectation fails unless there was no error.
    if (error) *error = failure;
    else EXPECT_EQ(takeMessage(failure), "<no error>") << "building " << name;
    return child;
}

// Each converter gets the attributes its kind reads. time and time-sec share the same class and
// differ only in scale (0.001 against 1.0) and label (ms against s).
void addProductConverters(CObject* paramcvt) {
    makeObject(paramcvt, "audio:cvt-gain", "gain",
               {{"is-discrete", "false"}, {"scale-power", "1.0"}, {"scale-threshold", "-1.0"}, {"decimals", "1"},
                {"label", "dB"}});
    makeObject(paramcvt, "audio:cvt-freq", "freq",
               {{"is-discrete", "false"}, {"scale-power", "1.0"}, {"scale-threshold", "-1.0"}, {"label", "Hz"}});
    makeObject(paramcvt, "audio:cvt-text", "text", {{"label", ""}, {"is-discrete", "true"}});
    makeObject(paramcvt, "audio:cvt-real", "real", {{"label", ""}, {"is-discrete", "false"}, {"decimals", "2"}});
    makeObject(paramcvt, "audio:cvt-percent", "percent", {{"is-discrete", "false"}, {"label", "%"}});
    makeObject(paramcvt, "audio:cvt-time", "time",
               {{"is-discrete", "false"}, {"is-log", "false"}, {"scale", "0.001"}, {"is-exact", "false"},
                {"is-precise", "false"}, {"label", "ms"}});
    makeObject(paramcvt, "audio:cvt-time", "time-sec",
               {{"is-discrete", "false"}, {"is-log", "false"}, {"is-exact", "false"}, {"is-precise", "false"},
                {"label", "s"}, {"scale", "1.0"}});
    makeObject(paramcvt, "audio:cvt-enum", "enum",
               {{"label", ""}, {"is-boolean", ""}, {"is-discrete", "true"}, {"state-names", ""}});
    makeObject(paramcvt, "audio:cvt-enum", "enum-enable",
               {{"label", ""}, {"is-discrete", "true"}, {"is-boolean", "true"}, {"state-names", "Off;On"}});
}

void ParamObjectFixture::SetUp() {
    registerParamCreators();
    // The current shared object is saved before it is replaced, so TearDown can put it back.
    mPreviousShared = CObject::getSharedObject();
    shared = new CObject();
    shared->initRootLinks(nullptr);
    CObject::setSharedObject(shared);
    CObject* audio = makeObject(shared, "core:object", "audio", {});
    paramcvt = makeObject(audio, "core:object", "paramcvt", {});
    addProductConverters(paramcvt);
}

void ParamObjectFixture::TearDown() {
    CObject::destroy(shared);
    CObject::setSharedObject(mPreviousShared);
}

// Resets the info to one element per value, one converter path and exactly one min/max pair.
// parseConverterNames resolves the path into converters. A failure there fails the test, but the
// range is still set.
void ParamObjectFixture::describe(CAudioParamInfo& info, const char* converterPath, double lo, double hi) {
    info.elementSize = 1;
    info.converterNames.clear();
    info.converters.clear();
    info.converterNames.addCopy(converterPath);
    EXPECT_EQ(takeMessage(info.parseConverterNames()), "<no error>") << converterPath;
    info.minValues.clear();
    info.maxValues.clear();
    info.minValues.add(lo);
    info.maxValues.add(hi);
}

CAudioParamConverter* ParamObjectFixture::converter(const char* name) const {
    // A missing name records a test failure and returns null, which callers must check before use.
    auto* found = dynamic_cast<CAudioParamConverter*>(paramcvt->findChild(CString(name)));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

CAudioParamConverter* ParamObjectFixture::makeConverter(const char* tag, const char* name, Attrs attrs,
                                                        CError** error) {
    return dynamic_cast<CAudioParamConverter*>(makeObject(paramcvt, tag, name, attrs, error));
}

}  // namespace prmtest
