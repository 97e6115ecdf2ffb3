#pragma once

#include "Core/CObject.h"
#include "Core/CString.h"

class CAudioParam;
class CAudioParamInfo;
class CAudioParamValueBlock;
struct CAudioParamWriteContext;

// What the parameter collector and the live parameters use of a parameter
// registry ("audio:param-registry" derives from this). The registry fills
// the fields in its own initialisation, before it registers with the
// collector (CAudioParamCollector::addRegistry); they do not change after.
class CAudioParamRegistryBase : public CObject {
    TRV_ABSTRACT_OBJECT_CLASS(CAudioParamRegistryBase, CObject)

public:
    ~CAudioParamRegistryBase() override = default;

    // Offered every parameter the collector creates (or has, when it binds
    // its registries); true when the registry takes it. Runs with the
    // collector mutex held.
    virtual bool offerParam(const CString& fullName, CAudioParam* param) = 0;
    // The registry's step when the collector binds its registries (after
    // every existing parameter was offered); runs with the collector mutex
    // held and may write parameters.
    virtual void bindParams() = 0;
    // A write of the parameter whose description names this registry in
    // "param-registry" (its program-selecting parameter): the written value
    // selects one of the registry's presets. Runs in the writer's thread
    // with that parameter's lock held.
    virtual void applyEnumSelection(const CAudioParamValueBlock& block, CAudioParamWriteContext& context) = 0;

    // A member with this description is kept in the registry's presets:
    // storable ones, persistent ones only with includePersistent, and
    // global-only ones when isGlobalParamStorable is set.
    bool isStored(const CAudioParamInfo* info, bool includePersistent) const;
    bool isStored(const CAudioParam* param, bool includePersistent) const;

    // Name prefix of the member parameters, "." included.
    CString hierarchy;
    bool isEnumerated = false;
    // Parameters whose description is only global are stored in presets too.
    bool isGlobalParamStorable = false;
    // The parameter that holds the current preset's name, or null.
    CAudioParam* presetNameParam = nullptr;
};
