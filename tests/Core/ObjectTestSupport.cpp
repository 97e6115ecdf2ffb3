/*
 * Implements the object-model test helpers: text out of CString and CError, a console that
 * replaces the current one while alive, one-time creator registration, and a fixture that builds a
 * shared object and an instance root for each test. SetUp must run before addOnly or makeChild.
 * makeChild is addOnly followed by runPasses, which stops at the first pass that returns an error.
 * TearDown undoes SetUp in reverse order.
 */
#include "ObjectTestSupport.h"

#include <set>

#include "Core/CByteBuffer.h"
#include "Core/CObjectTree.h"

std::string utf8(const CString& s) {
    CByteBuffer bytes;
    s.toUtf8(bytes);
    // The std::string constructor reads up to the first zero byte, so the text ends at the first
    // zero in the converted buffer.
    return std::string(reinterpret_cast<const char*>(bytes.data()));
}

std::string takeErrorText(CError* error) {
    if (!error) return "";
    std::string text;
    for (int i = 0; i < error->lines.count(); ++i) {
        if (i) text += '\n';
        text += utf8(error->lines[i]);
    }
    // The error is destroyed only after all its lines are copied; callers must not touch it
    // afterwards.
    CError::destroy(error);
    return text;
}

// The console returned by setLogConsole is kept and put back by the destructor, so nested captures
// unwind in reverse order.
LogCapture::LogCapture() : mPrevious(setLogConsole(this)) {}

LogCapture::~LogCapture() { setLogConsole(mPrevious); }

bool LogCapture::contains(const std::string& text) const {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

void registerTestCreators(const CCreatorTableEntry* table) {
    static std::set<const CCreatorTableEntry*> registered;
    // insert reports false for a pointer seen before, so a repeated table returns without
    // registering or checking again.
    if (!registered.insert(table).second) return;
    CError* error = CClassRegistry::registerCreators(table);
    EXPECT_EQ(takeErrorText(error), "");
}

void ensurePlainClassInfo() { CObject::initClassInfo(&CClassRegistry::plainClassInfo()); }

void ObjectTestFixture::SetUp() {
    ensurePlainClassInfo();
    mPreviousShared = CObject::getSharedObject();
    shared = new CObject();
    shared->initRootLinks(nullptr);
    CObject::setSharedObject(shared);
    root = new CObject();
    root->initRootLinks(new CObjectTree());
}

void ObjectTestFixture::TearDown() {
    CObject::destroy(root);
    CObject::destroy(shared);
    CObject::setSharedObject(mPreviousShared);
}

CObject* ObjectTestFixture::addOnly(CObject* parent, const char* tag, const char* name) {
    CObject* child = nullptr;
    CError* error = parent->addChild(&child, CString(tag), CString(name), false);
    EXPECT_EQ(takeErrorText(error), "") << "adding " << name;
    // On failure the result is null even if addChild set child.
    return error ? nullptr : child;
}

CObject* ObjectTestFixture::makeChild(CObject* parent, const char* tag, const char* name) {
    CObject* child = addOnly(parent, tag, name);
    // A null child was already reported by addOnly; the passes are skipped.
    if (!child) return nullptr;
    CError* error = runPasses(child);
    EXPECT_EQ(takeErrorText(error), "") << "initialising " << name;
    return child;
}

CError* ObjectTestFixture::runPasses(CObject* object) {
    if (CError* error = object->init()) return error;
    if (CError* error = object->initAttrs()) return error;
    return object->initChilds();
}

// Only the registration is cleared; the object itself is still destroyed by TearDown.
void ObjectTestFixture::unregisterShared() { CObject::setSharedObject(nullptr); }
