#pragma once

// Helpers of the filter generator and filter module tests: the creators of
// the generator classes and of "audio:modFilterIIR" (registered once), a
// builder that makes an object subtree with its passes in data-set order,
// the {"freq": f} parameter set and response helpers.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <utility>
#include <vector>

#include "Audio/Filters/CAudioFilterBypassGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterLPHP1Gen.h"
#include "Audio/Filters/CAudioFilterSerialGen.h"
#include "Audio/Filters/CFilterGenParams.h"
#include "Audio/Filters/CFilterList.h"
#include "Audio/Processes/CModFilterIIRDef.h"
#include "Core/CClassInfo.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/StreamTestSupport.h"

namespace flttest {

constexpr double kPi = 3.14159265358979323846;

using streamtest::narrowOf;
using streamtest::takeLines;
using streamtest::takeMessage;

// The tags of the filter generators and of the filter module definition,
// registered once per program (the product's own tables come later).
inline void registerFilterCreators() {
    static const CCreatorTableEntry kCreators[] = {
        creatorRow<CAudioFilterLPHP1Gen, CObject>("audio:fltgen-lphp1"),
        creatorRow<CAudioFilterSerialGen, CObject>("audio:fltgen-serial"),
        creatorRow<CAudioFilterSerialGenItem, CObject>("audio:fltgen-serial-item"),
        creatorRow<CAudioFilterBypassGen, CObject>("audio:fltgen-bypass"),
        creatorRow<CAudioFilterGenArray, CObject>("audio:fltgen-array"),
        creatorRow<CAudioFilterGenArrayItem, CObject>("audio:fltgen-array-item"),
        creatorRow<CModFilterIIRDef>("audio:modFilterIIR"),
        TRV_CREATOR_END,
    };
    CObject::initClassInfo(&CClassRegistry::plainClassInfo());
    if (CClassRegistry::findCreator(CString("audio:fltgen-array"))) return;
    CError* error = CClassRegistry::registerCreators(kCreators);
    EXPECT_EQ(takeMessage(error), "<no error>");
}

// An object to build: tag, name, attributes, children.
struct Node {
    std::string tag;
    std::string name;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<Node> children;
};

// Builds node below parent as a data set does: attributes, first and second
// pass, the children completely, third pass. Returns the first error (the
// objects made so far stay); *out receives the object.
inline CError* build(CObject* parent, const Node& node, CObject** out = nullptr) {
    CObject* object = nullptr;
    CError* error = parent->addChild(&object, CString(node.tag.c_str()), CString(node.name.c_str()), false);
    if (out) *out = object;
    for (const auto& [key, value] : node.attrs) {
        if (error) return error;
        error = object->setAttribute(CString(key.c_str()), CString(value.c_str()), false);
    }
    if (!error) error = object->init();
    if (!error) error = object->initAttrs();
    for (const Node& child : node.children) {
        if (error) return error;
        error = build(object, child);
    }
    if (!error) error = object->initChilds();
    return error;
}

// Fixture: a shared object registered as the application's, holding an empty
// "audio" group; TearDown restores the previous shared object.
class FilterGenFixture : public testing::Test {
protected:
    void SetUp() override {
        registerFilterCreators();
        mPrevious = CObject::getSharedObject();
        shared = new CObject();
        shared->initRootLinks(nullptr);
        CObject::setSharedObject(shared);
        EXPECT_EQ(takeMessage(build(shared, {"core:object", "audio", {}, {}}, &audio)), "<no error>");
    }
    void TearDown() override {
        CObject::destroy(shared);
        CObject::setSharedObject(mPrevious);
    }

    // Builds node below "audio"; the test fails on an error.
    template <typename T>
    T* make(const Node& node) {
        CObject* object = nullptr;
        EXPECT_EQ(takeMessage(build(audio, node, &object)), "<no error>") << node.name;
        T* typed = dynamic_cast<T*>(object);
        EXPECT_NE(typed, nullptr) << node.name;
        return typed;
    }
    // Builds node below "audio" and returns the lines of its error.
    std::vector<std::string> failure(const Node& node) {
        CError* error = build(audio, node);
        EXPECT_NE(error, nullptr) << node.name;
        return takeLines(error);
    }

    CObject* shared = nullptr;
    CObject* audio = nullptr;

private:
    CObject* mPrevious = nullptr;
};

// A parameter set: names to positions and the values.
struct Params {
    CMap<CString, std::int32_t> names;
    CArray<double> values;
    Params(std::initializer_list<std::pair<const char*, double>> entries) {
        for (const auto& [name, value] : entries) {
            names.findOrInsert(CString(name))->value = values.count();
            values.add(value);
        }
    }
    CFilterGenParams get() const { return {&names, &values}; }
};

// |H(e^jw)| of (b0 + b1 z^-1) / (1 + a1 z^-1) at f.
inline double magnitude(const CFilterRecord& r, double f, double fs) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * kPi * f / fs);
    return std::abs((r.b[0] + r.b[1] * z1) / (1.0 + r.a[0] * z1));
}

inline double chainDb(const CFilterList& list, double f, double fs) {
    double m = 1.0;
    for (const CFilterRecord* r : list) m *= magnitude(*r, f, fs);
    return 20.0 * std::log10(m);
}

// The smoothing coefficient k of the one-pole low-pass that is 3 dB down at f.
inline double lowPassK(double f, double fs) {
    const double c = std::cos(2.0 * kPi * f / fs);
    return c - 1.0 + std::sqrt((2.0 - c) * (2.0 - c) - 1.0);
}

}  // namespace flttest
