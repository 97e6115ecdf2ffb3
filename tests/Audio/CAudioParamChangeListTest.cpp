/*
 * Tests CAudioParamChangeList by checking that folding value blocks into queued records leaves the
 * same storage content as applying each block directly. World builds two preformatted storages the
 * same way each time it is constructed. checkEquivalence applies one block sequence three ways:
 * block by block, as a folded list, and as two folded lists joined by mergeList. It then compares
 * the readable content of the results. The remaining tests pin down which record may take a fold,
 * how whole-storage blocks act as barriers, and how appendList and mergeList move records.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamStorage.h"
#include "AudioParamTestSupport.h"

using namespace paramtest;

namespace {

// Gives each index its own fake pointer, used only as an identity for the parameter. For example,
// param(1) is 0x1100.
CAudioParam* param(int i) { return reinterpret_cast<CAudioParam*>(std::uintptr_t(0x1000 + 0x100 * i)); }

// A block together with the values and items it points at.
struct OwnedBlock {
    int parameter = 0;
    CAudioParamValueBlock block;
    std::vector<double> values;
    CAudioParamData items;

    OwnedBlock() = default;
    // Copying is disabled because get() points block.data at this object's own items. The vectors
    // of OwnedBlock are therefore sized up front rather than filled by copying.
    OwnedBlock(const OwnedBlock&) = delete;

    // The pointers are refreshed on every call because values may have been refilled since the
    // last call. An empty vector gives a null values pointer.
    const CAudioParamValueBlock& get() {
        block.values = values.empty() ? nullptr : values.data();
        block.data = &items;
        return block;
    }
};

CAudioParamFormat formatOf(bool strings) {
    CAudioParamFormat f;
    // Strings use one value per element, holding an item id. Floats use two values per element.
    f.elementSize = strings ? 1 : 2;
    f.dataType = strings ? CAudioParamFormat::kTypeString : CAudioParamFormat::kTypeFloat;
    return f;
}

void fillBlock(OwnedBlock& b, bool strings, int parameter, std::int32_t group, std::int32_t first,
               std::int32_t count, bool resize, int seed) {
    b.parameter = parameter;
    b.block.format = formatOf(strings);
    b.block.group = group;
    b.block.first = first;
    b.block.count = count;
    b.block.resize = resize;
    b.values.clear();
    // Writes count times elementSize values. For example, count 3 with floats and seed 5 gives six
    // values, 500 to 505. With strings, each value is the id returned by addString for a distinct
    // text.
    for (int i = 0; i < count * b.block.format.elementSize; ++i) {
        if (strings) b.values.push_back(b.items.addString(("t" + std::to_string(seed) + "." + std::to_string(i)).c_str()));
        else b.values.push_back(seed * 100 + i);
    }
}

// Two parameters, each with a storage formatted and holding defaults and
// some groups, the same for every copy of the world.
struct World {
    CAudioParamStorage storages[2];

    explicit World(bool strings) {
        for (int p = 0; p < 2; ++p) {
            OwnedBlock defaults;
            // Both storages start with 2 default values applied as a whole-storage block and a
            // group 1 holding 3 elements. Resize is on so that the groups grow to fit.
            fillBlock(defaults, strings, p, CAudioParamValueBlock::kWholeStorage, 0, 2, true, 900 + p);
            storages[p].applyValues(defaults.get());
            OwnedBlock group1;
            fillBlock(group1, strings, p, 1, 0, 3, true, 950 + p);
            storages[p].applyValues(group1.get());
        }
    }

    // Records are routed by pointer. param(0) goes to storage 0, and any other parameter goes to
    // storage 1.
    void apply(const CAudioParamChangeList& list) {
        for (CAudioParamChange* c = list.head; c; c = c->next)
            storages[c->parameter == param(0) ? 0 : 1].applyValues(c->block);
    }
};

// Every element of every group and every default value, with item ids
// replaced by their texts.
std::vector<std::string> contentOf(const CAudioParamStorage& s) {
    std::vector<std::string> out;
    auto show = [&](double v) {
        // Item ids are shown as their texts. Storages whose item tables gave different ids to the
        // same strings still compare equal this way.
        return s.getFormat().hasItems() ? "'" + text(s.getData().getString(CAudioParamValueBlock::idOf(v))) + "'"
                                        : std::to_string(v);
    };
    out.push_back("format " + std::to_string(s.getFormat().elementSize) + "/" + std::to_string(s.getFormat().dataType));
    for (std::int32_t i = 0; i < s.getDefValueCount(); ++i) out.push_back("default " + show(s.getDefValues()[i]));
    for (std::int32_t g = 0; g < s.getGroupCount(); ++g) {
        std::string line = "group " + std::to_string(g) + ":";
        // A group holds its element count times elementSize values.
        const std::int32_t n = s.getElementCount(g) * s.getFormat().elementSize;
        for (std::int32_t i = 0; i < n; ++i) line += " " + show(s.getGroupValues(g)[i]);
        out.push_back(line);
    }
    return out;
}

int recordCount(const CAudioParamChangeList& list) {
    int n = 0;
    for (CAudioParamChange* c = list.head; c; c = c->next) ++n;
    return n;
}

// Queues each block the way the collector does: folded when possible, else
// appended as a record of its own.
void queue(CAudioParamChangeList& list, OwnedBlock& b) {
    const CAudioParamValueBlock& block = b.get();
    if (!list.mergeChange(param(b.parameter), block)) list.append(new CAudioParamChange(param(b.parameter), block));
}

// Applies the blocks one by one, as a folded list, and as two folded lists
// joined by mergeList; all three must leave the same storages. Returns the
// record count of the folded list.
int checkEquivalence(std::vector<OwnedBlock>& blocks, bool strings, std::size_t split, const std::string& label) {
    // The three worlds start from identical content, so any difference comes only from how the
    // blocks were applied.
    World direct(strings), folded(strings), joined(strings);
    for (OwnedBlock& b : blocks) direct.storages[b.parameter].applyValues(b.get());

    CAudioParamChangeList list;
    for (OwnedBlock& b : blocks) queue(list, b);
    folded.apply(list);

    CAudioParamChangeList head, tail;
    // Blocks before split go to head and the rest to tail. split may be 0 or the block count,
    // which leaves one list empty.
    for (std::size_t i = 0; i < blocks.size(); ++i) queue(i < split ? head : tail, blocks[i]);
    head.mergeList(tail);
    // mergeList must drain its argument completely.
    EXPECT_TRUE(tail.isEmpty());
    joined.apply(head);

    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(contentOf(folded.storages[p]), contentOf(direct.storages[p])) << label << " parameter " << p;
        EXPECT_EQ(contentOf(joined.storages[p]), contentOf(direct.storages[p])) << label << " parameter " << p;
    }
    return recordCount(list);
}

struct Span {
    int parameter;
    std::int32_t group, first, count;
    bool resize;
};

}  // namespace

TEST(CAudioParamChangeList, FoldedListsEqualTheirBlocksForTheRangeCases) {
    // Each Span is parameter, group, first, count and resize. The cases cover adjacent, gapped,
    // overlapping and earlier ranges, resizing blocks, other groups and parameters, and a group
    // far past the existing ones.
    const std::vector<std::vector<Span>> sequences = {
        {{0, 0, 0, 1, true}, {0, 0, 0, 1, true}},
        {{0, 0, 2, 2, false}, {0, 0, 4, 2, false}},
        {{0, 0, 2, 2, false}, {0, 0, 5, 1, false}},
        {{0, 0, 2, 2, false}, {0, 0, 0, 1, false}},
        {{0, 0, 2, 2, false}, {0, 0, 0, 2, false}},
        {{0, 0, 3, 2, false}, {0, 0, 0, 1, true}},
        {{0, 0, 0, 4, false}, {0, 0, 1, 2, true}},
        {{0, 0, 0, 4, true}, {0, 0, 1, 1, false}, {0, 0, 5, 1, false}},
        {{0, 0, 6, 1, false}, {0, 0, 3, 3, false}},
        {{0, 0, 0, 2, false}, {0, 1, 2, 1, false}, {1, 0, 2, 1, false}},
        {{0, 0, 0, 2, false}, {0, 9999, 0, 1, true}, {0, 0, 1, 2, false}},
    };
    for (bool strings : {false, true}) {
        for (std::size_t s = 0; s < sequences.size(); ++s) {
            std::vector<OwnedBlock> blocks(sequences[s].size());
            for (std::size_t i = 0; i < blocks.size(); ++i) {
                const Span& sp = sequences[s][i];
                // A seed per position gives each block in a sequence different values, so a wrong
                // fold changes the compared content.
                fillBlock(blocks[i], strings, sp.parameter, sp.group, sp.first, sp.count, sp.resize, int(i + 1));
            }
            checkEquivalence(blocks, strings, blocks.size() / 2, "case " + std::to_string(s));
        }
    }
}

TEST(CAudioParamChangeList, FoldedListsEqualTheirBlocksForRandomSequences) {
    // A fixed seed keeps the random sequences the same on every run.
    std::mt19937 random(20240611u);
    int blocksTotal = 0, recordsTotal = 0;
    for (int round = 0; round < 300; ++round) {
        const bool strings = round % 2 == 1;
        std::vector<OwnedBlock> blocks(1 + random() % 12);
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            // About one block in ten targets the whole storage. Count can be 0, so empty blocks
            // are exercised too.
            const std::int32_t group = random() % 10 == 0 ? CAudioParamValueBlock::kWholeStorage : std::int32_t(random() % 3);
            fillBlock(blocks[i], strings, int(random() % 2), group, std::int32_t(random() % 7),
                      std::int32_t(random() % 5), random() % 3 == 0, round * 100 + int(i));
            // isSingleElement gives a block a format that differs from the storage's own.
            if (random() % 20 == 0) blocks[i].block.format.isSingleElement = true;  // a foreign format
        }
        recordsTotal += checkEquivalence(blocks, strings, random() % (blocks.size() + 1), "round " + std::to_string(round));
        blocksTotal += int(blocks.size());
    }
    // For example, 1000 generated blocks must end in fewer than 900 folded records.
    EXPECT_LT(recordsTotal, blocksTotal * 9 / 10);  // a fair part of the blocks folded
}

TEST(CAudioParamChangeList, OnlyTheLastRecordOfTheSameParameterAndGroupReceives) {
    const std::vector<double> v{1};
    CAudioParamValueBlock b;
    b.count = 1;
    b.values = v.data();
    CAudioParamChangeList list;
    list.append(new CAudioParamChange(param(0), b));
    CAudioParamValueBlock other = b;
    other.group = 1;
    EXPECT_FALSE(list.mergeChange(param(0), other));  // another group
    EXPECT_FALSE(list.mergeChange(param(1), b));      // another parameter
    // Same parameter and group as the tail record, so the block folds.
    EXPECT_TRUE(list.mergeChange(param(0), b));

    CAudioParamValueBlock whole = b;
    whole.group = CAudioParamValueBlock::kWholeStorage;
    EXPECT_FALSE(list.mergeChange(param(0), whole));  // never folds
    list.append(new CAudioParamChange(param(0), whole));
    EXPECT_FALSE(list.mergeChange(param(0), b));      // barrier
    list.append(new CAudioParamChange(param(0), b));
    list.append(new CAudioParamChange(param(1), whole));  // another parameter's barrier
    // param(1)'s whole-storage record does not block param(0). The block folds into the earlier
    // param(0) record, leaving b, whole, b and param(1)'s whole: four records.
    EXPECT_TRUE(list.mergeChange(param(0), b));
    EXPECT_EQ(recordCount(list), 4);
    EXPECT_EQ(list.tail->parameter, param(1));
}

TEST(CAudioParamChangeList, MergeListFoldsAcrossListsAndKeepsOrder) {
    const std::vector<double> v{1}, w{2};
    CAudioParamValueBlock b;
    b.count = 1;
    b.values = v.data();
    CAudioParamValueBlock c = b;
    c.first = 1;
    c.values = w.data();
    CAudioParamValueBlock whole = b;
    whole.group = CAudioParamValueBlock::kWholeStorage;

    CAudioParamChangeList target, other;
    target.append(new CAudioParamChange(param(0), b));
    other.append(new CAudioParamChange(param(0), c));      // folds into target's record
    other.append(new CAudioParamChange(param(0), whole));  // appended, a barrier
    other.append(new CAudioParamChange(param(0), b));      // appended after the barrier
    other.append(new CAudioParamChange(param(0), c));      // folds into the record before it
    // Expected result: [b+c with count 2], whole, [b+c with count 2]. The barrier keeps the two
    // folded pairs apart.
    target.mergeList(other);
    EXPECT_TRUE(other.isEmpty());
    EXPECT_EQ(other.tail, nullptr);
    ASSERT_EQ(recordCount(target), 3);
    EXPECT_EQ(target.head->block.count, 2);
    EXPECT_EQ(target.head->next->block.group, CAudioParamValueBlock::kWholeStorage);
    EXPECT_EQ(target.tail->block.count, 2);
    EXPECT_EQ(target.tail->next, nullptr);
}

TEST(CAudioParamChangeList, AppendListMovesTheRecordsWithoutFolding) {
    const std::vector<double> v{1};
    CAudioParamValueBlock b;
    b.count = 1;
    b.values = v.data();
    CAudioParamChangeList empty, other;
    other.append(new CAudioParamChange(param(0), b));
    other.append(new CAudioParamChange(param(0), b));
    CAudioParamChange* first = other.head;
    CAudioParamChange* last = other.tail;
    // Onto an empty list, appendList hands over the same nodes. Head and tail keep their identity,
    // and the source list ends up empty.
    empty.appendList(other);
    EXPECT_EQ(empty.head, first);
    EXPECT_EQ(empty.tail, last);
    EXPECT_EQ(other.head, nullptr);

    CAudioParamChangeList more;
    more.append(new CAudioParamChange(param(0), b));
    empty.appendList(more);
    EXPECT_EQ(recordCount(empty), 3);
    empty.mergeList(more);  // empty other: nothing
    EXPECT_EQ(recordCount(empty), 3);
    CAudioParamChangeList fresh;
    fresh.mergeList(empty);  // onto an empty list: takes the records as they are
    EXPECT_EQ(recordCount(fresh), 3);
    EXPECT_EQ(fresh.head, first);
}
