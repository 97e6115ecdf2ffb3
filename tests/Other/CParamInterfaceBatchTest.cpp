// Fetching a client's messages in batches: the oldest first, within the
// count and the byte limit, across the end of the client's ring, a message
// larger than the limit on its own; and an editor's poll runs what a batch
// brought in order.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Other/ParamInterfaceTestSupport.h"

using msgbytes::MessageBytes;
using msgbytes::message;
using namespace pif;

namespace {

// A "test-note" message with a number and `filler` bytes after it (17 bytes
// and the filler; its record in the ring takes 4 more).
MessageBytes note(std::uint32_t value, std::size_t filler = 0) {
    return message("test-note", MessageBytes().u32(value).raw(std::string(filler, 'x')));
}

void send(LinkWorld& world, const Editor* editor, const MessageBytes& bytes) {
    CByteBuffer buffer = bytes.buffer();
    world.connector->sendToClient(editor->id(), buffer);
}

// The messages of a batch, as bytes.
std::vector<std::vector<std::uint8_t>> split(const CByteBuffer& batch, std::uint32_t count) {
    std::vector<std::vector<std::uint8_t>> out;
    std::uint32_t at = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t size = 0;
        std::memcpy(&size, batch.data() + at, 4);
        out.emplace_back(batch.data() + at + 4, batch.data() + at + 4 + size);
        at += 4 + size;
    }
    EXPECT_EQ(at, batch.size());
    return out;
}

}  // namespace

TEST_F(LinkFixture, BatchesTakeTheOldestMessagesWithinTheirLimits) {
    world->connector->setClientBudget(200);
    Editor* e = world->addEditor({}, nullptr, false);
    CByteBuffer batch;
    EXPECT_EQ(world->connector->popClientBatch(e->id(), batch, 10, 1000), 0u);

    // Eight records of 21 bytes fill 168 of the 200; two taken, three more
    // start again at the front of the ring.
    for (std::uint32_t i = 0; i < 8; ++i) send(*world, e, note(i));
    ASSERT_EQ(world->connector->popClientBatch(e->id(), batch, 2, 1000), 2u);
    EXPECT_EQ(split(batch, 2), (std::vector<std::vector<std::uint8_t>>{note(0).bytes(), note(1).bytes()}));
    for (std::uint32_t i = 8; i < 10; ++i) send(*world, e, note(i));
    EXPECT_EQ(world->queued(e), 8u);

    struct Case {
        const char* what;
        std::uint32_t maxCount, maxBytes;
        std::vector<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"by count", 3, 1000, {2, 3, 4}},
        {"by bytes: two records of 21", 10, 42, {5, 6}},
        {"across the end of the ring", 10, 1000, {7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t n = world->connector->popClientBatch(e->id(), batch, c.maxCount, c.maxBytes);
        ASSERT_EQ(n, c.expected.size());
        std::vector<std::vector<std::uint8_t>> expected;
        for (std::uint32_t v : c.expected) expected.push_back(note(v).bytes());
        EXPECT_EQ(split(batch, n), expected);
    }
    EXPECT_EQ(world->queued(e), 0u);

    // A message beyond the byte limit comes alone.
    send(*world, e, note(10, 100));
    send(*world, e, note(11));
    ASSERT_EQ(world->connector->popClientBatch(e->id(), batch, 10, 50), 1u);
    EXPECT_EQ(split(batch, 1).front(), note(10, 100).bytes());
    ASSERT_EQ(world->connector->popClientBatch(e->id(), batch, 10, 50), 1u);
    EXPECT_EQ(split(batch, 1).front(), note(11).bytes());
}

TEST_F(LinkFixture, APollRunsManyBatchesInOrder) {
    Editor* e = world->addEditor();
    e->tick();
    // Far more than one batch holds, some of them large.
    for (std::uint32_t i = 0; i < 600; ++i) send(*world, e, note(i, i % 50 == 0 ? 5000 : 0));
    e->tick();
    ASSERT_EQ(e->client->notes.size(), 600u);
    for (std::uint32_t i = 0; i < 600; ++i) ASSERT_EQ(e->client->notes[i], i);
}
