#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CString.h"

class CError;
class CInputStream;
class COutputStream;

// A visualisation record: a small piece of display data (a meter reading
// above all) that the audio side produces and the editors read. Records are
// pool objects with a plain reference count; whoever holds one changes the
// count only under the lock of the structure that holds it (an export slot's
// data mutex). A fresh record holds one reference.
//
// Serialised form: u32 type, u32 payload size, payload. The payload is what
// save writes: u32 channel, u32 group, u32 element, f64 time stamp, i32 slot
// (24 bytes), then the kind's own fields. The collector writes the framing;
// readNew reads it back and makes a record of the right kind.
class CAudioVizData : public CCheckedObject {
public:
    // Kinds (2 is not used).
    static constexpr std::uint32_t kTypeMeter = 0;
    static constexpr std::uint32_t kTypeInfo = 1;
    static constexpr std::uint32_t kTypeSpectrum = 3;
    static constexpr std::uint32_t kTypeScope = 4;
    // Bytes of the common part of a payload.
    static constexpr std::uint32_t kCommonPayloadSize = 24;

    ~CAudioVizData() override = default;
    CAudioVizData(const CAudioVizData&) = delete;
    CAudioVizData& operator=(const CAudioVizData&) = delete;

    // Writes / reads the payload: the common fields, then the kind's fields.
    // The first stream error is returned with a frame of the field's line.
    virtual CError* save(COutputStream& stream) const;
    virtual CError* load(CInputStream& stream);

    // A new record of a known kind (reference count 1), else null.
    static CAudioVizData* create(std::uint32_t type);
    // A copy of this record by its kind: the common fields except the
    // reference count (1), and the kind's fields and arrays.
    CAudioVizData* clone() const;

    // Reads one framed record (type, payload size, payload). A known kind is
    // loaded into a new record which then replaces (and releases) the
    // caller's; a failed load deletes the new record and leaves the caller's
    // as it was. An unknown kind has its payload skipped, and the caller's
    // record is released and set to null (no error). The payload size bounds
    // what a kind may read: counts that need more bytes than the payload
    // holds, and a payload larger than the stream still holds, are errors.
    static CError* readNew(CInputStream& stream, CAudioVizData*& record);

    // Reference counting: addRef adds one; release deletes the record when
    // the count is below 2 and otherwise subtracts one.
    void addRef() { ++refCount; }
    void release();
    // release for a record pointer that may be null; the pointer becomes null.
    static void releaseRecord(CAudioVizData*& record) {
        if (record) record->release();
        record = nullptr;
    }

    // ---- Fields ----
    const std::uint32_t type;
    std::uint32_t channel = 0;
    std::uint32_t group = 0;
    std::uint32_t element = 0;
    // Seconds on the instance's stream clock.
    double timeStamp = 0.0;
    // The export slot the record is delivered to, or -1.
    std::int32_t slot = -1;
    std::int32_t refCount = 1;

protected:
    explicit CAudioVizData(std::uint32_t kind) : type(kind) {}
    // Copies the common fields (not the count) from source.
    void copyCommon(const CAudioVizData& source);
};

// A level meter reading, linear values.
class CAudioVizDataMeter : public CAudioVizData {
public:
    // Levels below this (about -222.5 dB) read as silence: the meters show
    // "-inf" and no lamp for them, however they vary (the processing keeps
    // a trace of noise far below it in silence).
    static constexpr double kSilentBelow = 7.5e-12;
    // Levels that differ by less than this (dB) show alike: a lamp's
    // opacity moves by under 2 % over its narrowest span (6 dB), which no
    // one tells apart. A steady tone's reading ripples by less (its
    // smoothing releases a little between the wave's crests).
    static constexpr double kShownStepDb = 0.1;
    // The most lamp thresholds an editor may give for its meters
    // (CVizSentReadings::setLamps).
    static constexpr std::int32_t kMaxLamps = 32;

    // dB of a linear level as the meters show it: 20 log10(|x| + 1e-15).
    static double toDb(double value);

    CAudioVizDataMeter() : CAudioVizData(kTypeMeter) {}
    ~CAudioVizDataMeter() override = default;

    CError* save(COutputStream& stream) const override;
    CError* load(CInputStream& stream) override;
    CAudioVizDataMeter* copy() const;

    double level = 0.0;
    double peak = 0.0;
};

// A text and a number.
class CAudioVizDataInfo : public CAudioVizData {
public:
    CAudioVizDataInfo() : CAudioVizData(kTypeInfo) {}
    ~CAudioVizDataInfo() override = default;

    CError* save(COutputStream& stream) const override;
    CError* load(CInputStream& stream) override;
    CAudioVizDataInfo* copy() const;

    CString text;
    std::uint32_t number = 0;
};

// An array of values and five further fields that travel unchanged.
class CAudioVizDataSpectrum : public CAudioVizData {
public:
    CAudioVizDataSpectrum() : CAudioVizData(kTypeSpectrum) {}
    ~CAudioVizDataSpectrum() override = default;

    CError* save(COutputStream& stream) const override;
    CError* load(CInputStream& stream) override;
    CAudioVizDataSpectrum* copy() const;

    CArray<double> values;
    double extraReal1 = 0.0;
    std::uint32_t extraCount1 = 0;
    std::uint32_t extraCount2 = 0;
    double extraReal2 = 0.0;
    std::uint32_t extraCount3 = 0;
};

// Square grids of 32-bit cells: grid k has gridSizes[k]^2 cells, and the
// grids lie one after another in cells. The layout tables are derived from
// the grid sizes (setupLayout) and never serialised.
class CAudioVizDataVScope : public CAudioVizData {
public:
    CAudioVizDataVScope() : CAudioVizData(kTypeScope) {}
    ~CAudioVizDataVScope() override = default;

    CError* save(COutputStream& stream) const override;
    // Also rejects grid sizes that are negative or need more cells than
    // were read; the layout is rebuilt without clearing.
    CError* load(CInputStream& stream) override;
    CAudioVizDataVScope* copy() const;

    // Rebuilds the layout tables from gridSizes. With clear the cells are
    // resized to the sum of all squares and zeroed. Without clear a grid
    // that would reach beyond the cells gets no start (null).
    void setupLayout(bool clear);
    // Cells needed by gridSizes (sum of squares; negative sizes count 0).
    std::uint64_t getRequiredCellCount() const;

    CArray<std::uint32_t> cells;
    CArray<std::int32_t> gridSizes;
    // Derived: a copy of the grid sizes and each grid's first cell.
    CArray<std::int32_t> layoutSizes;
    CArray<std::uint32_t*> gridStarts;
};
