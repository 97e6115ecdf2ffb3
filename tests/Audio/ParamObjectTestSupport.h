#pragma once

// A small shared tree for the parameter-definition and converter tests: the
// creators of the parameter classes, a shared object with the converter
// objects of "shared::audio.paramcvt", and helpers that create objects by
// tag with attributes and run their passes.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "Audio/CAudioParamInfo.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/StreamTestSupport.h"

namespace prmtest {

using Attrs = std::initializer_list<std::pair<const char*, const char*>>;
using streamtest::narrowOf;
using streamtest::takeLines;
using streamtest::takeMessage;

// Registers the tags of the parameter definitions and converters once per
// program (unless something registered them already).
void registerParamCreators();

// Creates a child of parent by tag, sets the attributes (handlers queued, as
// a data set does) and runs the three passes. *error receives the first
// failure (the object stays, half built); without error a failure fails the
// test.
CObject* makeObject(CObject* parent, const char* tag, const char* name, Attrs attrs, CError** error = nullptr);

// The converter objects of the shared data set, by name, with their
// attributes as the product's data set gives them.
void addProductConverters(CObject* paramcvt);

// Fixture: a shared object registered as the application's, holding
// "audio.paramcvt" with the product's converters; TearDown restores the
// previous shared object.
class ParamObjectFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A description of one component with a range (in values) and a
    // converter named by path ("shared::audio.paramcvt.freq").
    static void describe(CAudioParamInfo& info, const char* converterPath, double lo, double hi);
    // The converter object of that name under "shared::audio.paramcvt".
    CAudioParamConverter* converter(const char* name) const;
    // A further converter under "shared::audio.paramcvt"; see makeObject.
    CAudioParamConverter* makeConverter(const char* tag, const char* name, Attrs attrs, CError** error = nullptr);

    CObject* shared = nullptr;
    CObject* paramcvt = nullptr;

private:
    CObject* mPreviousShared = nullptr;
};

}  // namespace prmtest
