/*
 * Carries messages between the base endpoint and each client endpoint. The base connector keeps
 * the endpoint pointer under its mutex, and runs an incoming client message while holding both
 * that mutex and the endpoint's message mutex. The client connector works in two steps.
 * queueBaseData reports the message to the observer and adds it to a pending list under a spin
 * lock, then can fire the proxy event. onProcessBaseData takes the whole list under that lock,
 * then runs each message under the connector mutex and the client's message mutex, following the
 * header's lock order.
 */
#include "Other/CParamInterface.h"

#include <utility>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/COwnedPtr.h"
#include "Core/CScopedLock.h"
#include "Core/CString.h"
#include "Other/CParamInterfaceBase.h"
#include "Other/CParamInterfaceClient.h"

// ---------------------------------------------------------------------------
// CParamInterfaceBaseConnector
// ---------------------------------------------------------------------------

TRV_CLASS_INFO_BEGIN(CParamInterfaceBaseConnector)
TRV_CLASS_INFO_END

void CParamInterfaceBaseConnector::setBase(CParamInterfaceBase* base) {
    CScopedLock<CRecursiveMutex> guard(mutex);
    mBase = base;
}

bool CParamInterfaceBaseConnector::sendToClient(std::int32_t client, const std::uint8_t* bytes, std::uint32_t size) {
    CByteBuffer message(bytes, size);
    return sendToClient(client, message);
}

CParamInterfaceBase* CParamInterfaceBaseConnector::getBase() {
    CScopedLock<CRecursiveMutex> guard(mutex);
    return mBase;
}

CError* CParamInterfaceBaseConnector::processClientData(CMemoryReader& message) {
    CScopedLock<CRecursiveMutex> guard(mutex);
    if (!mBase)
        return TRV_ERROR_CTX(
            getFullName(),
            "@trvstr_CParamInterfaceBaseConnector_processClientData_NoBaseObject No base object defined.");
    // The connector mutex comes first, then the base endpoint's message mutex; the endpoint's
    // single reader is shared, so this keeps two messages from reading at once.
    CScopedLock<CRecursiveMutex> messageGuard(mBase->messageMutex);
    // The name is read from the reader's current position; the event handler then reads the
    // payload from this same reader, just after the name.
    mBase->messageReader.pointAt(message);
    CString name;
    // If reading the name fails, the error is returned with the connector's name attached, and no
    // event runs.
    TRV_CHECK_CTX(mBase->messageReader.readString(name), getFullName());
    TRV_CHECK_CTX(mBase->runEvent(name), getFullName());
    return nullptr;
}

void CParamInterfaceBaseConnector::resyncClient(std::int32_t client) {
    CScopedLock<CRecursiveMutex> guard(mutex);
    if (!mBase) return;
    CScopedLock<CRecursiveMutex> messageGuard(mBase->messageMutex);
    mBase->resendClientState(client);
}

void CParamInterfaceBaseConnector::releaseClient(std::int32_t client) {
    CScopedLock<CRecursiveMutex> guard(mutex);
    if (!mBase) return;
    CScopedLock<CRecursiveMutex> messageGuard(mBase->messageMutex);
    mBase->releaseClient(client);
}

// ---------------------------------------------------------------------------
// CParamInterfaceClientConnector
// ---------------------------------------------------------------------------

TRV_CLASS_INFO_BEGIN(CParamInterfaceClientConnector)
    TRV_BIND_EVENT("process-base-data", onProcessBaseData);
TRV_CLASS_INFO_END

CParamInterfaceClientConnector::~CParamInterfaceClientConnector() { ownedDestroy(mPending); }

CError* CParamInterfaceClientConnector::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());
    // Connects onProcessBaseData to this connector's own proxy event, so a fire from another
    // thread reaches it through the event bridge.
    listenObject(getFullName(), CString("process-base-data-proxy"), CString("process-base-data"));
    return nullptr;
}

CError* CParamInterfaceClientConnector::pullBaseData() { return nullptr; }

std::int32_t CParamInterfaceClientConnector::attachClient(CParamInterfaceClient* client) {
    CScopedLock<CRecursiveMutex> guard(mMutex);
    mClient = client;
    return mClientId;
}

void CParamInterfaceClientConnector::detachClient() {
    CScopedLock<CRecursiveMutex> guard(mMutex);
    mClient = nullptr;
}

void CParamInterfaceClientConnector::queueBaseData(CByteBuffer& message, bool fire) {
    // The observer sees the bytes before they are moved out of message.
    observe(CParamInterfaceObserver::kToEditor, message.data(), message.size());
    // The element is made before the lock is taken; under it only the
    // pointer is appended.
    CByteBuffer* element = ownedCreate<CByteBuffer>(std::move(message));
    {
        CAudioSpinLockGuard guard(mPendingLock);
        // The list is made only when needed, because a null mPending is what tells
        // onProcessBaseData there is nothing to run.
        if (!mPending) mPending = ownedCreate<COwnedArray<CByteBuffer>>();
        mPending->addOwned(element);
    }
    // With fire false, a batch of messages can fire once at the end through runPendingBaseData.
    if (fire) runPendingBaseData();
}

void CParamInterfaceClientConnector::runPendingBaseData() {
    // This returns nothing, so an error from firing is logged and freed here.
    if (CError* error = fireEvent(CString("process-base-data-proxy"), false)) {
        CError::log(error);
        CError::destroy(error);
    }
}

CError* CParamInterfaceClientConnector::onProcessBaseData() {
    COwnedArray<CByteBuffer>* taken = nullptr;
    {
        CAudioSpinLockGuard guard(mPendingLock);
        // Swapping out the whole list keeps the spin lock held only briefly; new messages start a
        // fresh list while these run.
        taken = mPending;
        mPending = nullptr;
    }
    if (!taken) return nullptr;
    // From here the list and its messages are freed on every return, including the no-client
    // error, so those messages are dropped.
    COwnedPtr<COwnedArray<CByteBuffer>> messages(taken);

    CScopedLock<CRecursiveMutex> guard(mMutex);
    if (!mClient)
        return TRV_ERROR_CTX(
            getFullName(),
            "@trvstr_CParamInterfaceClientConnector_onProcessBaseData_NoClientObject No client object defined.");
    CScopedLock<CRecursiveMutex> messageGuard(mClient->messageMutex);
    for (CByteBuffer* message : *messages) {
        if (!message) continue;
        // A message that fails is reported on its own: the ones after it
        // still run, so the editor never keeps values it was sent newer ones
        // of.
        mClient->messageReader.pointAt(message->data(), std::int32_t(message->size()));
        CString name;
        CError* error = mClient->messageReader.readString(name);
        if (!error) error = mClient->runEvent(name);
        if (error) {
            // The error gets this connector's name, is logged and freed, and the loop moves on.
            error = TRV_FRAME_CTX(error, getFullName());
            CError::log(error);
            CError::destroy(error);
        }
    }
    // Returns null even when some messages failed, because each failure was already logged.
    return nullptr;
}
