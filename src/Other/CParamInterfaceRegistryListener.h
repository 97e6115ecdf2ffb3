#pragma once

#include <cstdint>

#include "Core/CCheckedObject.h"

class CAudioPreset;
class CAudioPresetBank;
class CError;
class CString;
class CStringArray;

// What an editor object that shows or manages a parameter registry's presets
// implements to hear from it (CParamInterfaceClient::listenRegistry). The
// subscriber owns the object; the client only points to it. Every call runs
// on the editor's thread.
class CParamInterfaceRegistryListener : public CCheckedObject {
public:
    ~CParamInterfaceRegistryListener() override = default;

    // Once, when the subscription is made, right after the audio side was
    // asked for it (its lists arrive later).
    virtual void onRegistryListen() = 0;
    // A list of the registry's presets: the session bank's names with the
    // current program (factory false), or the Factory ROM's names with -1.
    // A registry that is not the master gives an empty session list and -1.
    virtual void onRegistryUpdate(bool factory, const CString& registryId, const CStringArray& names,
                                  std::int32_t current);
    // The answer to CParamInterfaceClient::requestPreset or requestBank with
    // that tag; the data is valid during the call only. A failed request
    // reaches no listener (the client logs it).
    virtual CError* onPresetData(std::uint32_t tag, const CAudioPreset& preset);
    virtual CError* onBankData(std::uint32_t tag, const CAudioPresetBank& bank);
};
