/*
 * Builds the test world for the parameter message link and the helpers that assemble it. `make`
 * creates a child by tag, sets its attributes, then runs `init`, `initAttrs` and `initChilds` in
 * that order, reporting each failure through gtest. `LinkWorld` puts the environment, collector,
 * base connector and base endpoint under one instance root, making each object before any
 * attribute that names it with "^". `addEditor` gives each editor its own root pointing back at
 * the instance, with a bridge owner, a client connector and an optional recording client.
 * `LinkFixture` swaps in a fresh shared object for each test and restores the previous one after
 * the world is gone.
 */
#include "Other/ParamInterfaceTestSupport.h"

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CMemoryReader.h"
#include "Core/CObjectTree.h"
#include "Core/CStringArray.h"
#include "Core/CTimerQueued.h"

namespace pif {

// "history-changed" is the name under which `init` re-raises the client's own
// "undo-history-changed" event.
TRV_CLASS_INFO_BEGIN(RecordingClient)
    TRV_BIND_EVENT("test-note", onTestNote);
    TRV_BIND_EVENT("history-changed", onHistoryChanged);
TRV_CLASS_INFO_END

CError* RecordingClient::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());
    // Listens to this object's own full name, so only this client's history events are counted.
    listenObject(getFullName(), CString("undo-history-changed"), CString("history-changed"));
    return nullptr;
}

CError* RecordingClient::onTestNote() {
    std::uint32_t value = 0;
    // A payload shorter than four bytes fails here with the client's name attached, and nothing is
    // added to `notes`.
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &value), getFullName());
    notes.push_back(value);
    return nullptr;
}

CError* RecordingClient::onHistoryChanged() {
    ++historyChanges;
    return nullptr;
}

namespace {

// The tag table ends with `TRV_CREATOR_END`; the editor's "test:events-owner" tag is not in it.
const CCreatorTableEntry kLinkCreators[] = {
    creatorRow<CAudioEnv>("test:pif-env"),
    creatorRow<CAudioParamCollector>("test:pif-collector"),
    creatorRow<CParamInterfaceBaseConnectorUni>("test:pif-base-connector"),
    creatorRow<CParamInterfaceBase>("test:pif-base"),
    creatorRow<CParamInterfaceClientConnectorUni>("test:pif-client-connector"),
    creatorRow<RecordingClient>("test:pif-client"),
    creatorRow<CTimerQueued>("test:pif-timer"),
    TRV_CREATOR_END,
};

}  // namespace

void registerLinkCreators() {
    // The event test creators are registered as well, since `addEditor` makes a
    // "test:events-owner".
    registerEventTestCreators();
    registerTestCreators(kLinkCreators);
}

CObject* make(CObject* parent, const char* tag, const char* name, Attrs attrs) {
    CObject* child = nullptr;
    CError* error = parent->addChild(&child, CString(tag), CString(name), false);
    EXPECT_EQ(takeErrorText(error), "") << "adding " << name;
    // Without a child there is nothing to configure, so the caller gets nullptr.
    if (!child) return nullptr;
    for (const auto& [key, value] : attrs)
        EXPECT_EQ(takeErrorText(child->setAttribute(CString(key), CString(value), false)), "");
    // Each pass runs only if the one before it succeeded.
    error = child->init();
    if (!error) error = child->initAttrs();
    if (!error) error = child->initChilds();
    EXPECT_EQ(takeErrorText(error), "") << "initialising " << name;
    return child;
}

CAudioParamUndoData* recordedUndo(const char* title) {
    auto* data = new CAudioParamUndoData(CString(title), false, -1);
    CAudioParamStorage values;
    data->recordBefore(CString("test.param"), 0, values, true);
    return data;
}

LinkWorld::LinkWorld(const char* undoCountMax) {
    registerLinkCreators();
    instance = new CObject();
    instance->initRootLinks(new CObjectTree());
    make(instance, "test:pif-env", "audio-env");
    make(instance, "test:pif-collector", "param-collector", {{"env", "^audio-env"}});
    connector = dynamic_cast<CParamInterfaceBaseConnectorUni*>(
        make(instance, "test:pif-base-connector", "interface-base-connector"));
    base = dynamic_cast<CParamInterfaceBase*>(make(instance, "test:pif-base", "interface-base",
                                                   {{"base-connector", "^interface-base-connector"},
                                                    {"param-collector", "^param-collector"},
                                                    {"undo-count-max", undoCountMax}}));
}

LinkWorld::~LinkWorld() {
    while (!editors.empty()) closeEditor(editors.back().get());
    destroyInstance();
}

Editor* LinkWorld::addEditor(Attrs connectorAttrs, CParamInterfaceObserver* observer, bool withClient) {
    auto editor = std::make_unique<Editor>();
    editor->root = new CObject();
    editor->root->initRootLinks(new CObjectTree());
    // After `destroyInstance` this is null, and the new editor gets no root pointer.
    if (instance) {
        // Passes the address of the `instance` member rather than the root it points to.
        EXPECT_EQ(takeErrorText(editor->root->setAttrPtr(CString("BaseConnectorRootPtr"), &instance, false)), "");
    }
    editor->ui = dynamic_cast<TestBridgeOwner*>(make(editor->root, "test:events-owner", "ui"));

    CObject* connectorObject = nullptr;
    EXPECT_EQ(takeErrorText(editor->ui->addChild(&connectorObject, CString("test:pif-client-connector"),
                                                 CString("interface-client-connector"), false)),
              "");
    // Null if the tag made some other class.
    editor->connector = dynamic_cast<CParamInterfaceClientConnectorUni*>(connectorObject);
    EXPECT_EQ(takeErrorText(
                  connectorObject->setAttribute(CString("base-connector"), CString("interface-base-connector"), false)),
              "");
    for (const auto& [key, value] : connectorAttrs)
        EXPECT_EQ(takeErrorText(connectorObject->setAttribute(CString(key), CString(value), false)), "");
    CError* error = connectorObject->init();
    if (!error) error = connectorObject->initAttrs();
    if (!error) error = connectorObject->initChilds();
    EXPECT_EQ(takeErrorText(error), "");
    // Set after the connector's passes and before the client exists, so the client's first history
    // request already reaches the observer.
    editor->connector->setObserver(observer);

    if (withClient)
        editor->client = dynamic_cast<RecordingClient*>(make(editor->ui, "test:pif-client", "interface-client",
                                                             {{"client-connector", "^interface-client-connector"}}));
    editors.push_back(std::move(editor));
    return editors.back().get();
}

void LinkWorld::closeEditor(Editor* editor) {
    for (auto it = editors.begin(); it != editors.end(); ++it) {
        if (it->get() != editor) continue;
        // Destroying the root takes the whole editor tree with it; a pointer not in the list is
        // ignored.
        CObject::destroy(editor->root);
        editors.erase(it);
        return;
    }
}

void LinkWorld::destroyInstance() {
    // The fields are cleared before the tree is destroyed, so later `addEditor` calls see a null
    // instance.
    CObject* root = instance;
    instance = nullptr;
    connector = nullptr;
    base = nullptr;
    CObject::destroy(root);
}

std::string LinkWorld::process(const std::vector<std::uint8_t>& bytes) {
    // The bytes are read in place, with their size narrowed to int32.
    CMemoryReader reader(bytes.data(), std::int32_t(bytes.size()));
    return takeErrorText(connector->processClientData(reader));
}

void LinkFixture::SetUp() {
    ensurePlainClassInfo();
    // Kept so that `TearDown` can put back whatever shared object was registered before this test.
    mPreviousShared = CObject::getSharedObject();
    mShared = new CObject();
    mShared->initRootLinks(nullptr);
    CObject::setSharedObject(mShared);
    world = std::make_unique<LinkWorld>();
}

void LinkFixture::TearDown() {
    // The world's trees are destroyed while `mShared` is still the registered shared object.
    world.reset();
    CObject::destroy(mShared);
    CObject::setSharedObject(mPreviousShared);
}

}  // namespace pif
