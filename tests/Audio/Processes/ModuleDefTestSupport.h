#pragma once

// Module processes built from their definitions, in the audio-graph test
// world: the definition objects are made in code (tag, attributes, the
// parameter allocations and parameter definitions as children), built with
// the process builder into the fixture's instance, and wired between a test
// source and a test sink.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../AudioGraphTestSupport.h"
#include "../AudioProcessTestSupport.h"
#include "../ParamObjectTestSupport.h"
#include "Audio/CAudioParam.h"
#include "Audio/Processes/CModBypassDef.h"
#include "Audio/Processes/CModChorusDef.h"
#include "Audio/Processes/CModGainDef.h"
#include "Audio/Processes/CModMix2Def.h"
#include "Core/CClassInfo.h"

namespace moddeftest {

using prmtest::Attrs;

inline void registerModuleCreators() {
    const CCreatorTableEntry rows[] = {
        creatorRow<CModBypassDef>("audio:modBypass"), creatorRow<CModChorusDef>("audio:modChorus"),
        creatorRow<CModGainDef>("audio:modGain"),     creatorRow<CModMix2Def>("audio:modMix2"),
    };
    for (const CCreatorTableEntry& row : rows) {
        if (CClassRegistry::findCreator(CString(row.tag))) continue;
        const CCreatorTableEntry table[] = {row, TRV_CREATOR_END};
        EXPECT_EQ(graphtest::takeErrorLines(CClassRegistry::registerCreators(table)), "") << row.tag;
    }
}

// One parameter of a definition: its allocation and, when storable, its
// parameter definition (range 0..max, converter "real").
struct ParamSpec {
    const char* name;
    int index;
    bool storable;
    const char* def;
    const char* max;
    bool useAllGroups = false;
    bool smooth = false;
};

class ModuleDefFixture : public graphtest::GraphFixture {
protected:
    void SetUp() override {
        GraphFixture::SetUp();
        registerModuleCreators();
    }
    void TearDown() override {
        if (source) source->unlink();
        if (second) second->unlink();
        if (process) {
            process->unlink();
            delete process;
        }
        sink.reset();
        second.reset();
        source.reset();
        GraphFixture::TearDown();
    }

    // A definition under the instance root; its passes run after its children.
    CAudioProcessDefBase* makeDef(const char* tag, const char* name, Attrs attrs, const std::vector<ParamSpec>& params) {
        CObject* object = nullptr;
        EXPECT_EQ(graphtest::takeErrorLines(root->addChild(&object, CString(tag), CString(name), false)), "");
        for (const auto& [key, value] : attrs)
            EXPECT_EQ(graphtest::takeErrorLines(object->setAttribute(CString(key), CString(value), false)), "");
        for (const ParamSpec& p : params) {
            const std::string index = std::to_string(p.index);
            prmtest::makeObject(object, "audio:param-alloc", (std::string("alloc-") + p.name).c_str(),
                                {{"param-name", p.name},
                                 {"index", index.c_str()},
                                 {"use-all-groups", p.useAllGroups ? "true" : "false"},
                                 {"is-smooth-update", p.smooth ? "true" : "false"}});
            if (p.storable)
                prmtest::makeObject(object, "audio:param", p.name,
                                    {{"element-size", "1"},
                                     {"min-values", "-100"},
                                     {"max-values", p.max},
                                     {"def-values", p.def},
                                     {"is-storable", "true"},
                                     {"converter", "shared::audio.paramcvt.real"}});
        }
        EXPECT_EQ(graphtest::takeErrorLines(object->init()), "");
        EXPECT_EQ(graphtest::takeErrorLines(object->initAttrs()), "");
        EXPECT_EQ(graphtest::takeErrorLines(object->initChilds()), "");
        return dynamic_cast<CAudioProcessDefBase*>(object);
    }

    // Builds def as process `path` and wires source -> process -> sink with
    // the given channels (and a second source into port 1 when asked).
    template <class P>
    P* buildWired(CAudioProcessDefBase* def, const char* path, std::initializer_list<TestChannelSpec> channels,
                  bool port1 = false) {
        mPath = CString(path);
        EXPECT_EQ(graphtest::takeErrorLines(CAudioProcessDefBase::buildProcess(*def, &process, &mPath, &context, 0, 0,
                                                                          poolSet.getPool(0), false, false)),
                  "");
        collector->processChanges();  // the registered values reach the audio side
        P* typed = dynamic_cast<P*>(process);
        EXPECT_NE(typed, nullptr);
        source = std::make_unique<TestSource>(&poolSet);
        sink = std::make_unique<TestSink>(&poolSet);
        source->addOutputLink(process, 0, 0);
        process->addOutputLink(sink.get(), 0, 0);
        source->setOutputs(channels);
        if (port1) {
            second = std::make_unique<TestSource>(&poolSet);
            second->addOutputLink(process, 1, 0);
            second->setOutputs(channels);
        }
        return typed;
    }

    // A value of a live parameter in a group, handed to the audio side.
    void setGroupValue(const char* fullName, std::int32_t group, double value) {
        param(fullName)->setValue(group, nullptr, nullptr, value);
        collector->processChanges();
    }

    void runBlock() {
        if (second) second->process();
        source->process();
        process->process();
        sink->process();
    }

    CAudioProcessBase* process = nullptr;
    std::unique_ptr<TestSource> source, second;
    std::unique_ptr<TestSink> sink;

private:
    CString mPath;
};

}  // namespace moddeftest
