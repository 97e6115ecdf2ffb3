#pragma once

#include <cstdint>

#include "Audio/CAudioParamSharedStorage.h"
#include "Audio/CAudioProcessDefBaseInit.h"

class CAudioBlockPool;
class CAudioParamCollector;
class CAudioParamSharedStore;
class CAudioProcessBase;
struct CAudioProcessContext;

// The base of every process definition: reads the attributes that every
// process uses (first pass) and builds live processes for an instance.
//
// Attributes: "is-stacked", "is-smooth-update", "multiband-freq-param",
// "multiband-count-param", "stack-param", "stack-index-shift" (>= 0, added
// to the element index a process is built with), "is-multiband",
// "is-terminal-whole", "is-channel-stack", "is-prototype" (a composite
// parent makes no child of it), "is-outoforder" (left out of the parent's
// automatic chain), "bypass-state-id" (the parent's bypass state that takes
// the child out while engaged), "is-comp-input" (compensation delay lines
// start filled), "input-combo-mode" ("avg", "max", anything else sums).
class CAudioProcessDefBase : public CAudioProcessDefBaseInit {
    TRV_ABSTRACT_OBJECT_CLASS(CAudioProcessDefBase, CAudioProcessDefBaseInit)

public:
    enum ComboMode : std::int32_t { kComboSum = 0, kComboAverage = 1, kComboMaximum = 2 };

    // Makes the process of a multiband or stacked definition (those classes
    // have no tag; their units install the factories). Without a factory
    // the definition's own process is built.
    using SpecialFactory = CAudioProcessBase* (*)(const CAudioProcessDefBase& definition);
    static void setMultibandFactory(SpecialFactory factory);
    static void setStackFactory(SpecialFactory factory);
    // The application-data store of a storage type, for shared parameters;
    // without a provider (or store) shared parameters are not made.
    using SharedStoreProvider = CAudioParamSharedStore* (*)(CAudioParamSharedStorage::StorageType type);
    static void setSharedStoreProvider(SharedStoreProvider provider);
    static SharedStoreProvider getSharedStoreProvider();

    CError* init() override;

    // A new process of the definition's class, constructed only.
    virtual CAudioProcessBase* createProcess() const = 0;

    // Builds a process of def into *slot (see CAudioProcessDefBase.cpp):
    // path is the process's full name, group and element its parameter
    // group and element (before the shift); inStack and inMultiband mark a
    // layer of a stacked or a band of a multiband process, which register
    // no parameters. On success a process that was in the slot is deleted;
    // a failing filter leaves the slot as it was; a failing init leaves the
    // new process in the slot.
    static CError* buildProcess(const CAudioProcessDefBase& def, CAudioProcessBase** slot, const CString* path,
                                CAudioProcessContext* context, std::uint32_t group, std::uint32_t element,
                                CAudioBlockPool* pool, bool inStack, bool inMultiband);
    // Attaches the descriptions of the live parameter definitions to the
    // collector's parameters under processPath and adds the shared
    // parameters.
    static void registerParams(const CAudioProcessDefBase& def, const CString& processPath,
                               CAudioParamCollector* collector);

    const CString& multibandFreqParam() const { return textOf(mMultibandFreqParam); }
    const CString& multibandCountParam() const { return textOf(mMultibandCountParam); }
    const CString& stackParam() const { return textOf(mStackParam); }

    bool isStacked = false;
    bool isSmoothUpdate = false;
    std::int32_t stackIndexShift = 0;
    bool isMultiband = false;
    bool isChannelStack = false;
    bool isTerminalWhole = false;
    bool isPrototype = false;
    bool isOutOfOrder = false;
    std::int32_t bypassStateId = 0;
    bool isCompInput = false;
    ComboMode inputComboMode = kComboSum;

private:
    static const CString& textOf(const CString* text) { return text ? *text : CString::emptyString; }

    // The attributes' own texts.
    const CString* mMultibandFreqParam = nullptr;
    const CString* mMultibandCountParam = nullptr;
    const CString* mStackParam = nullptr;
};
