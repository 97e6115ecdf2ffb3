#pragma once

// The editor side of parameters against the shipped instance: a test
// instance with three parameters of the tests' own (tests/data/Plugin/
// UIParamTest.xml lends their descriptions), an editor linked to it
// (linktest::EditorLink), and below the editor's "ui" the parameter bridges
// and the owners of UI params that a test makes.
//
//   CParamBridge* b = bridge("depth", kDepth);          // subscribed, answers taken
//   TestParamOwner* o = owner("knob");
//   CUIParam* p = uiParam(o, "ui-param", {{"bridge", "ui.depth"}, {"group-selector", "2"}});
//   p->setNormalizedValue(0, -1, value(0.5));           // reaches the audio side at once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Audio/CAudioParam.h"
#include "Core/CLog.h"
#include "Plugin/EditorLinkTestSupport.h"
#include "Plugin/WrapperParamSupport.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamUpdateHandler.h"

namespace uiparamlink {

// Shipped parameters: per group (8 groups named "1" .. "8"), single group,
// texts (the group names).
inline const char* const kDepth = "plugin.modMain.modChorus.depth";
inline const char* const kBypass = "plugin.modMain.bypass-enable";
inline const char* const kGroupNames = "plugin.modMain.io-params.group-names";
// The tests' own: per group, 0..10, defaults 2 and 7 for two elements;
// single-group raw data; five values per element (0..1, defaults 0.1 ..
// 0.5).
inline const char* const kPair = "plugin.test.pair";
inline const char* const kBlob = "plugin.test.blob";
inline const char* const kFive = "plugin.test.five";

using Attrs = std::vector<std::pair<const char*, const char*>>;

// A direct-mode owner of UI params ("test:uiparam-link-owner") that records
// its callbacks.
class TestParamOwner : public CObject, public CUIParamUpdateHandler {
    TRV_OBJECT_CLASS(TestParamOwner, CObject)
public:
    void onUIParamActivated(CUIParam*) override { calls.push_back("activated"); }
    void onUIParamDeactivated(CUIParam*) override { calls.push_back("deactivated"); }
    CError* onUIParamUpdate(CUIParam*, std::int32_t offset, std::int32_t count) override {
        updates.emplace_back(offset, count);
        if (onUpdate) onUpdate();
        return nullptr;
    }
    std::vector<std::string> calls;
    std::vector<std::pair<std::int32_t, std::int32_t>> updates;
    std::function<void()> onUpdate;
};

// Keeps the log lines written while it is installed.
class LogLines : public CConsole {
public:
    LogLines() : mPrevious(setLogConsole(this)) {}
    ~LogLines() override { setLogConsole(mPrevious); }
    void clear() override { lines.clear(); }
    void writeLine(const char* text) override { lines.emplace_back(text); }
    int count(const std::string& text) const {
        int n = 0;
        for (const std::string& line : lines) n += line.find(text) != std::string::npos;
        return n;
    }
    std::vector<std::string> lines;

private:
    CConsole* mPrevious;
};

// A CUIParamValue with its first component set.
inline CUIParamValue value(double first) {
    CUIParamValue v;
    v[0] = first;
    return v;
}

// Public, so that the cases of a table can reach the world they run in.
class UIParamLinkTest : public testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // A bridge "ui.<name>" on the editor's client, subscribed to param (none
    // for an empty one); the audio side's answers are taken.
    CParamBridge* bridge(const char* name, const char* param, const char* client = "ui.interface-client");
    // An owner "ui.<name>".
    TestParamOwner* owner(const char* name);
    // A UI param below parent with these attributes; the error text of its
    // creation goes to error (a failure of the test when error is null).
    CUIParam* uiParam(CObject* parent, const char* name, const Attrs& attrs, std::string* error = nullptr);
    // The live parameter of that full name with the description of a test
    // definition (tests/data/Plugin/UIParamTest.xml).
    CAudioParam* lend(const char* name, const char* definition);
    // The audio side's undo history entries after "Undo history start".
    std::vector<std::string> entries();
    // Gives the shipped palette parameter the value a scheme preset gives
    // it: an empty list of version 1 (the editor has not fetched it yet).
    void giveEmptyPaletteList();
    // Messages of that name the editor sent so far.
    int sent(const char* name) const { return editor->recorder.count(linktest::kToAudio, name); }

    std::unique_ptr<wrappertest::CTestAudioWrapper> w;
    CObject* definitions = nullptr;
    std::unique_ptr<linktest::EditorLink> editor;
    CAudioParam* depth = nullptr;
    CAudioParam* bypass = nullptr;
    CAudioParam* groupNames = nullptr;
    CAudioParam* pair = nullptr;
    CAudioParam* blob = nullptr;
    CAudioParam* five = nullptr;
};

}  // namespace uiparamlink
