/*
 * Records the messages on the editor link, builds an editor-side object tree bound to an audio
 * instance, and writes parameter values for the link tests. The recorder splits each message into
 * its length-prefixed name and the payload after it, and `PayloadReader` decodes such payloads as
 * little-endian words and strings with a sticky failure flag. `EditorLink` roots a fresh object
 * tree, points it at the instance's root object, and creates a connector, a watch that counts
 * client events, and an interface client, in that order. `pumpWhileWriting` runs a writer thread
 * against the current run loop, and `writeWithUndo` writes values under the base's mutex.
 */
#include "Plugin/EditorLinkTestSupport.h"

#include <atomic>
#include <set>
#include <thread>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioParamWriteContext.h"
#include "Core/CApplication.h"
#include "Core/CScopedLock.h"
#include "Core/CStringArray.h"
#include "Platform/CRunLoop.h"
#include "Plugin/WrapperTestSupport.h"

namespace linktest {

using wrappertest::errorLines;
using wrappertest::toStd;

// ---------------------------------------------------------------------------
// Recorder and payloads
// ---------------------------------------------------------------------------

void LinkRecorder::onLinkMessage(Direction direction, std::int32_t client, const std::uint8_t* bytes,
                                 std::uint32_t size) {
    LinkMessage message{direction, client, {}, {}};
    std::vector<std::uint8_t> all(bytes, bytes + size);
    // The name is read as a u32 length plus bytes; if the length overruns, the name comes back
    // empty, so nameEnd falls to min(size, 4). For example, a 3-byte message gives an empty name
    // and an empty payload, while "viz-data" with its 4-byte length gives nameEnd 12.
    PayloadReader reader(all);
    message.name = reader.str();
    const std::size_t nameEnd = std::min<std::size_t>(size, 4 + message.name.size());
    message.payload.assign(all.begin() + std::ptrdiff_t(nameEnd), all.end());
    // Every accessor takes this same mutex and copies under it, so recording and reading may
    // overlap.
    std::lock_guard<std::mutex> guard(mMutex);
    mMessages.push_back(std::move(message));
}

std::vector<LinkMessage> LinkRecorder::messages() const {
    std::lock_guard<std::mutex> guard(mMutex);
    return mMessages;
}

std::vector<std::string> LinkRecorder::names(Direction direction) const {
    std::lock_guard<std::mutex> guard(mMutex);
    std::vector<std::string> out;
    for (const LinkMessage& m : mMessages)
        if (m.direction == direction) out.push_back(m.name);
    return out;
}

// The lock is taken inside names(). Output keeps recording order, and a name listed twice in only
// is pushed twice.
std::vector<std::string> LinkRecorder::names(Direction direction, std::initializer_list<const char*> only) const {
    std::vector<std::string> out;
    for (const std::string& name : names(direction))
        for (const char* wanted : only)
            if (name == wanted) out.push_back(name);
    return out;
}

int LinkRecorder::count(Direction direction, const std::string& name) const {
    std::lock_guard<std::mutex> guard(mMutex);
    int n = 0;
    for (const LinkMessage& m : mMessages) n += m.direction == direction && m.name == name;
    return n;
}

// With no match, the copy has client -1 and an empty name and payload.
LinkMessage LinkRecorder::last(Direction direction, const std::string& name) const {
    std::lock_guard<std::mutex> guard(mMutex);
    for (auto it = mMessages.rbegin(); it != mMessages.rend(); ++it)
        if (it->direction == direction && it->name == name) return *it;
    return LinkMessage{direction, -1, {}, {}};
}

void LinkRecorder::clear() {
    std::lock_guard<std::mutex> guard(mMutex);
    mMessages.clear();
}

std::uint32_t PayloadReader::u32() {
    // The remaining-byte test is written as a subtraction so that mPos + 4 cannot wrap. mPos never
    // passes the end, because each failure parks it there, and every later read then fails too.
    if (mBytes.size() - mPos < 4) {
        ok = false;
        mPos = mBytes.size();
        return 0;
    }
    std::uint32_t v = 0;
    // Little-endian assembly, whatever the host byte order.
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(mBytes[mPos + std::size_t(i)]) << (8 * i);
    mPos += 4;
    return v;
}

std::string PayloadReader::str() {
    const std::uint32_t n = u32();
    // A length such as 0xFFFFFFFF fails here instead of wrapping the end position.
    if (mBytes.size() - mPos < n) {
        ok = false;
        mPos = mBytes.size();
        return {};
    }
    std::string text(mBytes.begin() + std::ptrdiff_t(mPos), mBytes.begin() + std::ptrdiff_t(mPos + n));
    mPos += n;
    return text;
}

// The payload is a signed position, a count and that many strings. The loop stops at the first
// failed read, and trailing bytes also make the expectation fail.
History historyOf(const LinkMessage& update) {
    PayloadReader reader(update.payload);
    History history;
    history.position = std::int32_t(reader.u32());
    const std::uint32_t count = reader.u32();
    for (std::uint32_t i = 0; i < count && reader.ok; ++i) history.names.push_back(reader.str());
    EXPECT_TRUE(reader.ok && reader.atEnd()) << "a malformed " << update.name;
    return history;
}

// ---------------------------------------------------------------------------
// The editor
// ---------------------------------------------------------------------------

// Counts the events that the endpoint fires on itself
// ("test:link-history-watch"): "undo-history-changed" and the four layout
// updates.
class HistoryWatch : public CObject {
    TRV_OBJECT_CLASS(HistoryWatch, CObject)
public:
    // Index order is shared with counts and with the handler names that EditorLink's constructor
    // pairs with these events.
    static constexpr const char* kEvents[] = {"undo-history-changed", "update-internal-channel-count",
                                              "update-group-count", "update-io-channel-counts",
                                              "update-sample-rate"};
    virtual CError* onHistoryChanged() { return seen(0); }
    virtual CError* onInternalChannelCount() { return seen(1); }
    virtual CError* onGroupCount() { return seen(2); }
    virtual CError* onIoChannelCounts() { return seen(3); }
    virtual CError* onSampleRate() { return seen(4); }
    int counts[5] = {};

private:
    CError* seen(int i) {
        ++counts[i];
        return nullptr;
    }
};

// EditorLink routes each client event kEvents[i] to the handler bound here under handlers[i].
TRV_CLASS_INFO_BEGIN(HistoryWatch)
    TRV_BIND_EVENT("history-changed", onHistoryChanged);
    TRV_BIND_EVENT("watch-internal-channel-count", onInternalChannelCount);
    TRV_BIND_EVENT("watch-group-count", onGroupCount);
    TRV_BIND_EVENT("watch-io-channel-counts", onIoChannelCounts);
    TRV_BIND_EVENT("watch-sample-rate", onSampleRate);
TRV_CLASS_INFO_END

void registerCreatorsOnce(const CCreatorTableEntry* table) {
    // Keyed by the table's address: a second registration of the same table is skipped, and errors
    // are reported only once.
    static std::set<const CCreatorTableEntry*> registered;
    if (!registered.insert(table).second) return;
    EXPECT_EQ(errorLines(CClassRegistry::registerCreators(table)), "");
}

// The writer thread calls write(1) through write(writes). Meanwhile this thread pumps the loop and
// counts the read() calls that return true, until the release-store of done is seen.
int pumpWhileWriting(int writes, const std::function<void(int)>& write, const std::function<bool()>& read) {
    CRunLoop* loop = CRunLoop::acquireCurrent();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int n = 1; n <= writes; ++n) write(n);
        done.store(true, std::memory_order_release);
    });
    int reads = 0;
    while (!done.load(std::memory_order_acquire)) {
        loop->pump();
        reads += read();
    }
    writer.join();
    // Three more pumps after the join run work the last writes posted.
    for (int i = 0; i < 3; ++i) loop->pump();
    loop->release();
    return reads;
}

namespace {

void registerLinkTestCreators() {
    static const CCreatorTableEntry kTable[] = {
        creatorRow<HistoryWatch>("test:link-history-watch"),
        TRV_CREATOR_END,
    };
    registerCreatorsOnce(kTable);
}

template <typename T>
T* createIn(CObject* parent, const char* tag, const char* name,
            std::initializer_list<std::pair<const char*, const char*>> attrs) {
    CAttrMap map;
    // Attribute values are set from their text form. On a creation error the expectation fails and
    // the function returns null.
    for (const auto& [key, value] : attrs) map.getOrCreate(key)->value.setFromText(CString(value));
    T* child = nullptr;
    EXPECT_EQ(errorLines(parent->createChild(&child, CString(tag), CString(name), false, nullptr, &map)), "")
        << "creating " << name;
    return child;
}

}  // namespace

EditorLink::EditorLink(CAudioWrapper& instance, const char* groupNamesParam) {
    registerLinkTestCreators();
    // Each early return below leaves the later members null, and tick() then asserts on a null
    // connector.
    EXPECT_EQ(errorLines(CApplication::initRootObject(&root, CString())), "");
    if (!root) return;
    EXPECT_EQ(errorLines(root->setAttrPtr(CString("BaseConnectorRootPtr"), &instance.rootObject, false)), "");
    ui = createIn<CObject>(root, "ui:ui-event-bridge", "ui", {});
    if (!ui) return;
    connector = createIn<CParamInterfaceClientConnectorUni>(
        ui, "other:param-interface-client-connector-uni", "interface-client-connector",
        {{"base-connector", "plugin.interface-base-connector"}, {"timer-tag", "core:timer"}, {"fps", "40"}});
    if (!connector) return;
    // The observer is attached at once, so messages sent while the watch and the client are
    // created are recorded.
    connector->setObserver(&recorder);
    mWatch = createIn<HistoryWatch>(ui, "test:link-history-watch", "history-watch", {});
    if (mWatch) {
        const char* const handlers[] = {"history-changed", "watch-internal-channel-count", "watch-group-count",
                                        "watch-io-channel-counts", "watch-sample-rate"};
        // The listeners are set by path before "ui.interface-client" exists; the client is created
        // just after.
        for (int i = 0; i < 5; ++i)
            mWatch->listenObject(CString("ui.interface-client"), CString(HistoryWatch::kEvents[i]),
                                 CString(handlers[i]));
    }
    client = createIn<CAudioInterfaceClient>(ui, "audio:interface-client", "interface-client",
                                             {{"client-connector", "^interface-client-connector"},
                                              {"group-names-param", groupNamesParam}});
}

EditorLink::~EditorLink() {
    // Detached before teardown, so the recorder gets no messages while the tree is destroyed.
    if (connector) connector->setObserver(nullptr);
    CObject::destroy(root);
}

void EditorLink::tick() {
    ASSERT_NE(connector, nullptr);
    // Pulls what the base has queued for this editor, which delivers it to the client and the
    // recorder. A failed assertion ends only this function.
    EXPECT_EQ(errorLines(connector->pullBaseData()), "");
}

bool EditorLink::send(const msgbytes::MessageBytes& message) { return connector->sendToBase(message.buffer()); }

int EditorLink::historyChanges() const { return clientEvents("undo-history-changed"); }

// An unknown name, or a watch that failed to be created, gives 0.
int EditorLink::clientEvents(const std::string& name) const {
    for (int i = 0; i < 5; ++i)
        if (mWatch && name == HistoryWatch::kEvents[i]) return mWatch->counts[i];
    return 0;
}

void writeWithUndo(CAudioInterfaceBase* base, CAudioParam* param, const std::vector<double>& values,
                   std::uint32_t undoId) {
    // The recursive base mutex is held across the whole write.
    CScopedLock<CRecursiveMutex> guard(base->mutex);
    CAudioParamValueBlock block;
    block.group = 0;
    block.first = 0;
    // The block covers group 0 from index 0 with the values' length, without resizing. It writes
    // into the parameter's own storage in its own format.
    block.count = std::int32_t(values.size());
    block.resize = false;
    block.format = param->values.getFormat();
    block.values = values.data();
    block.data = &param->values.getData();
    CAudioParamWriteContext context;
    // The pending undo found under undoId, so this write joins that step.
    context.undo = base->findPendingUndo(std::int32_t(undoId));
    param->setValues(block, nullptr, context);
}

}  // namespace linktest
