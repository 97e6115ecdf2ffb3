#pragma once

// A small world for the message link: an instance root with an audio
// environment, a parameter collector, the base connector and the base
// endpoint, and editor roots that link to it the way an editor does (a
// pointer to the instance root on the editor root, a bridge owner, the
// client connector and then the client endpoint). The editor's bridge owner
// keeps bridged calls until the test delivers them.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/EventTestSupport.h"
#include "Other/CParamInterfaceBase.h"
#include "Other/CParamInterfaceClient.h"
#include "Other/CParamInterfaceUni.h"
#include "Other/MessageBytes.h"
#include "Other/UndoHistorySnapshot.h"

namespace pif {

using Attrs = std::initializer_list<std::pair<const char*, const char*>>;

// A client endpoint that also runs the test message "test-note" (u32
// payload, recorded in notes) and counts its own "undo-history-changed".
class RecordingClient : public CParamInterfaceClient {
    TRV_OBJECT_CLASS(RecordingClient, CParamInterfaceClient)
public:
    CError* init() override;
    virtual CError* onTestNote();
    virtual CError* onHistoryChanged();

    std::vector<std::uint32_t> notes;
    int historyChanges = 0;
};

// The creators of the world's tags ("test:pif-..."), registered once.
void registerLinkCreators();

// Creates a child by tag, sets the attributes (handlers queued, as a data set
// does) and runs the three passes. A failure fails the test; the child (if
// any) is returned.
CObject* make(CObject* parent, const char* tag, const char* name, Attrs attrs = {});

// The history of an undo list as its editors see it.
using undosnapshot::History;
using undosnapshot::historyOf;

// Undo data that records one parameter group, so that the history takes it.
CAudioParamUndoData* recordedUndo(const char* title);

// One editor linked to the world's instance.
struct Editor {
    CObject* root = nullptr;
    TestBridgeOwner* ui = nullptr;
    CParamInterfaceClientConnectorUni* connector = nullptr;
    RecordingClient* client = nullptr;

    // What the editor's timer does.
    void tick() { EXPECT_EQ(takeErrorText(connector->pullBaseData()), ""); }
    std::int32_t id() const { return connector->getClientId(); }
};

class LinkWorld {
public:
    explicit LinkWorld(const char* undoCountMax = "8");
    ~LinkWorld();
    LinkWorld(const LinkWorld&) = delete;
    LinkWorld& operator=(const LinkWorld&) = delete;

    // A new editor: the connector (with attrs added to its own), then, with
    // observer set on the connector first, the endpoint (which asks for the
    // history at once) unless withClient is false.
    Editor* addEditor(Attrs connectorAttrs = {}, CParamInterfaceObserver* observer = nullptr, bool withClient = true);
    // Destroys an editor's tree.
    void closeEditor(Editor* editor);
    // Destroys the instance's tree (editors stay).
    void destroyInstance();

    // Messages waiting for an editor.
    std::uint32_t queued(const Editor* editor) const { return connector->getClientDataCount(editor->id()); }
    // Runs bytes on the base endpoint as a client message; the error text.
    std::string process(const std::vector<std::uint8_t>& bytes);

    CObject* instance = nullptr;
    CParamInterfaceBaseConnectorUni* connector = nullptr;
    CParamInterfaceBase* base = nullptr;
    std::vector<std::unique_ptr<Editor>> editors;
};

// Fixture: a shared object registered (as start-up does) and one world.
class LinkFixture : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<LinkWorld> world;

private:
    CObject* mShared = nullptr;
    CObject* mPreviousShared = nullptr;
};

}  // namespace pif
