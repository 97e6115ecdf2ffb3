// The message link between an instance and its editors: a sender queueing
// a 64-byte message for one and for three clients, a poll that runs 1,000
// queued messages, and a poll that finds nothing.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Audio/CAudioStreamIO.h"
#include "BenchObjects.h"
#include "Core/CByteBuffer.h"
#include "Core/CClassInfo.h"
#include "Core/CObject.h"
#include "Core/CObjectTree.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CParamInterfaceClient.h"
#include "Other/CParamInterfaceMessage.h"
#include "Other/CParamInterfaceUni.h"

namespace {

// A client endpoint with a message that only reads its number.
class BenchClient : public CParamInterfaceClient {
    TRV_OBJECT_CLASS(BenchClient, CParamInterfaceClient)
public:
    virtual CError* onBenchNote() {
        std::uint32_t value = 0;
        TRV_CHECK(CAudioStreamIO::readU32(messageReader, &value));
        sum += value;
        return nullptr;
    }
    std::uint64_t sum = 0;
};
TRV_CLASS_INFO_BEGIN(BenchClient)
    TRV_BIND_EVENT("bench-note", onBenchNote);
TRV_CLASS_INFO_END

const CCreatorTableEntry kBenchCreators[] = {
    creatorRow<CParamInterfaceBaseConnectorUni>("bench:pif-base-connector"),
    creatorRow<CParamInterfaceClientConnectorUni>("bench:pif-client-connector"),
    creatorRow<BenchBridgeOwner>("bench:pif-bridge-owner"),
    creatorRow<BenchClient>("bench:pif-client"),
    TRV_CREATOR_END,
};

CObject* make(CObject* parent, const char* tag, const char* name, const char* key = nullptr,
              const char* value = nullptr) {
    CObject* child = nullptr;
    CError* error = parent->addChild(&child, CString(tag), CString(name), false);
    if (!error && key) error = child->setAttribute(CString(key), CString(value), false);
    if (!error) error = child->init();
    if (!error) error = child->initAttrs();
    if (!error) error = child->initChilds();
    CError::destroy(error);
    return child;
}

// An instance root with the base connector and n editors linked to it.
struct LinkBench {
    explicit LinkBench(int editors) {
        instance = benchobj::newRoot(kBenchCreators);
        base = static_cast<CParamInterfaceBaseConnectorUni*>(
            make(instance, "bench:pif-base-connector", "interface-base-connector"));
        for (int i = 0; i < editors; ++i) {
            CObject* root = new CObject();
            root->initRootLinks(new CObjectTree());
            // The editor's root holds the address of the field that holds the
            // instance's root, as the editor view stores it.
            CError::destroy(root->setAttrPtr(CString("BaseConnectorRootPtr"), &instance, false));
            CObject* ui = make(root, "bench:pif-bridge-owner", "ui");
            connectors.push_back(static_cast<CParamInterfaceClientConnectorUni*>(
                make(ui, "bench:pif-client-connector", "interface-client-connector", "base-connector",
                     "interface-base-connector")));
            clients.push_back(static_cast<BenchClient*>(
                make(ui, "bench:pif-client", "interface-client", "client-connector", "^interface-client-connector")));
            roots.push_back(root);
            // The endpoint's history request went nowhere (no base endpoint).
            base->popClientData(connectors.back()->getClientId(), scratch);
        }
    }
    ~LinkBench() {
        for (CObject* root : roots) CObject::destroy(root);
        CObject::destroy(instance);
    }
    void drain() {
        for (CParamInterfaceClientConnectorUni* connector : connectors)
            while (base->popClientData(connector->getClientId(), scratch)) {
            }
    }

    CObject* instance = nullptr;
    CParamInterfaceBaseConnectorUni* base = nullptr;
    std::vector<CObject*> roots;
    std::vector<CParamInterfaceClientConnectorUni*> connectors;
    std::vector<BenchClient*> clients;
    CByteBuffer scratch;
};

// A message of 64 bytes: "bench-note", a number and filler.
void buildNote(CParamInterfaceMessage& message, std::uint32_t value) {
    message.writeU32(value);
    const std::uint8_t filler[64 - 4 - 10 - 4] = {};
    message.check(message.stream().write(filler, sizeof filler));
}

// Queueing one message for every client (a broadcast; with one client the
// same as addressing it). Counter per_client: time per message and client.
void BM_SendToClients(benchmark::State& state) {
    const int clients = int(state.range(0));
    LinkBench link(clients);
    CParamInterfaceMessage message("bench-note");
    buildNote(message, 1);
    if (message.getSize() != 64) state.SkipWithError("the message is not 64 bytes");
    std::int64_t sent = 0;
    for (auto _ : state) {
        link.base->sendToClient(CParamInterfaceBaseConnector::kAllClients, message.buffer());
        if (++sent % 4096 == 0) {
            state.PauseTiming();
            link.drain();
            state.ResumeTiming();
        }
    }
    state.counters["per_client"] = benchmark::Counter(double(state.iterations()) * clients,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SendToClients)->Arg(1)->Arg(3);

// The same with the message as a flat byte buffer, which the send empties.
void BM_SendBufferToOneClient(benchmark::State& state) {
    LinkBench link(1);
    CParamInterfaceMessage message("bench-note");
    buildNote(message, 1);
    CByteBuffer flat;
    message.getData(flat);
    const CByteBuffer source(flat);
    std::int64_t sent = 0;
    for (auto _ : state) {
        flat.assign(source.data(), source.size());
        link.base->sendToClient(0, flat);
        if (++sent % 4096 == 0) {
            state.PauseTiming();
            link.drain();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendBufferToOneClient);

// One poll that fetches and runs 1,000 queued messages.
void BM_PollThousandMessages(benchmark::State& state) {
    LinkBench link(1);
    CParamInterfaceMessage message("bench-note");
    buildNote(message, 1);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 1000; ++i) link.base->sendToClient(0, message.buffer());
        state.ResumeTiming();
        link.connectors[0]->pullBaseData();
    }
    if (link.clients[0]->sum != std::uint64_t(state.iterations()) * 1000) state.SkipWithError("messages were lost");
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PollThousandMessages)->Unit(benchmark::kMicrosecond);

// A poll with nothing to fetch: what an open editor costs at every tick.
void BM_PollIdle(benchmark::State& state) {
    LinkBench link(1);
    for (auto _ : state) link.connectors[0]->pullBaseData();
}
BENCHMARK(BM_PollIdle);

}  // namespace
