// The message link used from several threads at once: a thread standing in
// for the audio thread broadcasts numbered messages while the editor thread
// polls two editors of the instance and a third thread registers clients of
// its own, fetches from them and unregisters them again. Built into the
// ThreadSanitizer program (-DONDALIS_TSAN=ON), where any unsynchronised
// access fails the test.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CScopedLock.h"
#include "Other/CParamInterfaceMessage.h"
#include "Plugin/EditorLinkTestSupport.h"
#include "Plugin/WrapperTestSupport.h"
#include "Product/ProductStartup.h"

using linktest::EditorLink;
using linktest::kToEditor;
using wrappertest::CTestAudioWrapper;
using wrappertest::errorLines;

namespace {

constexpr std::uint32_t kMessages = 10000;

// What the editors run: "update-undo-history" at position 0 with one name,
// the message's number in decimal (a history an editor takes as it is).
void broadcast(CParamInterfaceBaseConnector* connector, std::uint32_t number) {
    CParamInterfaceMessage message("update-undo-history");
    message.writeU32(0);
    message.writeU32(1);
    message.writeString(CString::fromInt64(std::int64_t(number)));
    connector->sendToClient(CParamInterfaceBaseConnector::kAllClients, message.buffer());
}

// The number of such a message: its name (19 bytes after their length), the
// position and the count, then the one name's length and digits.
std::uint32_t numberOf(const std::uint8_t* bytes, std::size_t size) {
    const std::size_t at = 4 + 19 + 4 + 4;
    if (size < at + 4) return 0xFFFFFFFFu;
    const std::uint8_t* p = bytes + at;
    const std::uint32_t length =
        std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    if (length == 0 || length > 10 || size < at + 4 + length) return 0xFFFFFFFFu;
    std::uint32_t number = 0;
    for (std::uint32_t i = 0; i < length; ++i) number = number * 10 + std::uint32_t(p[4 + i] - '0');
    return number;
}

}  // namespace

TEST(ParamInterfaceConcurrency, BroadcastsReachEachRegisteredClientOnceInOrder) {
    ASSERT_FALSE(productStartFailed());
    CTestAudioWrapper w;
    ASSERT_EQ(errorLines(w.init()), "");
    w.postInit();
    CAudioInterfaceBase* base = w.interfaceBase;
    auto* connector = dynamic_cast<CParamInterfaceBaseConnectorUni*>(base->getBaseConnector());
    ASSERT_NE(connector, nullptr);

    EditorLink a(w);
    EditorLink b(w);
    a.tick();
    b.tick();
    a.recorder.clear();
    b.recorder.clear();

    // Another thread holds the audio side's mutexes for as long as the
    // sender runs: a sender that took one of them could not finish.
    std::atomic<bool> held{false}, release{false}, sent{false};
    std::thread holder([&] {
        CScopedLock<CRecursiveMutex> connectorLock(connector->mutex);
        CScopedLock<CRecursiveMutex> messageLock(base->messageMutex);
        CScopedLock<CRecursiveMutex> undoLock(base->mutex);
        held.store(true);
        while (!release.load()) std::this_thread::yield();
    });
    while (!held.load()) std::this_thread::yield();

    std::thread sender([&] {
        for (std::uint32_t i = 0; i < kMessages; ++i) broadcast(connector, i);
        sent.store(true);
    });

    // Clients that come and go while messages arrive: each sees an unbroken
    // run of numbers for as long as it is registered.
    std::atomic<int> gaps{0}, rounds{0}, fetched{0};
    std::thread registrar([&] {
        while (!sent.load()) {
            const std::int32_t id = connector->registerClient(nullptr);
            CByteBuffer out;
            std::uint32_t previous = 0xFFFFFFFFu;
            for (int k = 0; k < 20; ++k) {
                while (connector->popClientData(id, out)) {
                    const std::uint32_t number = numberOf(out.data(), out.size());
                    if (previous != 0xFFFFFFFFu && number != previous + 1) gaps.fetch_add(1);
                    previous = number;
                    fetched.fetch_add(1);
                }
                std::this_thread::yield();
            }
            connector->unregisterClient(id);
            rounds.fetch_add(1);
        }
    });

    // The editor thread polls its editors meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!sent.load() && std::chrono::steady_clock::now() < deadline) {
        a.tick();
        b.tick();
    }
    const bool senderFinished = sent.load();
    release.store(true);
    sender.join();
    registrar.join();
    holder.join();
    EXPECT_TRUE(senderFinished) << "the sender waited for a mutex of the audio side";
    a.tick();
    b.tick();

    EXPECT_EQ(gaps.load(), 0);
    EXPECT_GT(rounds.load(), 0);
    for (EditorLink* e : {&a, &b}) {
        std::vector<std::uint32_t> numbers;
        for (const linktest::LinkMessage& m : e->recorder.messages()) {
            if (m.direction != kToEditor) continue;
            linktest::PayloadReader reader(m.payload);
            EXPECT_EQ(reader.u32(), 0u);
            EXPECT_EQ(reader.u32(), 1u);
            numbers.push_back(std::uint32_t(std::stoul(reader.str())));
        }
        ASSERT_EQ(numbers.size(), kMessages);
        for (std::uint32_t i = 0; i < kMessages; ++i) ASSERT_EQ(numbers[i], i);
        EXPECT_EQ(e->client->getUndoHistoryPos(), 0);
        ASSERT_EQ(e->client->getUndoHistoryNames().count(), 1);
        EXPECT_EQ(e->client->getUndoHistoryNames()[0].toInt(-1), std::int32_t(kMessages - 1));
        EXPECT_EQ(e->historyChanges(), std::int32_t(kMessages) + 1);
    }
}
