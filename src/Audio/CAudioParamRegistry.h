#pragma once

#include <atomic>
#include <cstdint>

#include "Audio/CAudioParamDeferredListener.h"
#include "Audio/CAudioParamListener.h"
#include "Audio/CAudioParamNameRemap.h"
#include "Audio/CAudioParamRegistryBase.h"
#include "Audio/CAudioParamUndoHistory.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CMutex.h"
#include "Core/COwnedArray.h"
#include "Core/COwnedPtr.h"
#include "Core/CRecursiveMutex.h"
#include "Core/CString.h"
#include "Core/CUpdateNotifier.h"

class CAudioParam;
class CAudioParamChangeList;
class CAudioParamInfo;
class CAudioParamCollector;
class CAudioParamLock;
class CAudioParamUndo;
class CAudioParamUndoData;
class CAudioParamRegistry;
class CAudioRoutingInfoProvider;
class CError;
class CInputStream;
class COutputStream;
class CStringArray;

// Follows edits of a registry's preset-name parameter. The edit only queues a
// deferred notification (the writer holds the parameter's lock); the name is
// stored at the end of the outermost write batch, with no parameter lock
// held, so it never waits for the registry while holding that lock.
class CAudioParamRegistryNameListener : public CAudioParamListener, public CAudioParamDeferredListener {
public:
    void onParamUpdate(const CAudioParamUpdateInfo& info) override;
    void deliverNotification(std::uint32_t id, double value) override;

    CAudioParamRegistry* owner = nullptr;
    bool attached = false;
};

// A member offered by the collector and not yet entered in the member map.
struct CAudioParamRegistryPending {
    CAudioParam* parameter;
    const CString* fullName;
};

// An entry of preset data that an application loads: its member, and
// whether the member's flags let it be loaded (else only its description is
// attached).
struct CAudioParamRegistryEntry {
    const CString* key;
    CAudioParam* parameter;
    const CByteBuffer* bytes;
    bool isLoaded;
};

// One parked undo history (null = empty).
struct CAudioParamHistorySlot {
    COwnedPtr<CAudioParamUndoHistory> history;
};

// A parameter registry ("audio:param-registry"): groups the live parameters
// whose full names begin with its hierarchy prefix and keeps the presets of
// them. Master registries keep the Factory ROM, the Session Bank (one preset
// per host program), per-program undo histories and the A/B shadow preset;
// enumerated registries keep a list of presets that a selecting parameter
// picks by value; plain registries build presets from the current values.
//
// Listeners attach to the CUpdateNotifier part under update id 0; each
// notification's sender is the one given to the operation.
//
// Locks, outermost first: presetMutex; the collector's registry batch;
// paramMapMutex; parameter locks (one at a time); pendingMutex and nameMutex
// are leaves. The names of the Session Bank presets and currentProgram are
// also guarded by nameMutex, so that the preset-name listener can store a
// name without presetMutex (it may run while its thread holds the undo
// mutex, which the history operations take inside presetMutex).
class CAudioParamRegistry : public CAudioParamRegistryBase, public CUpdateNotifier {
    TRV_OBJECT_CLASS(CAudioParamRegistry, CAudioParamRegistryBase)

public:
    using CAudioParamRegistryBase::operator new;
    using CAudioParamRegistryBase::operator delete;

    // Every group (group arguments of the preset operations).
    static constexpr std::int32_t kAllGroups = ~0;

    CAudioParamRegistry();
    ~CAudioParamRegistry() override;

    CError* init() override;
    CError* initChilds() override;
    void releaseLinks() override;

    // ---- Membership (CAudioParamRegistryBase) ----
    bool offerParam(const CString& fullName, CAudioParam* param) override;
    // The collector's binding: master registries apply their initial preset.
    void bindParams() override;
    void applyEnumSelection(const CAudioParamValueBlock& block, CAudioParamWriteContext& context) override;
    // Moves pending members into params (caller holds paramMapMutex).
    void flushPendingParams();
    std::int32_t getHierarchyLength() const { return hierarchy.length(); }

    // ---- Application and capture ----
    // Loads data into the members (see the source for the rules). Every
    // entry is checked first: when one does not read, nothing is written and
    // the error is returned.
    CError* applyParamData(const CAudioPreset::EntryMap& data, bool asReset, bool includePersistent,
                           CAudioParamWriteContext& context, std::int32_t group, std::int32_t element,
                           bool lastOfResize);
    // Reads every entry that applyParamData would load, writing nothing
    // (members named for the first time are created, without description);
    // the first that does not read is returned.
    CError* checkParamData(const CAudioPreset::EntryMap& data, bool asReset, bool includePersistent,
                           std::int32_t group);
    void capturePreset(CAudioPreset& preset, std::int32_t group);
    void captureBankState(CAudioPreset& preset);
    // applyParamData of the preset's data, then its name. A failure writes
    // nothing, leaves the name alone and is returned.
    CError* applyPreset(const CAudioPreset& preset, CAudioParamUndoData* undoData, bool includePersistent,
                        std::int32_t group);
    void setPresetName(const CString& name, bool withUndo, bool storeInProgram, bool writeParam, void* sender,
                       CAudioParamUndoData* undoData, std::int32_t group);
    bool isCompatible(const CAudioPreset& preset) const;
    static void splitPresetName(const CString& name, CString& prefix, CString& displayName);
    CError* resetParams(CAudioParamWriteContext& context, std::int32_t group, std::int32_t element,
                        bool lastOfResize);
    // target's presets are replaced by deep copies of source's.
    static void copyPresets(CAudioPresetBank& target, const CAudioPresetBank& source);

    // ---- Queries ----
    std::int32_t getProgramCount() const;
    std::int32_t getCurrentProgram();
    CString getProgramName(std::int32_t index);
    CString getCurrentPresetName();
    void getPresetNames(bool fromFactory, CStringArray& names, std::int32_t* current);

    // ---- Operations ----
    void setCurrentProgram(std::int32_t index, void* sender);
    void renamePreset(std::int32_t index, const CString& displayName, void* sender);
    // Applies factory preset index to the current program under the
    // preset's name, as one undo step.
    void activateFactoryPreset(std::int32_t index);
    // A factory preset chosen by the user: when program index still is that
    // preset (its name and settings as the host holds them), the program is
    // selected; otherwise the preset is applied to the current program
    // (activateFactoryPreset).
    void chooseFactoryPreset(std::int32_t index);
    // Whether program index still is factory preset index.
    bool programIsFactoryPreset(std::int32_t index);
    CError* activatePreset(CInputStream& stream, bool includePersistent, std::int32_t group);
    CError* activateBank(CInputStream& stream, bool includePersistent);
    CError* acquirePreset(bool fromFactory, std::int32_t index, std::int32_t group, COutputStream& stream);
    CError* acquireBank(bool fromFactory, COutputStream& stream);
    // The session's programs as an instance state keeps them beside the
    // current values: u32 current program, then the Session Bank's record.
    CError* acquirePrograms(COutputStream& stream);
    // Reads such a record and makes its names and settings the programs and
    // its current program the current one, without applying anything (the
    // state's values follow). A record that does not read, or holds a preset
    // of another registry, another number of programs than the Session Bank,
    // a current program outside it or a program whose values do not read,
    // fails and changes nothing.
    CError* restorePrograms(CInputStream& stream);
    void setDefaultPreset(CInputStream& stream);
    void activateDefaultPreset();
    void updateShadowPreset();
    void exchangeShadowPreset();
    void applyInitialPreset();

    // Called by the name listener at the end of the outermost batch.
    void onPresetNameEdited();

    // ---- Fields ----
    COwnedArray<CAudioParamNameRemap> nameRemaps;
    bool isElementEnum = false;
    bool isMaster = false;
    bool isDefaultPresetLoaded = false;
    CString id;
    CAudioParamCollector* collector = nullptr;
    CString presetNaming;
    CAudioParamUndo* undo = nullptr;
    COwnedPtr<CAudioPresetBank> factoryRom;
    CRecursiveMutex presetMutex;
    COwnedPtr<CAudioPresetBank> sessionBank;
    COwnedPtr<CAudioPreset> shadowPreset;
    COwnedPtr<CAudioParamUndoHistory> shadowHistory;
    std::int32_t currentProgram = 0;
    // Counts whole presets loaded into the current program by the user (a
    // factory preset applied to it): a host hears of each as a fresh
    // selection of the program, as of a program change.
    std::atomic<std::uint32_t> programLoads{0};
    CAudioParam* groupNamesParam = nullptr;
    CAudioParamRegistryNameListener nameListener;
    CRecursiveMutex paramMapMutex;
    CMap<CString, CAudioParam*> params;
    COwnedArray<CAudioParamHistorySlot> programHistories;
    CMutex pendingMutex;
    CArray<CAudioParamRegistryPending>* pending = nullptr;
    COwnedPtr<CAudioPresetBank> enumList;
    CAudioRoutingInfoProvider* routingProvider = nullptr;
    // Guards the Session Bank's preset names and currentProgram against the
    // name listener (a leaf).
    CMutex nameMutex;

private:
    // Name of program i of the Session Bank (empty outside), under nameMutex.
    CString programNameAt(std::int32_t index);
    // How many programs of bank take the place of the Session Bank's (the
    // shorter of the two), into count; an error when one of those is not
    // a preset of this registry. Caller holds presetMutex.
    CError* sessionBankOverlap(const CAudioPresetBank& bank, std::int32_t* count);
    void storeProgramName(std::int32_t index, const CString& name);
    // The undo data of an operation when the registry has an undo object.
    CAudioParamUndoData* newUndoData(const CString& title);
    void submitUndo(CAudioParamUndoData* data);
    void notifyListeners(void* sender);
    // Looks the member up (asks the collector for it when missing).
    CAudioParam* findMember(const CString& key);
    // The entries of data that have a member with a description (its own,
    // or the one its definition will give it), each read as it would be
    // loaded; nothing is written. Caller holds paramMapMutex.
    CError* checkEntries(const CAudioPreset::EntryMap& data, bool asReset, bool includePersistent, std::int32_t group,
                         CArray<CAudioParamRegistryEntry>& entries);
    CError* applyLocked(const CAudioPreset::EntryMap& data, bool asReset, bool includePersistent,
                        CAudioParamWriteContext& work, std::int32_t group, std::int32_t element, bool lastOfResize);
    void resetParam(CAudioParam* param, CAudioParamWriteContext& work, std::int32_t group, std::int32_t element,
                    bool lastOfResize);
    CError* loadEnumList(const CString& storeName);
};
