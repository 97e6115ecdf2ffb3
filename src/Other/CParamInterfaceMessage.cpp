#include "Other/CParamInterfaceMessage.h"

#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/CString.h"

CParamInterfaceMessage::CParamInterfaceMessage(const char* name) { writeString(CString(name)); }

void CParamInterfaceMessage::writeU32(std::uint32_t value) { check(CAudioStreamIO::writeU32(mBuffer, value)); }

void CParamInterfaceMessage::writeI32(std::int32_t value) { check(CAudioStreamIO::writeI32(mBuffer, value)); }

void CParamInterfaceMessage::writeF64(double value) { check(CAudioStreamIO::writeF64Array(mBuffer, &value, 1)); }

void CParamInterfaceMessage::writeString(const CString& text) { check(mBuffer.writeString(text)); }

void CParamInterfaceMessage::check(CError* error) {
    if (!error) return;
    CError::log(error);
    CError::destroy(error);
}
