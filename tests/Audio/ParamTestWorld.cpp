/*
 * Provides the instance world for parameter tests along with a set of recording test doubles.
 * ParamWorld registers its creators and builds a root with an object tree, an audio environment
 * and a parameter collector linked to that environment. It then hands out live parameters, each
 * given a description built by makeInfo. The world owns those descriptions and frees them after
 * destroying the tree. Helpers convert CString to std::string, read a storage group into a vector
 * and assemble value blocks. The listener, undo, filter, deferred-delivery, registry and store
 * doubles record what they receive so tests can check it afterwards. TestStore keeps named byte
 * items with write counts per name and notifies listeners outside its lock.
 */
#include "ParamTestWorld.h"

#include <cmath>
#include <cstdio>

#include "Core/CClassInfo.h"
#include "Core/CObjectTree.h"
#include "Core/CStringArray.h"
#include "ParamObjectTestSupport.h"

namespace prm3 {

std::string narrow(const CString& s) {
    std::string out;
    // Only the low byte of each character is kept, so text needing more than one byte per
    // character does not survive the round trip.
    for (int i = 0; i < s.length(); ++i) out.push_back(static_cast<char>(s.charAt(i) & 0xFF));
    return out;
}

std::vector<double> groupOf(const CAudioParamStorage& storage, std::int32_t g) {
    // The value count is elements times element size: a group of 3 elements of size 2 gives 6
    // doubles. An empty group or a null value pointer gives an empty vector.
    const std::int32_t n = storage.getElementCount(g) * storage.getFormat().elementSize;
    const double* values = storage.getGroupValues(g);
    return n > 0 && values ? std::vector<double>(values, values + n) : std::vector<double>{};
}

std::vector<std::string> textsOf(const CAudioParamStorage& storage, std::int32_t g) {
    std::vector<std::string> out;
    // Each stored double is an id into the storage's data. idOf turns it back into the id whose
    // string is read.
    for (double id : groupOf(storage, g)) out.push_back(narrow(storage.getData().getString(CAudioParamValueBlock::idOf(id))));
    return out;
}

CAudioParamFormat floatFormat(std::int32_t elementSize, bool singleGroup, bool singleElement) {
    CAudioParamFormat format;
    format.elementSize = elementSize;
    format.dataType = CAudioParamFormat::kTypeFloat;
    format.isSingleGroup = singleGroup;
    format.isSingleElement = singleElement;
    return format;
}

// Every field is set from the arguments. The block stores the values and data pointers, so those
// arrays must stay alive while the block is in use.
CAudioParamValueBlock makeBlock(std::int32_t group, std::int32_t first, std::int32_t count, bool resize,
                                const CAudioParamFormat& format, const double* values, const CAudioParamData* data,
                                void* source) {
    CAudioParamValueBlock block;
    block.group = group;
    block.first = first;
    block.count = count;
    block.resize = resize;
    block.format = format;
    block.values = values;
    block.data = data;
    block.source = source;
    return block;
}

CAudioParamInfo* makeInfo(const InfoSetup& chanDesc) {
    auto* info = new CAudioParamInfo();
    info->name = CString(chanDesc.name.c_str());
    info->elementSize = chanDesc.elementSize;
    info->dataType = chanDesc.dataType;
    info->isStorable = chanDesc.storable;
    info->isPersistent = chanDesc.persistent;
    info->isGlobal = chanDesc.global;
    info->registryPath = CString(chanDesc.registryPath.c_str());
    // Any non-float type counts as items. Each element's range then becomes 0 to kItemRangeMax,
    // and the defaults come from texts instead of groups.
    const bool items = chanDesc.dataType != CAudioParamFormat::kTypeFloat;
    for (std::int32_t k = 0; k < chanDesc.elementSize; ++k) {
        info->minValues.add(items ? 0.0 : chanDesc.minValue);
        info->maxValues.add(items ? CAudioParamInfo::kItemRangeMax : chanDesc.maxValue);
        // The same converter is added once per element, so converters holds elementSize entries
        // when one is given and none otherwise.
        if (chanDesc.converter) info->converters.add(chanDesc.converter);
    }
    info->defaults.setFormat(info->getFormat());
    if (items) {
        for (std::size_t g = 0; g < chanDesc.texts.size(); ++g) {
            // Each group has its own data store. The ids pushed below are what addString or addRaw
            // returned for that store, and the block carries the store with them.
            CAudioParamData store;
            std::vector<double> ids;
            for (const std::string& text : chanDesc.texts[g]) {
                if (chanDesc.dataType == CAudioParamFormat::kTypeString) ids.push_back(store.addString(CString(text.c_str())));
                else ids.push_back(store.addRaw(CByteBuffer(text.data(), std::uint32_t(text.size()))));
            }
            info->defaults.applyValues(makeBlock(std::int32_t(g), 0, std::int32_t(ids.size()), true, info->getFormat(),
                                                 ids.data(), &store));
        }
    } else {
        for (std::size_t g = 0; g < chanDesc.groups.size(); ++g) {
            const std::vector<double>& values = chanDesc.groups[g];
            // The element count uses integer division, so an incomplete trailing element is
            // dropped: element size 2 with five values gives a count of 2, and the fifth value is
            // never read.
            info->defaults.applyValues(makeBlock(std::int32_t(g), 0, std::int32_t(values.size()) / chanDesc.elementSize,
                                                 true, info->getFormat(), values.data()));
        }
    }
    // Runs only after every group has been applied, so it sees the complete defaults.
    info->defaults.captureDefaults();
    return info;
}

// ---------------------------------------------------------------------------

TRV_CLASS_INFO_BEGIN(TestConverter)
TRV_CLASS_INFO_END

double TestConverter::textToValue(const CAudioParamInfo& info, std::int32_t i, const CString& text, bool* ok) const {
    // Parsing stays in textToValueUnclamped so callers can get the raw value. This path then
    // clamps it by the info for element i.
    return clamp(info, i, textToValueUnclamped(info, i, text, ok));
}

double TestConverter::textToValueUnclamped(const CAudioParamInfo&, std::int32_t, const CString& text, bool* ok) const {
    return parseDouble(text, ok);
}

CString TestConverter::valueToText(const CAudioParamInfo&, std::int32_t, const CAudioParamData*, std::int32_t,
                                   double value) const {
    char text[64];
    // Always two decimals: 0.5 becomes "0.50" and 1.005 is rounded by snprintf. The output is
    // truncated to the 64-byte buffer.
    std::snprintf(text, sizeof text, "%.2f", value);
    return CString(text);
}

TRV_CLASS_INFO_BEGIN(TestRegistry)
TRV_CLASS_INFO_END

bool TestRegistry::offerParam(const CString& fullName, CAudioParam*) {
    // A name is taken only if it is strictly longer than the hierarchy and hasPrefix accepts it. A
    // name equal to the hierarchy is refused by the length check alone.
    if (fullName.length() <= hierarchy.length() || !CAudioParam::hasPrefix(fullName, hierarchy)) return false;
    taken.push_back(narrow(fullName));
    return true;
}

void TestRegistry::applyEnumSelection(const CAudioParamValueBlock& block, CAudioParamWriteContext&) {
    // Only the first value of a non-empty block with values is recorded, so a block with count 0
    // leaves selections unchanged.
    if (block.count > 0 && block.values) selections.push_back(block.values[0]);
}

void RecordingListener::onParamUpdate(const CAudioParamUpdateInfo& info) {
    const CAudioParamValueBlock& b = *info.block;
    // The values are copied into the record so it stays valid after the block is gone. The last
    // field is true only when a lock was passed and it belongs to the updated parameter.
    const std::int64_t n = b.valueCount();
    calls.push_back(Call{info.source, info.parameter, b.group, b.first, b.count, b.resize,
                         b.values && n > 0 ? std::vector<double>(b.values, b.values + n) : std::vector<double>{},
                         info.lock && info.lock->parameter == info.parameter});
}

void RecordingUndo::recordBefore(const CString& fullName, std::int32_t group, const CAudioParamStorage& values,
                                 bool absent) {
    // Before and after entries go into the same list, told apart by the first field, so tests can
    // check their order.
    entries.push_back(Entry{false, narrow(fullName), group, absent, groupOf(values, group)});
}

void RecordingUndo::recordAfter(const CString& fullName, std::int32_t group, const CAudioParamStorage& values,
                                bool absent) {
    entries.push_back(Entry{true, narrow(fullName), group, absent, groupOf(values, group)});
}

void RecordingFilter::runFilter(CAudioParamLock*, const CAudioParamValueBlock& block,
                                CAudioParamWriteContext& context) {
    const std::int64_t n = block.valueCount();
    runs.push_back(Run{block.group, block.first, block.count, context.immediate,
                       block.values && n > 0 ? std::vector<double>(block.values, block.values + n)
                                             : std::vector<double>{}});
    // Every run is recorded, but the chained write happens only when there is a destination and
    // the block has at least one value.
    if (!destination || n < 1 || !block.values) return;
    // Writes the first value plus one: a source of 0.9 writes 1.9 to element 0 of group 0,
    // resizing the group. The block's source is this filter, and the caller's context is passed on
    // with it.
    const double value = block.values[0] + 1.0;
    // The lock lives until the function returns and is handed to setValues for the destination's
    // write.
    CAudioParamLock lock(destination, nullptr);
    destination->setValues(makeBlock(0, 0, 1, true, destination->values.getFormat(), &value, nullptr, this), &lock,
                           context);
}

void RecordingDeferred::deliverNotification(std::uint32_t id, double value) {
    // Recording happens under mutex, so a test that takes the same mutex reads delivered
    // consistently.
    std::lock_guard<std::mutex> guard(mutex);
    delivered.emplace_back(id, value);
}

// ---------------------------------------------------------------------------

namespace {

std::string key(const CString& name) { return narrow(name); }

}  // namespace

CString TestStore::readString(const CString& name, const CString& defaultText) {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    auto it = mItems.find(key(name));
    // A missing item and an empty item both give defaultText. Unlike read, the chunk id is not
    // checked.
    if (it == mItems.end() || it->second.second.empty()) return defaultText;
    const std::vector<std::uint8_t>& bytes = it->second.second;
    return CString(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

void TestStore::writeString(const CString& name, const CString& text, void* source) {
    const std::string t = narrow(text);
    CByteBuffer bytes(t.data(), std::uint32_t(t.size()));
    write(name, bytes, source, kTextChunkId);
}

void TestStore::read(const CString& name, CByteBuffer& out, std::uint32_t chunkId) {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    auto it = mItems.find(key(name));
    // A missing name, or one stored under a different chunk id, gives an empty buffer.
    if (it == mItems.end() || it->second.first != chunkId) {
        out = CByteBuffer();
        return;
    }
    out = CByteBuffer(it->second.second.data(), std::uint32_t(it->second.second.size()));
}

void TestStore::write(const CString& name, const CByteBuffer& bytes, void* source, std::uint32_t chunkId) {
    {
        std::lock_guard<std::recursive_mutex> guard(mMutex);
        // Replaces any earlier bytes and chunk id under this name. The write count rises even when
        // the bytes are unchanged.
        mItems[key(name)] = {chunkId, std::vector<std::uint8_t>(bytes.data(), bytes.data() + bytes.size())};
        ++mWrites[key(name)];
    }
    // Notification happens after the lock scope ends, so listeners run without the store's mutex
    // held by this call.
    notify(key(name), source);
}

void TestStore::attachItemListener(CAudioParamSharedStoreListener* listener, const CString& name) {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    // Each listener watches one name, and attaching it again replaces the name it watches.
    mListeners[listener] = key(name);
}

void TestStore::detachItemListener(CAudioParamSharedStoreListener* listener) {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    mListeners.erase(listener);
}

void TestStore::put(const std::string& name, const std::string& text, void* source) {
    writeString(CString(name.c_str()), CString(text.c_str()), source);
}

std::string TestStore::text(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    auto it = mItems.find(name);
    // The lookup takes the plain string key and ignores the chunk id, so raw items come back as
    // their bytes.
    return it == mItems.end() ? std::string() : std::string(it->second.second.begin(), it->second.second.end());
}

int TestStore::writeCount(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(mMutex);
    // operator[] inserts a zero for a name never seen before, so an unwritten name reads as 0.
    return mWrites[name];
}

void TestStore::notify(const std::string& name, void* source) {
    std::vector<CAudioParamSharedStoreListener*> targets;
    {
        std::lock_guard<std::recursive_mutex> guard(mMutex);
        // Targets are collected under the lock and called after it is released, so a listener that
        // attaches, detaches or writes during its callback does not change the map while it is
        // being walked.
        for (const auto& [listener, item] : mListeners)
            if (item == name) targets.push_back(listener);
    }
    for (CAudioParamSharedStoreListener* listener : targets) listener->onSharedItemChanged(source);
}

// Installs itself as the log console and keeps the previous one. The destructor puts that one
// back, so nested instances restore in reverse order.
LogLines::LogLines() : mPrevious(setLogConsole(this)) {}
LogLines::~LogLines() { setLogConsole(mPrevious); }

bool LogLines::contains(const std::string& text) const {
    // A substring match against any captured line, so a partial message is enough.
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// ---------------------------------------------------------------------------

namespace {

const CCreatorTableEntry kWorldCreators[] = {
    creatorRow<CAudioEnv>("test:prm3-env"),
    creatorRow<CAudioParamCollector>("test:prm3-collector"),
    creatorRow<TestRegistry>("test:prm3-registry"),
    creatorRow<TestConverter>("test:prm3-converter"),
    {"test:prm3-object", &CObject::create, &CObject::initClassInfo},
    TRV_CREATOR_END,
};

}  // namespace

std::string takeError(CError* error) {
    // Null counts as success and gives an empty string. Otherwise each line ends with a newline
    // and the error is destroyed, so the pointer must not be used afterwards.
    if (!error) return "";
    std::string text;
    for (const CString* line : error->lines) text += narrow(*line) + "\n";
    CError::destroy(error);
    return text;
}

void registerWorldCreators() {
    CObject::initClassInfo(&CClassRegistry::plainClassInfo());
    // The environment tag marks the world table as registered, so repeated calls return here.
    if (CClassRegistry::findCreator(CString("test:prm3-env"))) return;
    EXPECT_EQ(takeError(CClassRegistry::registerCreators(kWorldCreators)), "");
}

ParamWorld::ParamWorld() {
    registerWorldCreators();
    root = new CObject();
    // Only the world root gets an object tree; the shared roots in the fixtures are given none.
    root->initRootLinks(new CObjectTree());
    env = dynamic_cast<CAudioEnv*>(add("env", "audio-env"));
    // The collector's env attribute refers to the environment named audio-env, so the environment
    // has to be added first.
    collector = dynamic_cast<CAudioParamCollector*>(add("collector", "param-collector", {{"env", "^audio-env"}}));
}

ParamWorld::~ParamWorld() {
    // The tree is destroyed before the descriptions, so nothing in it still holds a description
    // when it is freed.
    CObject::destroy(root);
    for (CAudioParamInfo* info : infos) delete info;
}

CObject* ParamWorld::add(const char* kind, const char* name,
                         std::initializer_list<std::pair<const char*, const char*>> attrs) {
    const std::string tag = std::string("test:prm3-") + kind;
    return prmtest::makeObject(root, tag.c_str(), name, attrs);
}

TestRegistry* ParamWorld::addRegistry(const char* name, const char* hierarchy, bool enumerated) {
    auto* registry = dynamic_cast<TestRegistry*>(add("registry", name));
    registry->hierarchy = CString(hierarchy);
    // Hierarchy and enumeration are set before the registry is added to the collector.
    registry->isEnumerated = enumerated;
    collector->addRegistry(registry);
    return registry;
}

CAudioParam* ParamWorld::param(const char* fullName, const InfoSetup& chanDesc) {
    // The world keeps the description. getParam gives the collector's parameter for the name, and
    // setInfo attaches the description with no lock and a fresh write context.
    CAudioParamInfo* info = makeInfo(chanDesc);
    infos.push_back(info);
    CAudioParam* parameter = collector->getParam(CString(fullName));
    CAudioParamWriteContext context;
    parameter->setInfo(info, nullptr, context);
    return parameter;
}

void ParamWorldFixture::SetUp() {
    registerWorldCreators();
    // The current shared object is saved before it is replaced, so TearDown can reinstate it.
    mPreviousShared = CObject::getSharedObject();
    shared = new CObject();
    shared->initRootLinks(nullptr);
    CObject::setSharedObject(shared);
    world = new ParamWorld();
}

void ParamWorldFixture::TearDown() {
    // The world goes first, then the shared object it may refer to, and finally the previous
    // shared object is reinstated.
    delete world;
    CObject::destroy(shared);
    CObject::setSharedObject(mPreviousShared);
}

}  // namespace prm3
