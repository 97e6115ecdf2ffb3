// Paths and object lookup of CObject: findChild, findObject, resolvePath,
// the typed lookups with their keyed errors, and the full-name tests.

#include <gtest/gtest.h>

#include <string>

#include "Core/CObject.h"
#include "ObjectTestSupport.h"

namespace {

// Target type of the typed lookups below; modMain is the only object built with its tag, so a cast
// to it succeeds only when a path lands on modMain.
class CTestPathA : public CObject {
    TRV_OBJECT_CLASS(CTestPathA, CObject)
};
TRV_CLASS_INFO_BEGIN(CTestPathA)
TRV_CLASS_INFO_END

// An interface base that is not a CObject, reached as a second base.
class ITestMeterOwner {
public:
    virtual ~ITestMeterOwner() = default;
    // Returns a fixed 2 so the test can make a virtual call through the interface pointer that
    // findObjectChecked hands back and see that it reaches a live object.
    virtual int meterCount() const { return 2; }
};

// Has ITestMeterOwner as a second base, so a lookup asking for ITestMeterOwner* must yield the
// address of that base part, not the CObject address; the test checks this against a static_cast
// chain.
class CTestPathMeter : public CObject, public ITestMeterOwner {
    TRV_OBJECT_CLASS(CTestPathMeter, CObject)
};
TRV_CLASS_INFO_BEGIN(CTestPathMeter)
TRV_CLASS_INFO_END

const CCreatorTableEntry kObjectPathsTestCreators[] = {
    creatorRow<CTestPathA>("test:objpaths-a"),
    creatorRow<CTestPathMeter>("test:objpaths-meter"),
    {"test:objpaths-plain", &CObject::create, &CObject::initClassInfo},
    TRV_CREATOR_END,
};

// Null gives "(null)" and an empty full name gives "(root)", so the tables can write every result
// as a string; both root and shared have empty full names and both print as "(root)".
std::string nameOf(const CObject* object) {
    if (!object) return "(null)";
    return object->getFullName().isEmpty() ? "(root)" : utf8(object->getFullName());
}

// The first line of an error, and whether it has exactly one frame line
// whose context is the given full name; destroys the error.
struct ErrorInfo {
    // The text up to the first newline, or the whole text if there is none.
    std::string message;
    // True only when exactly one line follows the message and that line ends in " // " plus the
    // expected context.
    bool oneFrameAt;
};
ErrorInfo takeError(CError* error, const std::string& context) {
    const std::string text = takeErrorText(error);
    const std::size_t newline = text.find('\n');
    ErrorInfo info{text.substr(0, newline), false};
    if (newline != std::string::npos) {
        const std::string frame = text.substr(newline + 1);
        // The size test keeps compare's start offset in range and requires text before the marker;
        // for example, context "plugin.modMain.knob" (19 characters) needs a frame longer than 23
        // characters whose last 23 are " // plugin.modMain.knob".
        info.oneFrameAt = frame.find('\n') == std::string::npos && frame.size() > context.size() + 4 &&
                          frame.compare(frame.size() - context.size() - 4, std::string::npos, " // " + context) == 0;
    }
    return info;
}

// root > plugin > modMain > knob, knob#1, knob#4, a/b
//      > ui > main ; shared > project
class CObjectPathsTest : public ObjectTestFixture {
protected:
    // The creators must be registered before makeChild uses their tags; root and shared come from
    // the base fixture.
    void SetUp() override {
        ObjectTestFixture::SetUp();
        registerTestCreators(kObjectPathsTestCreators);
        plugin = makeChild(root, "test:objpaths-plain", "plugin");
        modMain = makeChild(plugin, "test:objpaths-a", "modMain");
        // knob, knob#1 and knob#4 leave the indices 2 and 3 unused, which the index lookups below
        // depend on.
        knob0 = makeChild(modMain, "test:objpaths-plain", "knob");
        knob1 = makeChild(modMain, "test:objpaths-plain", "knob#1");
        knob4 = makeChild(modMain, "test:objpaths-meter", "knob#4");
        // A name that contains "/" is stored as given; findChild matches it, but resolvePath reads
        // the "/" as a jump to the root.
        slash = makeChild(modMain, "test:objpaths-plain", "a/b");
        ui = makeChild(root, "test:objpaths-plain", "ui");
        mainView = makeChild(ui, "test:objpaths-plain", "main");
        project = makeChild(shared, "test:objpaths-plain", "project");
    }
    // Linear search by printed name; root is listed before shared, so "(root)" always returns root
    // and never shared.
    CObject* byName(const std::string& name) {
        for (CObject* o : {root, plugin, modMain, knob0, knob1, knob4, slash, ui, mainView, shared, project})
            if (nameOf(o) == name) return o;
        return nullptr;
    }

    CObject *plugin, *modMain, *knob0, *knob1, *knob4, *slash, *ui, *mainView, *project;
};

TEST_F(CObjectPathsTest, FindsChildrenByNameAndIndex) {
    struct Case {
        const char* name;
        CObject* expected;  // null: none
    };
    // "knob#" with no number gives knob#4, the highest and last-added index; "knob#0" is the bare
    // "knob"; a free index, a non-numeric index, a longer name and the empty name all give null.
    const Case cases[] = {
        {"knob", knob0},  {"knob#", knob4},
        {"knob#1", knob1}, {"knob#0", knob0},
        {"knob#4", knob4}, {"knob#2", nullptr},
        {"knob#x", nullptr},                  {"knobs", nullptr},
        {"a/b", slash},    {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(modMain->findChild(CString(c.name)), c.expected);
    }
    // An index given in the requested name stays part of the stored name.
    EXPECT_EQ(utf8(knob4->getName()), "knob#4");
}

// findObject and resolvePath over the path language, from several objects;
// the rows where the two walks differ are marked.
TEST_F(CObjectPathsTest, FindsAndResolvesPaths) {
    struct Case {
        const char* from;
        const char* path;
        const char* found;     // nameOf the object findObject gives
        const char* resolved;  // resolvePath
    };
    // In these rows a leading "/" starts at the root, a leading "." starts at the caller, "^"
    // steps to the parent, "shared::" switches to the shared tree, and findObject skips empty
    // segments; resolvePath returns a full-name text even when no object exists.
    const Case cases[] = {
        {"(root)", "plugin.modMain", "plugin.modMain", "plugin.modMain"},
        {"plugin.modMain.knob", "plugin.modMain", "plugin.modMain", "plugin.modMain"},
        {"plugin.modMain", "/plugin.modMain", "plugin.modMain", "plugin.modMain"},
        {"plugin.modMain", "plugin..modMain", "plugin.modMain", "plugin.modMain"},
        {"plugin", ".modMain", "plugin.modMain", "plugin.modMain"},
        {"plugin", ".", "plugin", "plugin"},
        {"plugin", "..", "plugin", "plugin"},
        {"plugin.modMain", ".^", "plugin", "plugin"},
        {"plugin.modMain", "^", "plugin", "plugin"},
        {"plugin.modMain.knob", "^^", "plugin", "plugin"},
        {"plugin.modMain.knob", "^.knob#1", "plugin.modMain.knob#1", "plugin.modMain.knob#1"},
        {"plugin.modMain.knob", "^^modMain", "plugin.modMain", "plugin.modMain"},
        {"plugin.modMain.knob", "^x^.modMain", "plugin.modMain", "plugin.modMain"},  // text before "^" dropped
        {"plugin", "/ui.main", "ui.main", "ui.main"},
        {"plugin", "plugin.modMain.knob#", "plugin.modMain.knob#4", "plugin.modMain.knob#4"},
        {"plugin", "shared::project", "project", "project"},
        // Where the walks differ.
        {"plugin", "", "(null)", ""},
        {"plugin", "plugin.modMain.", "plugin.modMain", ""},
        {"plugin", "/", "(root)", ""},
        {"plugin", "shared::", "(root)", ""},  // the shared root (checked below)
        {"plugin", "plugin.modMain.a/b", "plugin.modMain.a/b", ".b"},
        {"plugin", "ui/plugin", "(null)", "plugin"},
        {"(root)", "^", "(null)", ""},
        {"(root)", "^.ui", "(null)", ""},
        {"(root)", "missing", "(null)", ".missing"},
        {"(root)", "plugin.missing.y", "(null)", "plugin.missing.y"},
        {"plugin.modMain", ".knob#2.x", "(null)", "plugin.modMain.knob#2.x"},
        {"plugin", "plugin.modMain.knob#x", "(null)", "plugin.modMain.knob#x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " : '" + c.path + "'");
        // Each starting object must be one the fixture built, or the row is a table error.
        CObject* from = byName(c.from);
        ASSERT_NE(from, nullptr);
        EXPECT_EQ(nameOf(from->findObject(CString(c.path))), c.found);
        EXPECT_EQ(utf8(from->resolvePath(CString(c.path))), c.resolved);
    }
    // Root and shared both print as "(root)", so these pointer checks separate them.
    EXPECT_EQ(plugin->findObject(CString("shared::")), shared);
    EXPECT_EQ(plugin->findObject(CString("/")), root);
    // The segment "a/b" of resolvePath restarts at the root at "/".
    EXPECT_EQ(utf8(modMain->resolvePath(CString(".a/ui.main"))), "ui.main");
    // findFullName writes the found object's full name into out and clears it when nothing is
    // found; the second call empties an out that already held a name.
    CString out;
    knob0->findFullName(CString("^.knob#"), out);
    EXPECT_EQ(utf8(out), "plugin.modMain.knob#4");
    knob0->findFullName(CString("^.none"), out);
    EXPECT_EQ(utf8(out), "");
}

TEST_F(CObjectPathsTest, SharedPathsNeedTheSharedObject) {
    // Once the shared object is unregistered, every "shared::" path finds nothing and resolves to
    // empty text.
    unregisterShared();
    EXPECT_EQ(plugin->findObject(CString("shared::project")), nullptr);
    EXPECT_EQ(plugin->findObject(CString("shared::")), nullptr);
    EXPECT_EQ(utf8(plugin->resolvePath(CString("shared::project"))), "");
}

// findObjectChecked: FindError leaves out as it was, CastError sets it to
// null; one message line and one frame at the caller.
TEST_F(CObjectPathsTest, FindObjectCheckedReportsKeyedErrors) {
    // ui is only used as a recognisable non-null value to show whether the out pointer was
    // written; it is never dereferenced as a CTestPathA.
    CObject* sentinel = ui;
    CTestPathA* a = reinterpret_cast<CTestPathA*>(sentinel);
    // The message quotes the path, gives the resolved full name in parentheses, and names the
    // caller's full name after "at".
    ErrorInfo e = takeError(knob0->findObjectChecked(&a, CString("^.knob#2")), "plugin.modMain.knob");
    EXPECT_EQ(e.message, "Unable to find object '^.knob#2' ('plugin.modMain.knob#2') at plugin.modMain.knob.");
    EXPECT_TRUE(e.oneFrameAt);
    EXPECT_EQ(a, reinterpret_cast<CTestPathA*>(sentinel));

    // An empty path leaves both quoted parts empty, and the out pointer keeps its old value as it
    // does for any lookup that finds nothing.
    e = takeError(knob0->findObjectChecked(&a, CString("")), "plugin.modMain.knob");
    EXPECT_EQ(e.message, "Unable to find object '' ('') at plugin.modMain.knob.");
    EXPECT_EQ(a, reinterpret_cast<CTestPathA*>(sentinel));

    // knob#1 is a plain CObject, so the cast to CTestPathA fails after the lookup succeeds, and
    // out is set to null.
    e = takeError(knob0->findObjectChecked(&a, CString("^.knob#1")), "plugin.modMain.knob");
    EXPECT_EQ(e.message, "Incompatible type of object '^.knob#1' ('plugin.modMain.knob#1') at plugin.modMain.knob.");
    EXPECT_TRUE(e.oneFrameAt);
    EXPECT_EQ(a, nullptr);

    EXPECT_EQ(takeErrorText(knob0->findObjectChecked(&a, CString("^"))), "");
    EXPECT_EQ(a, modMain);
    // CObject takes every object; an interface base reaches its part.
    CObject* any = nullptr;
    EXPECT_EQ(takeErrorText(knob0->findObjectChecked(&any, CString("shared::project"))), "");
    EXPECT_EQ(any, project);
    ITestMeterOwner* owner = nullptr;
    EXPECT_EQ(takeErrorText(knob0->findObjectChecked(&owner, CString("^.knob#4"))), "");
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->meterCount(), 2);
    EXPECT_EQ(owner, static_cast<ITestMeterOwner*>(static_cast<CTestPathMeter*>(knob4)));
    // modMain does not derive from ITestMeterOwner; only the fixed 28-character start of the
    // message is compared.
    e = takeError(knob0->findObjectChecked(&owner, CString("^")), "plugin.modMain.knob");
    EXPECT_EQ(e.message.substr(0, 28), "Incompatible type of object ");
    EXPECT_EQ(owner, nullptr);
}

TEST_F(CObjectPathsTest, FindObjectByAttrReportsKeyedErrors) {
    int pointee = 0;
    // Stores the raw text with no handler of its own; a reference that does not resolve is only
    // reported later, when the attribute is used by findObjectByAttr.
    auto set = [&](const char* name, const char* text) {
        EXPECT_EQ(takeErrorText(knob0->setAttributeRaw(CString(name), CString(text), true)), "");
    };
    set("owner", "^");
    set("peer", "^.knob#1");
    set("gone", "^.knob#9");
    set("blank", "");
    set("number", "3");
    // pointee only provides an address for a pointer-kind attribute.
    ASSERT_EQ(takeErrorText(knob0->setAttrPtr(CString("ptr"), &pointee, true)), "");
    const std::string at = "plugin.modMain.knob";

    CTestPathA* a = reinterpret_cast<CTestPathA*>(ui);
    // Missing, empty and pointer attributes count as empty.
    for (const char* name : {"none", "blank", "ptr"}) {
        SCOPED_TRACE(name);
        a = reinterpret_cast<CTestPathA*>(ui);
        // With required false an empty attribute is no error but still nulls the out pointer; with
        // required true it is an error and also nulls it.
        EXPECT_EQ(takeErrorText(knob0->findObjectByAttr(&a, CString(name), false)), "");
        EXPECT_EQ(a, nullptr);
        a = reinterpret_cast<CTestPathA*>(ui);
        ErrorInfo e = takeError(knob0->findObjectByAttr(&a, CString(name), true), at);
        EXPECT_EQ(e.message, "Object name attribute '" + std::string(name) + "' cannot be empty at " + at + ".");
        EXPECT_TRUE(e.oneFrameAt);
        EXPECT_EQ(a, nullptr);
    }

    a = reinterpret_cast<CTestPathA*>(ui);
    // A name that finds nothing is an error even when required is false, and out keeps its old
    // value.
    ErrorInfo e = takeError(knob0->findObjectByAttr(&a, CString("gone"), false), at);
    EXPECT_EQ(e.message, "Name attribute 'gone' refers to a non-existent object '^.knob#9' ('plugin.modMain.knob#9') at " +
                             at + ".");
    EXPECT_TRUE(e.oneFrameAt);
    EXPECT_EQ(a, reinterpret_cast<CTestPathA*>(ui));

    // An integer is looked up through its text.
    e = takeError(knob0->findObjectByAttr(&a, CString("number"), true), at);
    EXPECT_EQ(e.message, "Name attribute 'number' refers to a non-existent object '3' ('.3') at " + at + ".");

    e = takeError(knob0->findObjectByAttr(&a, CString("peer"), false), at);
    EXPECT_EQ(e.message, "Name attribute 'peer' refers to object '^.knob#1' ('plugin.modMain.knob#1') of incompatible "
                         "type at " + at + ".");
    EXPECT_TRUE(e.oneFrameAt);
    EXPECT_EQ(a, nullptr);

    EXPECT_EQ(takeErrorText(knob0->findObjectByAttr(&a, CString("owner"), true)), "");
    EXPECT_EQ(a, modMain);
    CObject* any = nullptr;
    EXPECT_EQ(takeErrorText(knob0->findObjectByAttr(&any, CString("peer"), true)), "");
    EXPECT_EQ(any, knob1);
}

// Prefixes count only at segment boundaries: "u" does not match "ui", and uix.main is not under
// "ui". The empty name counts every object as a descendant.
TEST_F(CObjectPathsTest, TestsFullNames) {
    struct Case {
        CObject* object;
        const char* name;
        bool descendant;
        bool selfOrDescendant;
    };
    CObject* uix = makeChild(root, "test:objpaths-plain", "uix");
    CObject* uixMain = makeChild(uix, "test:objpaths-plain", "main");
    const Case cases[] = {
        {mainView, "ui", true, true},
        {ui, "ui", false, true},
        {mainView, "ui.main", false, true},
        {mainView, "u", false, false},
        {mainView, "", true, true},
        {knob4, "plugin.modMain", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.object) + " vs " + c.name);
        EXPECT_EQ(c.object->isDescendantOf(CString(c.name)), c.descendant);
        EXPECT_EQ(c.object->isSelfOrDescendantOf(CString(c.name)), c.selfOrDescendant);
    }
    EXPECT_FALSE(uixMain->isDescendantOf(CString("ui")));
    EXPECT_FALSE(uixMain->isSelfOrDescendantOf(CString("ui")));
}

}  // namespace
