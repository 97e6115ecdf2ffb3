#pragma once

#include <cstddef>
#include <cstdint>

#include "Audio/CAudioParamFormat.h"
#include "Audio/CAudioParamStorage.h"
#include "Core/CArray.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

class CAudioParamConverter;
class CByteBuffer;
class CError;
class CInputStream;
class CObject;
class COutputStream;

// The compiled description of one parameter: its value layout, its storage
// flags, its names, one converter and range per element component, its state
// names, its switch entry and its default values. A parameter definition
// builds the one it embeds; the other side of an instance reads a copy from
// its record (readNew). A plain record: it owns its strings, lists and
// default storage, not the converters (they belong to the shared data set).
//
// Record (little-endian): u32 version 1, u32 isGlobal, u32 isStorable, u32
// isPersistent, strings visualName, name, registryPath, u32 elementSize, u32
// dataType, u32 isSingleGroup, u32 isSingleElement, elementSize times
// {converter name, f64 minimum, f64 maximum}, u32 state count and per state
// {name, short name}, u32 switch count and per switch {f64 value, name}, then
// the default storage's record of all groups. Converters are found again by
// name when a record is read.
class CAudioParamInfo {
public:
    static constexpr std::uint32_t kVersion = 1;
    // Range of every text and raw parameter: 0 .. 2^23.
    static constexpr double kItemRangeMax = 8388608.0;
    // Short state names keep at most this many characters.
    static constexpr int kShortNameLength = 7;
    // "alst": the chunk id of a state list in application data.
    static constexpr std::uint32_t kStateListChunkId = 0x74736C61u;

    CAudioParamInfo() = default;
    ~CAudioParamInfo() = default;
    CAudioParamInfo(const CAudioParamInfo&) = delete;
    CAudioParamInfo& operator=(const CAudioParamInfo&) = delete;

    // Descriptions are pool blocks.
    static void* operator new(std::size_t size) { return memAlloc(size ? size : 1); }
    static void operator delete(void* block) noexcept { memFree(block); }

    // The four layout fields as one format.
    CAudioParamFormat getFormat() const;

    // ---- Record ----
    CError* save(COutputStream& stream) const;
    // Reads a record into this description. A version other than 1 changes
    // nothing; any other failure leaves what was read so far.
    CError* load(CInputStream& stream);
    // Reads a record into the description held by slot (a new one when the
    // slot is empty). On failure the description is destroyed and the slot
    // left null.
    static CError* readNew(CAudioParamInfo*& slot, CInputStream& stream);

    // ---- Building ----
    // Appends the converter that each of converterNames names (a path from
    // the shared object); every name must name a converter, and there must
    // be at least elementSize of them.
    CError* parseConverterNames();
    // The ranges from blank-separated texts in display units, each piece
    // converted by its component's converter (unclamped). Text and raw data
    // always get 0 .. 2^23. A range whose ends are equal is an error.
    CError* parseMinMaxValues(const CString& minText, const CString& maxText);
    // The state names: inline ("Off;LP-6dB|LP6;...": name, optional "|" and
    // short name) or, for a text beginning with "@", the state list stored
    // in application data ("@/item" in the global store, "@item" in the
    // product's store). owner is the definition being built (error context).
    CError* parseStateNames(const CObject& owner, const CString& text);
    // The states of a stored state list (its item bytes): u32 0 for none,
    // else a preset bank record whose preset names ("prefix:Name;Short")
    // give the states. text is the state text, for the error message.
    CError* parseStateList(const CObject& owner, const CString& text, const CByteBuffer& bytes);
    // The first switch entry against a text (exact, case-sensitive) or a
    // value (within 0.5 % of the switch value or 0.005); out is set only on
    // a match. Further entries never match.
    bool matchSwitchName(const CString& text, double* value) const;
    bool matchSwitchValue(double value, CString* text) const;

    // ---- Fields ----
    std::int32_t elementSize = 0;
    std::int32_t dataType = 0;
    bool isSingleGroup = false;
    bool isSingleElement = false;
    bool isGlobal = false;
    bool isStorable = false;
    bool isPersistent = false;
    CString visualName;
    CString name;
    CString registryPath;
    CStringArray converterNames;
    CArray<CAudioParamConverter*> converters;
    CArray<double> maxValues;
    CArray<double> minValues;
    CStringArray stateNames;
    CStringArray stateShortNames;
    CArray<double> switchValues;
    CStringArray switchNames;
    CAudioParamStorage defaults;

private:
    // Appends one state from a name and an optional short-name part.
    void addState(const CStringArray& parts, const CString& whole);
};
