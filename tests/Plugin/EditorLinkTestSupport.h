#pragma once

// An editor linked in process to a test instance of the shipped plug-in, for
// the tests of everything an editor does through the parameter interface.
// The editor's tree is built the way the user-interface data set declares
// it: the root carries "BaseConnectorRootPtr" (the address of a field that
// holds the instance's root, as the editor view sets it), "ui" is the bridge
// owner ("ui:ui-event-bridge", on
// the thread that builds the link), and below it the client connector
// "interface-client-connector" comes before the client endpoint
// "interface-client" (object "ui.interface-client").
//
//   auto w = wrappertest::makeBoundWrapper();
//   linktest::EditorLink editor(*w);     // sends "request-undo-history"
//   editor.tick();                       // fetches and runs the answer
//   editor.recorder.count(linktest::kToEditor, "update-undo-history");   // 1
//
// tick() fetches what the audio side queued for the editor, as the editor's
// timer does; the connector's own timer ("core:timer" at 40 per second)
// ticks only when a test pumps the main run loop. The recorder sees every
// message that crosses the link, in both directions.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioWrapper.h"
#include "Other/CParamInterfaceUni.h"
#include "Other/MessageBytes.h"
#include "Other/UndoHistorySnapshot.h"

class CAudioParam;
class CAudioParamUndoData;
struct CCreatorTableEntry;

namespace linktest {

constexpr CParamInterfaceObserver::Direction kToAudio = CParamInterfaceObserver::kToAudio;
constexpr CParamInterfaceObserver::Direction kToEditor = CParamInterfaceObserver::kToEditor;

// One message that crossed a link: direction, the editor's client id, the
// message name and the payload bytes after it.
struct LinkMessage {
    CParamInterfaceObserver::Direction direction;
    std::int32_t client;
    std::string name;
    std::vector<std::uint8_t> payload;
};

// Records every message of the links it observes (any thread).
class LinkRecorder : public CParamInterfaceObserver {
public:
    void onLinkMessage(Direction direction, std::int32_t client, const std::uint8_t* bytes,
                       std::uint32_t size) override;

    std::vector<LinkMessage> messages() const;
    // The names of one direction's messages, in order (only those named in
    // `only` when given).
    std::vector<std::string> names(Direction direction) const;
    std::vector<std::string> names(Direction direction, std::initializer_list<const char*> only) const;
    // How many messages of that name went in that direction.
    int count(Direction direction, const std::string& name) const;
    // The last message of that name and direction (an empty name when none).
    LinkMessage last(Direction direction, const std::string& name) const;
    void clear();

private:
    mutable std::mutex mMutex;
    std::vector<LinkMessage> mMessages;
};

// Reads the fields of a payload in order; a field past the end reads as 0
// or "" and clears ok.
class PayloadReader {
public:
    explicit PayloadReader(const std::vector<std::uint8_t>& payload) : mBytes(payload) {}
    std::uint32_t u32();
    std::string str();
    bool atEnd() const { return mPos == mBytes.size(); }
    bool ok = true;

private:
    const std::vector<std::uint8_t>& mBytes;
    std::size_t mPos = 0;
};

// The undo history as the audio side holds it and as an editor mirrors it.
using undosnapshot::History;
using undosnapshot::historyOf;
// The payload of an "update-undo-history" message.
History historyOf(const LinkMessage& update);

class HistoryWatch;

class EditorLink {
public:
    // Builds the editor's tree and links it to an initialised instance; the
    // endpoint asks for the undo history at once. groupNamesParam: the
    // endpoint's "group-names-param" (the user-interface data set's by
    // default).
    explicit EditorLink(CAudioWrapper& instance,
                        const char* groupNamesParam = "plugin.modMain.io-params.group-names");
    // Destroys the editor's tree (the instance may already be gone).
    ~EditorLink();
    EditorLink(const EditorLink&) = delete;
    EditorLink& operator=(const EditorLink&) = delete;

    // Fetches and runs what the audio side queued for this editor.
    void tick();
    // Sends bytes written by hand as a message of this editor; whether the
    // audio side ran it without error.
    bool send(const msgbytes::MessageBytes& message);
    // "undo-history-changed" fired on the endpoint so far.
    int historyChanges() const;
    // How often the endpoint fired an event of its own so far:
    // "undo-history-changed", "update-internal-channel-count",
    // "update-group-count", "update-io-channel-counts" or
    // "update-sample-rate".
    int clientEvents(const std::string& name) const;

    CObject* root = nullptr;
    CObject* ui = nullptr;
    CParamInterfaceClientConnectorUni* connector = nullptr;
    CAudioInterfaceClient* client = nullptr;
    LinkRecorder recorder;

private:
    HistoryWatch* mWatch = nullptr;
};

// Registers a test's creator table the first time it is asked to: the
// registry keeps its entries for the program's life, so a fixture that sets
// up again must not register them twice. The table must outlive the program
// (a static one).
void registerCreatorsOnce(const CCreatorTableEntry* table);

// Another writer beside an editor: runs write(1), ..., write(writes) on a
// thread of its own while this thread pumps its run loop and, after each
// pump, asks read whether the editor shows an entry; then pumps three more
// times so that the reload of the last write has run. How many reads saw an
// entry while the writer ran.
int pumpWhileWriting(int writes, const std::function<void(int)>& write, const std::function<bool()>& read);

// Writes group 0 of a number parameter as these values within an open undo
// transaction of the instance's endpoint, as an editor's change does (null
// undo data: outside any transaction).
void writeWithUndo(CAudioInterfaceBase* base, CAudioParam* param, const std::vector<double>& values,
                   std::uint32_t undoId);

}  // namespace linktest
