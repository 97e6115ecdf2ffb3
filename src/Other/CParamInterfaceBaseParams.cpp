// CParamInterfaceBase: the parameter messages, the subscriptions that carry
// every write of a parameter to its editors, and the edits that editors
// leave open when they go.

#include <bit>
#include <cstring>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioParamValueBuffer.h"
#include "Audio/CAudioParamWriteContext.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/CLog.h"
#include "Core/CScopedLock.h"
#include "Other/CParamInterface.h"
#include "Other/CParamInterfaceBase.h"
#include "Other/CParamInterfaceMessage.h"

namespace {

// The client that a listen or undo id belongs to.
std::int32_t clientOfListenId(std::int32_t id) { return id >> 16; }

// The parameter's all-groups values (the storage's default elements) as a
// block of group 9999.
CAudioParamValueBlock allGroupsBlock(CAudioParam& param, void* source) {
    const CAudioParamStorage& values = param.values;
    CAudioParamValueBlock block;
    block.group = CAudioParamValueBlock::kWholeStorage;
    block.first = 0;
    block.count = values.getDefElementCount();
    block.resize = true;
    block.source = source;
    block.format = values.getFormat();
    block.values = block.count > 0 ? values.getDefValues() : nullptr;
    block.data = &values.getData();
    return block;
}

// Group g of the parameter as a block; element count 0 when it holds none.
CAudioParamValueBlock groupBlock(CAudioParam& param, std::int32_t g, void* source) {
    const CAudioParamStorage& values = param.values;
    CAudioParamValueBlock block;
    block.group = g;
    block.first = 0;
    block.values = values.getGroupValues(g);
    block.count = block.values ? values.getElementCount(g) : 0;
    if (block.count == 0) block.values = nullptr;
    block.resize = true;
    block.source = source;
    block.format = values.getFormat();
    block.data = &values.getData();
    return block;
}

}  // namespace

// ---------------------------------------------------------------------------
// Subscriptions
// ---------------------------------------------------------------------------

void CParamInterfaceBase::CParamListener::attach() {
    if (mAttached || !param || !param->collector) return;
    param->collector->attachListener(this, param);
    mAttached = true;
}

void CParamInterfaceBase::CParamListener::detach() {
    if (!mAttached) return;
    mAttached = false;
    if (param && param->collector) param->collector->detachListener(this, param);
}

void CParamInterfaceBase::CParamListener::onParamUpdate(const CAudioParamUpdateInfo& info) {
    // The writer's thread (the audio thread for automation), with the
    // parameter locked: one message, queued under the connector's spin lock.
    if (!info.block || !base) return;
    if (info.block->group != CAudioParamValueBlock::kWholeStorage)
        base->sendParamUpdate(listenId, *info.block);
    else
        base->sendParamInfo(listenId, param ? param->info : nullptr, info.block);
}

void CParamInterfaceBase::releaseParamListeners() {
    CScopedLock<CRecursiveMutex> guard(mutex);
    for (auto& node : mParamListeners) node.value.detach();
}

std::int32_t CParamInterfaceBase::getParamListenCount() {
    CScopedLock<CRecursiveMutex> guard(mutex);
    return mParamListeners.count();
}

// ---------------------------------------------------------------------------
// Senders
// ---------------------------------------------------------------------------

void CParamInterfaceBase::sendParamInfo(std::int32_t listenId, const CAudioParamInfo* info,
                                        const CAudioParamValueBlock* block) {
    CParamInterfaceBaseConnector* connector = getBaseConnector();
    if (!connector) return;
    CParamInterfaceMessage message("update-param-info");
    message.writeI32(listenId);
    message.writeU32(info ? 1 : 0);
    if (info) message.check(info->save(message.stream()));
    message.writeU32(block ? 1 : 0);
    if (block) message.check(block->save(message.stream()));
    connector->sendToClient(clientOfListenId(listenId), message.buffer());
}

namespace {

// The usual "update-param" (a few numbers, as automation writes them),
// written straight into the caller's bytes in the form the message builder
// gives it: the name, the listen id, the block's eight header words and its
// values. 0 when the block does not fit kSmallUpdateValues numbers.
constexpr std::uint32_t kSmallUpdateValues = 32;
constexpr char kUpdateName[] = "update-param";
constexpr std::uint32_t kUpdateNameLength = sizeof(kUpdateName) - 1;
constexpr std::uint32_t kSmallUpdateBytes = 4 + kUpdateNameLength + 4 + 32 + 8 * kSmallUpdateValues;

std::uint8_t* putU32(std::uint8_t* at, std::uint32_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &value, 4);
    } else {
        for (int i = 0; i < 4; ++i) at[i] = std::uint8_t(value >> (8 * i));
    }
    return at + 4;
}

std::uint32_t writeSmallUpdate(std::uint8_t (&bytes)[kSmallUpdateBytes], std::int32_t listenId,
                               const CAudioParamValueBlock& block) {
    if (block.format.dataType != CAudioParamFormat::kTypeFloat) return 0;
    const std::int64_t n = block.valueCount();
    if (n > std::int64_t(kSmallUpdateValues)) return 0;
    std::uint8_t* at = putU32(bytes, kUpdateNameLength);
    std::memcpy(at, kUpdateName, kUpdateNameLength);
    at = putU32(at + kUpdateNameLength, std::uint32_t(listenId));
    const std::uint32_t header[8] = {std::uint32_t(block.group),
                                     std::uint32_t(block.first),
                                     std::uint32_t(block.count),
                                     block.resize ? 1u : 0u,
                                     std::uint32_t(block.format.elementSize),
                                     std::uint32_t(block.format.dataType),
                                     block.format.isSingleGroup ? 1u : 0u,
                                     block.format.isSingleElement ? 1u : 0u};
    for (std::uint32_t word : header) at = putU32(at, word);
    if (std::endian::native == std::endian::little && block.values) {
        std::memcpy(at, block.values, std::size_t(n) * 8);
        return std::uint32_t(at + n * 8 - bytes);
    }
    for (std::int64_t i = 0; i < n; ++i) {
        // A block without values carries zeros, as its record does.
        const double value = block.values ? block.values[i] : 0.0;
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, 8);
        at = putU32(putU32(at, std::uint32_t(bits)), std::uint32_t(bits >> 32));
    }
    return std::uint32_t(at - bytes);
}

}  // namespace

void CParamInterfaceBase::sendParamUpdate(std::int32_t listenId, const CAudioParamValueBlock& block) {
    CParamInterfaceBaseConnector* connector = getBaseConnector();
    if (!connector) return;
    std::uint8_t bytes[kSmallUpdateBytes];
    if (const std::uint32_t size = writeSmallUpdate(bytes, listenId, block)) {
        connector->sendToClient(clientOfListenId(listenId), bytes, size);
        return;
    }
    CParamInterfaceMessage message("update-param");
    message.writeI32(listenId);
    message.check(block.save(message.stream()));
    connector->sendToClient(clientOfListenId(listenId), message.buffer());
}

namespace {

// What a new subscriber gets: the description with the all-groups values,
// then every group in order; without a description only the info.
void sendParamState(CParamInterfaceBase& base, std::int32_t listenId, CAudioParam& param, CAudioParamLock& lock) {
    (void)lock;  // held by the caller: the values cannot change meanwhile
    if (!param.info) {
        base.sendParamInfo(listenId, nullptr, nullptr);
        return;
    }
    const CAudioParamValueBlock all = allGroupsBlock(param, &base);
    base.sendParamInfo(listenId, param.info, &all);
    for (std::int32_t g = 0; g < param.values.getGroupCount(); ++g)
        base.sendParamUpdate(listenId, groupBlock(param, g, &base));
}

}  // namespace

void CParamInterfaceBase::resendParams(std::int32_t client) {
    CScopedLock<CRecursiveMutex> guard(mutex);
    for (auto& node : mParamListeners) {
        CParamListener& listener = node.value;
        if (clientOfListenId(listener.listenId) != client || !listener.param) continue;
        CAudioParamLock lock(listener.param, nullptr);
        sendParamState(*this, listener.listenId, *listener.param, lock);
    }
}

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

CError* CParamInterfaceBase::onListenParam() {
    CString name;
    std::int32_t listenId = 0;
    TRV_CHECK_CTX(messageReader.readString(name), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readI32(messageReader, &listenId), getFullName());
    if (!collector) return nullptr;

    CScopedLock<CRecursiveMutex> guard(mutex);
    if (mParamListeners.contains(listenId)) return nullptr;
    CParamListener& listener = mParamListeners.findOrInsert(listenId)->value;
    listener.base = this;
    listener.param = collector->getParam(name);
    listener.listenId = listenId;

    // Under the parameter's lock no write can come between the state sent
    // here and the first change the listener sends.
    CAudioParamLock lock(listener.param, nullptr);
    listener.attach();
    sendParamState(*this, listenId, *listener.param, lock);
    return nullptr;
}

CError* CParamInterfaceBase::onUnlistenParam() {
    std::int32_t listenId = 0;
    TRV_CHECK_CTX(CAudioStreamIO::readI32(messageReader, &listenId), getFullName());
    CScopedLock<CRecursiveMutex> guard(mutex);
    auto* node = mParamListeners.find(listenId);
    if (!node) return nullptr;
    node->value.detach();
    mParamListeners.eraseNode(node);
    return nullptr;
}

CError* CParamInterfaceBase::onChangeParam() {
    std::int32_t listenId = 0, undoId = 0;
    CAudioParamValueBlock block;
    CAudioParamValueBuffer buffer;
    TRV_CHECK_CTX(CAudioStreamIO::readI32(messageReader, &listenId), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readI32(messageReader, &undoId), getFullName());
    TRV_CHECK_CTX(block.load(messageReader, buffer, this), getFullName());
    if (!block.hasOnlyFiniteValues()) {
        logFormat(getFullName(), "Refused a change of subscription %d to values that are not finite numbers.",
                  listenId);
        return nullptr;
    }

    CScopedLock<CRecursiveMutex> guard(mutex);
    CParamListener* listener = mParamListeners.findValue(listenId);
    if (!listener || !listener->param) return nullptr;
    CAudioParam* param = listener->param;
    CAudioParamLock lock(param, nullptr);
    if (!param->info || param->info->getFormat() != block.format) return nullptr;

    CAudioParamUndoData* undo = findPendingUndo(undoId);
    if (undo) {
        // Each (group, element) pair is announced to the host once per
        // transaction; its end comes with the submit or removal.
        CAudioParamUndoEntry& entry = undo->entries.findOrInsert(param->getFullName())->value;
        for (std::int32_t k = 0; k < block.count; ++k) {
            const std::int32_t element = block.first + k;
            auto* mark = entry.editMarks.findOrInsert(CAudioParamUndoEntry::editKey(block.group, element));
            if (mark->value) continue;
            mark->value = param;
            beginParamEdit(param, block.group, element);
        }
    }
    param->setPresetNamesToUser(&lock, block.group, undo);
    CAudioParamWriteContext context;
    context.undo = undo;
    param->setValues(block, &lock, context);
    return nullptr;
}

CError* CParamInterfaceBase::onResetParam() {
    std::int32_t listenId = 0, group = 0, element = 0, undoId = 0;
    std::uint32_t fromFirst = 0;
    TRV_CHECK_CTX(CAudioStreamIO::readI32(messageReader, &listenId), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readI32(messageReader, &group), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readI32(messageReader, &element), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readI32(messageReader, &undoId), getFullName());
    TRV_CHECK_CTX(CAudioStreamIO::readU32(messageReader, &fromFirst), getFullName());

    CScopedLock<CRecursiveMutex> guard(mutex);
    CParamListener* listener = mParamListeners.findValue(listenId);
    if (!listener || !listener->param) return nullptr;
    CAudioParam* param = listener->param;
    CAudioParamLock lock(param, nullptr);
    if (!param->info) return nullptr;
    CAudioParamWriteContext context;
    context.undo = findPendingUndo(undoId);
    param->resetToDefault(group, element, &lock, context, fromFirst != 0);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Clients that go
// ---------------------------------------------------------------------------

void CParamInterfaceBase::releaseClient(std::int32_t client) {
    CScopedLock<CRecursiveMutex> guard(mutex);
    // An editor that closes during a drag never ends its transaction: its
    // host gestures end here, and the transaction goes as if removed.
    for (auto* node = mPendingUndo.first(); node;) {
        auto* next = node->next();
        if (clientOfListenId(node->key) == client) {
            CAudioParamUndoData* data = node->value;
            mPendingUndo.eraseNode(node);
            if (data) {
                endPendingEdits(*data);
                delete data;
            }
        }
        node = next;
    }
}
