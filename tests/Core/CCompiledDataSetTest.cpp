/*
 * Tests of loading compiled data sets into an object tree through CObject::loadXMLData, from
 * embedded resources and from files. A probe class logs each init pass and each run of its "a"
 * attribute handler into gDataSetSteps, so tests can check build order. DataSetWriter assembles
 * binary data sets by hand for targeted cases. Further tests cover template holders and where
 * their bytes live, values that set no attribute, and removal of a failing child. Damaged, cut,
 * mutated or too deeply nested data must be refused with an error before any child is built and
 * without reading outside the data.
 */
#include "Core/CCompiledDataSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "Core/CResourceMap.h"
#include "Core/CRunTimeTemplate.h"
#include "DataSetTestSupport.h"
#include "FileTestSupport.h"
#include "ObjectTestSupport.h"

using datasettest::DataSetWriter;
using datasettest::dumpTree;
using datasettest::resourceBytes;

namespace {

// Every pass and every run of the "a" handler, in order.
std::vector<std::string> gDataSetSteps;

// Probe objects log every pass by full name, and every "a" value, to gDataSetSteps.
class CDsProbe : public CObject {
    TRV_OBJECT_CLASS(CDsProbe, CObject)
public:
    // Each override records first and then runs the base pass, so the log shows when each pass
    // starts.
    CError* init() override {
        record("init");
        return CObject::init();
    }
    CError* initAttrs() override {
        record("initAttrs");
        return CObject::initAttrs();
    }
    CError* initChilds() override {
        record("initChilds");
        return CObject::initChilds();
    }
    virtual CError* attrA(const CAttrValue& value) {
        gDataSetSteps.push_back("a=" + utf8(value.getText()) + " " + utf8(getFullName()));
        // The value "fail" makes the handler return an error, so tests can drive the loader's
        // failure path.
        if (value.getText().equals("fail")) return TRV_ERROR("@trvstr_CDsProbe_attrA_Fail Handler failed.");
        return nullptr;
    }

private:
    void record(const char* pass) { gDataSetSteps.push_back(std::string(pass) + " " + utf8(getFullName())); }
};
TRV_CLASS_INFO_BEGIN(CDsProbe)
    TRV_BIND_ATTR("a", attrA);
TRV_CLASS_INFO_END

const CCreatorTableEntry kCompiledDataSetTestCreators[] = {
    creatorRow<CDsProbe>("test:ds-probe"),
    {"test:ds-note", &CObject::create, &CObject::initClassInfo},
    TRV_CREATOR_END,
};

// Each test gets its own root with the probe tags and test resources registered.
class CCompiledDataSetTest : public ObjectTestFixture {
protected:
    void SetUp() override {
        ObjectTestFixture::SetUp();
        registerTestCreators(kCompiledDataSetTestCreators);
        datasettest::registerTestResources();
        // Cleared so each test's log starts empty.
        gDataSetSteps.clear();
    }
    void TearDown() override {
        // Unregisters every name this test added before the base teardown.
        for (const std::string& name : mResources) CResourceMap::unregisterResource(CString(name.c_str()));
        ObjectTestFixture::TearDown();
    }

    // Registers bytes as an embedded resource for this test.
    void addResource(const std::string& name, const std::string& bytes) {
        // Copied before registering, so the registered pointer refers to storage that lives until
        // TearDown.
        mKeep.push_back(bytes);
        mResources.push_back(name);
        CResourceMap::registerResource(CString(name.c_str()), mKeep.back().data(), std::uint32_t(bytes.size()));
    }
    // Loads into a new probe "target" under root (no passes run before).
    CObject* loadInto(const char* name, const std::string& dataSet, CError** error, bool runPasses = true) {
        // Each call adds a new probe; a second "t" under root is named "t#1".
        CObject* target = addOnly(root, "test:ds-probe", name);
        *error = target->loadXMLData(CString(dataSet.c_str()), runPasses);
        // Returned even when the load failed, so tests can check that it stayed empty and in its
        // old state.
        return target;
    }

    std::vector<std::string> mResources;
    std::deque<std::string> mKeep;  // registered bytes; a deque never moves them
};

TEST_F(CCompiledDataSetTest, EmbeddedDataSetBuildsTheTreeInPassOrder) {
    // Collects log output for the two checks at the end.
    LogCapture log;
    CError* error = nullptr;
    CObject* target = loadInto("t", "TestDataSet.xml", &error);
    ASSERT_EQ(takeErrorText(error), "");

    // Each object: attributes (queued), first pass, second pass (handlers),
    // its children completely, third pass. Holders get no first pass.
    const std::vector<std::string> expected = {
        "init t",
        "initAttrs t",
        "init t.top",
        "initAttrs t.top",
        "a=1 t.top",
        "init t.top.first",
        "initAttrs t.top.first",
        "a=2 t.top.first",
        "init t.top.first.deep",
        "initAttrs t.top.first.deep",
        "a=3 t.top.first.deep",
        "initChilds t.top.first.deep",
        "initChilds t.top.first",
        "init t.top.second",
        "initAttrs t.top.second",
        "a=4 t.top.second",
        "initChilds t.top.second",
        "initChilds t.top",
        "initChilds t",
    };
    EXPECT_EQ(gDataSetSteps, expected);

    // Running the passes leaves the target fully built.
    EXPECT_EQ(target->getState(), CObject::kStateBuilt);
    CObject* top = target->findObject(".top");
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->getChildCount(), 4);  // first, item, item#1, second
    for (CObject* child : top->getChildren()) EXPECT_EQ(child->getState(), CObject::kStateBuilt);

    // Holders: plain objects, filed under their name segments.
    CObject* item = top->findChild("item");
    CObject* item1 = top->findChild("item#1");
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item1, nullptr);
    // Holders carry the tag "template" and a record naming the class to build.
    EXPECT_EQ(utf8(item->getTag()), "template");
    ASSERT_NE(item->getTemplateRecord(), nullptr);
    EXPECT_EQ(utf8(item->getTemplateRecord()->getClassTag()), "test:ds-probe");
    EXPECT_EQ(item->getChildCount(), 0);  // the stored record is built only on use
    // The holder sits under top: the look-up finds it from first (a child of top) and from top
    // itself, but not from target above them.
    EXPECT_TRUE(CObject::hasRunTimeTemplate(top->findChild("first"), CString("item")));
    EXPECT_TRUE(CObject::hasRunTimeTemplate(top, CString("item#1")));
    EXPECT_FALSE(CObject::hasRunTimeTemplate(target, CString("item")));

    // Text content: a child "content" with the text as "value".
    CObject* note = target->findChild("note");
    ASSERT_NE(note, nullptr);
    ASSERT_EQ(note->getChildCount(), 1);
    EXPECT_EQ(utf8(note->getChild(0)->getTag()), "content");
    // The entity in the source text arrives decoded.
    EXPECT_EQ(utf8(note->getChild(0)->getAttrStr("value")), "Text with & entity");
    // Loading produces no "Creating CObject" log line.
    EXPECT_FALSE(log.contains("Creating CObject"));
    EXPECT_TRUE(log.contains("loadXMLData \"TestDataSet.xml\" init time: "));
}

TEST_F(CCompiledDataSetTest, EmptyAndFalseValuesAreNotSet) {
    CError* error = nullptr;
    CObject* target = loadInto("t", "TestDataSet.xml", &error);
    ASSERT_EQ(takeErrorText(error), "");
    CObject* top = target->findObject(".top");
    ASSERT_NE(top, nullptr);
    // No attribute is created for the empty value or for "off".
    EXPECT_EQ(top->attributes().findAttr("empty"), nullptr);
    EXPECT_EQ(top->attributes().findAttr("off"), nullptr);
    const CAttrValue* caps = top->attributes().findAttr("caps");
    const CAttrValue* zero = top->attributes().findAttr("zero");
    ASSERT_NE(caps, nullptr);
    ASSERT_NE(zero, nullptr);
    // "False" in capitals is kept as text, unlike the value that set nothing.
    EXPECT_EQ(utf8(caps->getText()), "False");
    // A zero is stored as an int, so numeric zero counts as a real value.
    EXPECT_EQ(zero->kind(), CAttrValue::kInt);
    EXPECT_EQ(zero->getInt(), 0);
}

TEST_F(CCompiledDataSetTest, EmbeddedTemplatesPointIntoTheResource) {
    CError* error = nullptr;
    CObject* target = loadInto("t", "TestDataSet.xml", &error);
    ASSERT_EQ(takeErrorText(error), "");
    const CResourceEntry* entry = CResourceMap::find(CString("TestDataSet.xml"));
    ASSERT_NE(entry, nullptr);
    const CRunTimeTemplate* record = target->findObject(".top.item")->getTemplateRecord();
    ASSERT_NE(record, nullptr);
    // An in-place record points into the registered resource and keeps no copy of its own.
    EXPECT_TRUE(record->isInPlace());
    EXPECT_TRUE(record->getStoredBytes().isEmpty());
    EXPECT_GE(record->getNode(), entry->data);
    EXPECT_LE(record->getNode() + record->getSize(), entry->data + entry->size);
    // The loader's use is gone; the two holders keep theirs.
    EXPECT_TRUE(record->getDataSet()->isInPlace());
    EXPECT_EQ(record->getDataSet()->getUseCount(), 2u);
    // Both holders share one data set record.
    EXPECT_EQ(record->getDataSet(), target->findObject(".top.item#1")->getTemplateRecord()->getDataSet());
}

TEST_F(CCompiledDataSetTest, FileLoadGivesAnEqualTreeWithOwnedTemplateBytes) {
    filetest::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string path = folder.file("TestDataSet.bin");
    // The file holds exactly the bytes of the embedded resource.
    filetest::writeFile(path, resourceBytes("TestDataSet.xml"));

    CError* error = nullptr;
    CObject* fromResource = loadInto("t", "TestDataSet.xml", &error);
    ASSERT_EQ(takeErrorText(error), "");
    // Saved so the file load's steps can be counted against it.
    const std::vector<std::string> resourceSteps = gDataSetSteps;
    gDataSetSteps.clear();
    CObject* fromFile = loadInto("t", path, &error);  // named "t#1"
    ASSERT_EQ(takeErrorText(error), "");

    std::string a = dumpTree(fromResource), b = dumpTree(fromFile);
    // Replaces the five characters of 't#1' with 't' so the two dumps compare equal.
    b.replace(b.find("'t#1'"), 5, "'t'");
    EXPECT_EQ(a, b);
    ASSERT_EQ(gDataSetSteps.size(), resourceSteps.size());

    for (const char* holderPath : {".top.item", ".top.item#1"}) {
        const CRunTimeTemplate* record = fromFile->findObject(CString(holderPath))->getTemplateRecord();
        ASSERT_NE(record, nullptr) << holderPath;
        // Templates loaded from a file own a copy of their bytes, and their node points into that
        // copy.
        EXPECT_FALSE(record->isInPlace());
        EXPECT_EQ(record->getStoredBytes().size(), record->getSize());
        EXPECT_EQ(record->getNode(), record->getStoredBytes().data());
        EXPECT_FALSE(record->getDataSet()->isInPlace());
        // A second, independent data set record.
        EXPECT_NE(record->getDataSet(), fromResource->findObject(CString(holderPath))->getTemplateRecord()->getDataSet());
    }

    // Templates of the file-loaded tree still work after the load's buffers
    // are gone.
    CObject* made = nullptr;
    // Builds child "x" on .top.first from the template "item", found under top.
    CError* createError = fromFile->findObject(".top.first")->createChild(&made, CString("item"), CString("x"), true,
                                                                          nullptr, nullptr);
    ASSERT_EQ(takeErrorText(createError), "");
    // The new child carries the template's attributes and its inner child.
    EXPECT_EQ(utf8(made->getAttrStr("kind")), "item");
    EXPECT_NE(made->findObject(".inner"), nullptr);
}

TEST_F(CCompiledDataSetTest, LoadWithoutPassesIntoABuiltObject) {
    CObject* target = makeChild(root, "test:ds-probe", "t");
    // makeChild leaves the object in kStateInitChilds, not kStateBuilt.
    ASSERT_EQ(target->getState(), CObject::kStateInitChilds);
    gDataSetSteps.clear();
    CError* error = target->loadXMLData(CString("TestDataSet.xml"), false);
    ASSERT_EQ(takeErrorText(error), "");
    // No pass ran on the target itself; only the new children were built.
    EXPECT_EQ(target->getState(), CObject::kStateInitChilds);
    ASSERT_FALSE(gDataSetSteps.empty());
    EXPECT_EQ(gDataSetSteps.front(), "init t.top");
    // No step belongs to the target itself; its children's names all continue past " t".
    for (const std::string& step : gDataSetSteps) EXPECT_NE(step.substr(step.size() - 2), " t") << step;
    EXPECT_EQ(target->findObject(".top")->getState(), CObject::kStateBuilt);
}

TEST_F(CCompiledDataSetTest, EmptyDataSetRunsThePassesOfItsTarget) {
    CError* error = nullptr;
    CObject* target = loadInto("t", "TestEmpty.xml", &error);
    ASSERT_EQ(takeErrorText(error), "");
    // With no children to build, only the target's three passes run.
    EXPECT_EQ(gDataSetSteps, (std::vector<std::string>{"init t", "initAttrs t", "initChilds t"}));
    EXPECT_EQ(target->getState(), CObject::kStateBuilt);
    EXPECT_EQ(target->getChildCount(), 0);
}

TEST_F(CCompiledDataSetTest, ChildThatFailsIsRemovedAndEarlierSiblingsStay) {
    DataSetWriter w;
    // Root record with empty tag and name, then its element: no attributes, three children.
    w.record("", "");
    w.element({}, 3);
    // record gives a child its tag and name; element its attributes and child count.
    w.record("test:ds-probe", "ok");
    w.element({{"a", "1"}}, 0);
    w.record("test:ds-probe", "bad");
    w.element({{"a", "fail"}}, 0);
    w.record("test:ds-probe", "never");
    w.element({}, 0);
    addResource("Failing.bin", w.bytes());

    CError* error = nullptr;
    CObject* target = loadInto("t", "Failing.bin", &error);
    const std::string text = takeErrorText(error);
    EXPECT_EQ(text.substr(0, text.find('\n')), "Handler failed.");
    // The error carries a frame for the failing child and one for the target.
    EXPECT_NE(text.find("// t.bad"), std::string::npos) << text;
    EXPECT_NE(text.find("// t\n"), std::string::npos) << text;
    EXPECT_NE(target->findChild("ok"), nullptr);
    EXPECT_EQ(target->findChild("bad"), nullptr);
    EXPECT_EQ(target->findChild("never"), nullptr);
    // Building stops at "bad": it is removed, "ok" stays and "never" is not created.
    EXPECT_EQ(target->getChildCount(), 1);
}

// The loader must use the template's size to skip its stored record and land on the next sibling.
TEST_F(CCompiledDataSetTest, TemplateSizeCoveringItsRecordLeadsToTheNextSibling) {
    DataSetWriter w;
    w.record("", "");
    w.element({}, 2);
    w.record("template", "tpl");
    // Returns where the template's size is written; endTemplate fills it in once the record is
    // complete.
    const std::size_t at = w.beginTemplate("test:ds-probe");
    w.record("test:ds-probe", "");
    w.element({{"a", "5"}}, 0);
    w.endTemplate(at);
    w.record("test:ds-probe", "after");
    w.element({{"a", "6"}}, 0);
    addResource("Sibling.bin", w.bytes());

    CError* error = nullptr;
    CObject* target = loadInto("t", "Sibling.bin", &error);
    ASSERT_EQ(takeErrorText(error), "");
    ASSERT_NE(target->findChild("after"), nullptr);
    EXPECT_EQ(target->findChild("after")->getAttrInt("a"), 6);
    // Per the layout comment in the damage test: tag/name 4, kind 1, A 2, one pair 4 and C 2
    // bytes, 13 in all.
    EXPECT_EQ(target->findChild("tpl")->getTemplateRecord()->getSize(), 4u + 1u + 2u + 4u + 2u);
}

TEST_F(CCompiledDataSetTest, MissingDataSetIsAnErrorWithAFrame) {
    CError* error = nullptr;
    // The path does not exist either as a file or as a resource.
    CObject* target = loadInto("t", "/nonexistent/NoSuchDataSet.xml", &error);
    const std::string text = takeErrorText(error);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text.find("// t"), std::string::npos) << text;
    EXPECT_EQ(target->getChildCount(), 0);
    // Still kStateNew: no pass ran on the target.
    EXPECT_EQ(target->getState(), CObject::kStateNew);
}

// ---- Damaged data: an error, never a read outside the data ----

// A valid data set with a template, used as the base of the damage cases.
std::string baseDataSet(DataSetWriter& w) {
    // Root with attribute x and two children: a note "child" and a holder "tpl" whose template
    // builds a note with z.
    w.record("", "");
    w.element({{"x", "1"}}, 2);
    w.record("test:ds-note", "child");
    w.element({{"y", "2"}}, 0);
    w.record("template", "tpl");
    const std::size_t at = w.beginTemplate("test:ds-note");
    w.record("test:ds-note", "");
    w.element({{"z", "3"}}, 0);
    w.endTemplate(at);
    return w.bytes();
}

// Writes v little-endian into 4 bytes at a given offset; callers choose offsets inside the data.
void put32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
// The same for 2 bytes.
void put16(std::string& bytes, std::size_t at, std::uint32_t v) {
    bytes[at] = char(v & 0xFF);
    bytes[at + 1] = char((v >> 8) & 0xFF);
}

TEST_F(CCompiledDataSetTest, DamagedDataIsRefusedBeforeAnythingIsBuilt) {
    DataSetWriter w;
    const std::string good = baseDataSet(w);
    // Offset where the node stream starts after the string table. The cases below write the string
    // count at 0, the table size at 4 and the offsets from 8.
    const std::size_t nodes = w.tableSize();
    // Node stream layout: root tag/name (4), kind (1), A (2), pair (4), C (2),
    // child record at nodes + 13: tag/name (4), kind, A, pair, C (0) = 13
    // bytes; template record at nodes + 26: tag/name (4), kind (1), class
    // tag (2), size (4), stored record at nodes + 37.
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    // Offsets follow the layout above. The root's A is at nodes + 5 (after tag/name 4 and kind 1),
    // its pair at + 7 and + 9, and its C at + 11. The template's class tag is at + 26 + 5 = 31,
    // its size at + 33, and the stored record's kind at + 37 + 4 = 41.
    const std::vector<Case> cases = {
        {"negative string count", [](std::string& b) { put32(b, 0, 0xFFFFFFFFu); }},
        {"count beyond table", [](std::string& b) { put32(b, 0, 1000); }},
        {"table beyond data", [](std::string& b) { put32(b, 4, 0x7FFFFFF0u); }},
        {"offset inside offset array", [](std::string& b) { put32(b, 8, 0); }},
        {"offset beyond table", [&](std::string& b) { put32(b, 12, std::uint32_t(nodes)); }},
        {"string without NUL", [&](std::string& b) { b[nodes - 1] = 'x'; }},
        {"attribute name index", [&](std::string& b) { put16(b, nodes + 7, 500); }},
        {"attribute value index", [&](std::string& b) { put16(b, nodes + 9, 0xFFFF); }},
        {"child tag index", [&](std::string& b) { put16(b, nodes + 13, 77); }},
        {"attribute count", [&](std::string& b) { put16(b, nodes + 5, 0xFFFF); }},
        {"child count", [&](std::string& b) { put16(b, nodes + 11, 3); }},
        {"class tag index", [&](std::string& b) { put16(b, nodes + 31, 99); }},
        {"template size beyond data", [&](std::string& b) { put32(b, nodes + 33, 0x7FFFFFFFu); }},
        {"template size below its record", [&](std::string& b) { put32(b, nodes + 33, 8); }},
        {"template record not an element", [&](std::string& b) { b[nodes + 41] = 1; }},
        {"root is a template", [&](std::string& b) { b[nodes + 4] = 1; }},
        {"truncated header", [](std::string& b) { b.resize(6); }},
        {"trailing cut", [](std::string& b) { b.resize(b.size() - 1); }},
    };
    filetest::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    // Gives each load its own resource or file name.
    int index = 0;
    for (const Case& c : cases) {
        std::string bytes = good;
        c.damage(bytes);
        // Every damaged copy goes through both the resource path and the file path.
        for (bool viaFile : {false, true}) {
            std::string name = "Damaged" + std::to_string(index++) + ".bin";
            if (viaFile) {
                name = folder.file(name);
                filetest::writeFile(name, bytes);
            } else {
                addResource(name, bytes);
            }
            CError* error = nullptr;
            CObject* target = loadInto("t", name, &error);
            EXPECT_NE(takeErrorText(error), "") << c.what << (viaFile ? " (file)" : " (resource)");
            // Refused before building: no children, and the target's passes never started.
            EXPECT_EQ(target->getChildCount(), 0) << c.what;
            EXPECT_EQ(target->getState(), CObject::kStateNew) << c.what;
            // Destroyed so the failed targets do not pile up under root.
            CObject::destroy(target);
        }
    }

    // The base itself loads.
    addResource("Good.bin", good);
    CError* error = nullptr;
    loadInto("t", "Good.bin", &error);
    EXPECT_EQ(takeErrorText(error), "");
}

TEST_F(CCompiledDataSetTest, DeepNestingIsRefused) {
    // A chain of depth nested notes, each with one child, ending in a childless element.
    auto nested = [](int depth) {
        DataSetWriter w;
        w.record("", "");
        for (int i = 0; i < depth; ++i) {
            w.element({}, 1);
            w.record("test:ds-note", "n");
        }
        w.element({}, 0);
        return w.bytes();
    };
    // Five levels past the limit, and a depth of 100 that must load.
    addResource("Deep.bin", nested(CCompiledDataSet::kMaxDepth + 5));
    addResource("Deep100.bin", nested(100));
    CError* error = nullptr;
    CObject* target = loadInto("t", "Deep.bin", &error);
    EXPECT_NE(takeErrorText(error).find("nested too deeply"), std::string::npos);
    EXPECT_EQ(target->getChildCount(), 0);
    loadInto("u", "Deep100.bin", &error);
    EXPECT_EQ(takeErrorText(error), "");
}

// Bounded fuzzing: every cut of a real data set, and random byte changes,
// through the resource and the file path. Each load either succeeds or
// returns an error; the sanitizers turn any read outside the data into a
// failure. Templates of trees that loaded are instantiated too.
TEST_F(CCompiledDataSetTest, CutAndMutatedDataNeverReadsOutOfBounds) {
    LogCapture log;
    const std::string seed = resourceBytes("TestDataSet.xml");
    ASSERT_FALSE(seed.empty());
    filetest::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string path = folder.file("fuzz.bin");

    // Loads bytes through one path and reports success. On success, it also builds every template
    // of the resulting tree, then destroys the target.
    auto tryLoad = [&](const std::string& bytes, bool viaFile) -> bool {
        std::string name = "Fuzz.bin";
        if (viaFile) {
            filetest::writeFile(path, bytes);
            name = path;
        } else {
            mKeep.back() = bytes;  // same slot: the old registration is replaced below
            // Registering the same name again points the resource at the new bytes.
            CResourceMap::registerResource(CString(name.c_str()), mKeep.back().data(), std::uint32_t(bytes.size()));
        }
        CError* error = nullptr;
        CObject* target = loadInto("f", name, &error);
        const bool ok = error == nullptr;
        // Only success matters here; the error text is discarded.
        CError::destroy(error);
        if (ok) {
            // Instantiate every template of the tree.
            std::vector<CObject*> pending{target};
            std::vector<CObject*> holders;
            while (!pending.empty()) {
                CObject* o = pending.back();
                pending.pop_back();
                if (o->getTemplateRecord()) holders.push_back(o);
                for (CObject* child : o->getChildren()) pending.push_back(child);
            }
            for (CObject* holder : holders) {
                CObject* made = nullptr;
                // Builds each template from the holder's parent by the holder's name; errors are
                // discarded, since only out-of-bounds reads would fail the test.
                CError::destroy(holder->getParent()->createChild(&made, holder->getName(), CString("made"), true,
                                                                 nullptr, nullptr));
            }
        }
        CObject::destroy(target);
        return ok;
    };

    // One slot for Fuzz.bin, which tryLoad keeps overwriting; the name is listed for unregistering
    // in TearDown.
    mKeep.push_back(std::string());
    mResources.push_back("Fuzz.bin");
    // The uncut seed must load both ways before the cuts mean anything.
    EXPECT_TRUE(tryLoad(seed, false));
    EXPECT_TRUE(tryLoad(seed, true));
    // Every strict prefix must be refused; only every seventh cut also goes through a file, to
    // limit file writes.
    for (std::size_t cut = 0; cut < seed.size(); ++cut) {
        EXPECT_FALSE(tryLoad(seed.substr(0, cut), false)) << cut;
        if (cut % 7 == 0) {
            EXPECT_FALSE(tryLoad(seed.substr(0, cut), true)) << cut;
        }
    }

    // Fixed seed, so the same byte changes repeat on every run; the shift drops the lowest 8 bits
    // of state.
    std::uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    int loaded = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = seed;
        // One to four changed bytes per round.
        const int changes = 1 + int(next() % 4);
        for (int i = 0; i < changes; ++i) {
            const std::size_t at = next() % bytes.size();
            // Small values hit counts and indices, others anything.
            bytes[at] = char(next() % 3 == 0 ? next() % 4 : next() % 256);
        }
        // Every fiftieth round goes through a file, the rest through the resource.
        loaded += tryLoad(bytes, round % 50 == 0) ? 1 : 0;
        // Keeps the step log from growing over the 3000 rounds.
        gDataSetSteps.clear();
    }
    // Some mutations leave a loadable data set (for instance in text).
    EXPECT_GT(loaded, 0);
}

}  // namespace
