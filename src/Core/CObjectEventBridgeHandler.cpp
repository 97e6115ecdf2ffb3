/*
 * Runs calls delivered on the bridge thread. onBridgedEvent finds the listener by path, drops the
 * call silently if that object's serial no longer matches the posted one, and otherwise runs the
 * named event on it.
 */
#include "Core/CObjectEventBridgeHandler.h"

TRV_CLASS_INFO_BEGIN(CObjectEventBridgeHandler)
TRV_CLASS_INFO_END

CError* CObjectEventBridgeHandler::onBridgedEvent(CAttrMap& args) {
    const CAttrValue* listenerName = args.findAttr("listener");
    CObject* listener = listenerName ? findObject(listenerName->getText()) : nullptr;
    if (!listener) return nullptr;

    const CAttrValue* listenerId = args.findAttr("listener-id");
    // A missing id reads as 0. The cast undoes the int32 conversion made when the call was posted.
    const std::int32_t serial = listenerId ? listenerId->getInt() : 0;
    // The object that was named has gone and another one carries its name.
    if (static_cast<std::uint32_t>(serial) != listener->getSerial()) return nullptr;

    const CAttrValue* proc = args.findAttr("listener-proc");
    const CString handlerName = proc ? proc->getText() : CString::emptyString;
    if (CError* error = listener->runEvent(handlerName, args)) return TRV_FRAME_CTX(error, getFullName());
    return nullptr;
}
