#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CClassInfo.h"
#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/CObject.h"
#include "Core/CString.h"

// Helpers shared by the object-model tests.

// A CString as a UTF-8 std::string.
std::string utf8(const CString& s);

// The error's lines joined by '\n' ("" for null); destroys the error.
std::string takeErrorText(CError* error);

// Collects the log lines written while it is alive (it is the current
// console meanwhile).
class LogCapture : public CConsole {
public:
    LogCapture();
    ~LogCapture() override;
    void clear() override { lines.clear(); }
    void writeLine(const char* text) override { lines.emplace_back(text); }
    // True when some line contains the text.
    bool contains(const std::string& text) const;

    std::vector<std::string> lines;

private:
    CConsole* mPrevious;
};

// Registers a creator table once per test program: the registry keeps its
// entries for the program's life, so tests of several files register their
// own tables (tags "test:<file>-...") through this. Fails the test when the
// first registration reports an error.
void registerTestCreators(const CCreatorTableEntry* table);

// Binds "release-child-bridged" into the plain CObject tables, as the
// application's start-up does.
void ensurePlainClassInfo();

// Fixture of a small object world, in start-up order: the shared object is
// registered first (otherwise every object turns read-only in its third
// pass), then an instance root with a tree record of its own.
//
//   TEST_F(ObjectTest, Something) {
//       CObject* knob = makeChild(root, "test:knob", "knob");   // linked, three passes run
//       ...
//   }
class ObjectTestFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // addChild (not from a template) and the three passes; a failure fails
    // the test and returns null.
    CObject* makeChild(CObject* parent, const char* tag, const char* name);
    // addChild only (no passes); a failure fails the test and returns null.
    CObject* addOnly(CObject* parent, const char* tag, const char* name);
    // The three passes in order; the first failure is returned.
    static CError* runPasses(CObject* object);
    // Removes the shared object for the rest of the test (restored by
    // TearDown).
    void unregisterShared();

    CObject* shared = nullptr;  // root of the shared tree (no tree record)
    CObject* root = nullptr;    // instance root with its own tree record

private:
    CObject* mPreviousShared = nullptr;
};
