#pragma once

#include <cstdint>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamStorage.h"
#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CTarget.h"
#include "Other/CParamInterfaceParamListener.h"
#include "UI/CUIParamValue.h"

class CAudioParamConverter;
class CAudioParamInfo;
class CByteBuffer;

// "ui:param-bridge": the editor's mirror of one audio parameter. It
// subscribes to the parameter named by "param" through the interface client
// named by "interface-client", keeps the description and the values of every
// group, converts with the parameter's converters, sends changes and resets
// inside undo transactions, and fires "param-change" ("group",
// "element-offset", "element-count", "is-replacing", integers) for every
// block it takes, its own changes included. Many UI params may share one
// bridge; it knows none of them.
//
// Element source of every reader: the stored values of (group, element) when
// the group (0 for a single-group parameter) and the element lie inside the
// storage, else the default values of the element, else those of element 0
// (also for a negative element). Readers expect the description; without it
// the conversions give 0.0, the default 0.5 (normalised) or 0.0.
//
// Every writer sends one block with "change-param", applies it to its own
// storage at once (firing "param-change" before the audio side answers) and
// then has the client's connector take the audio side's answers right away.
// A negative group, element or first element, a missing description or an
// interface client that does not resolve sends nothing. Editor thread only.
class CParamBridge : public CObject, public CParamInterfaceParamListener {
    TRV_OBJECT_CLASS(CParamBridge, CObject)

public:
    static constexpr std::int32_t kNoUndo = -1;

    CParamBridge() = default;
    // Frees the description.
    ~CParamBridge() override;

    // CObject::init, then binds the interface client ("interface-client",
    // required).
    CError* init() override;
    // Ends the subscription and drops an open transaction (when the client
    // still resolves), then the CObject links.
    void releaseLinks() override;

    // "param": ends the current subscription (the description goes), then
    // subscribes to the parameter of that full name (none for an empty one).
    virtual CError* attrParam(const CAttrValue& value);
    // "reset": "group", "element", "undo-id" (text; -1 when no number),
    // "do-create-undo", "use-first-element"; ignored without a description.
    virtual CError* onReset(CAttrMap& args);
    // The listener calls of the client.
    CError* onParamInfo(CInputStream& reader) override;
    void onParamValues(const CAudioParamValueBlock& block) override;

    // ---- Readers ----
    // Elements of the group (0 for a negative group or one beyond the storage).
    std::int32_t getElementCount(std::int32_t group) const;
    // The element's plain values into out (at most capacity of them, the rest
    // of capacity 0); returns the value count.
    std::int32_t getValue(std::int32_t group, std::int32_t element, double* out, std::int32_t capacity) const;
    // The same, each normalised by its component's converter and limited to
    // 0..1.
    std::int32_t getNormalizedValue(std::int32_t group, std::int32_t element, double* out,
                                    std::int32_t capacity) const;
    // The text of one value in a text mode; empty for a component outside
    // the element.
    void getValueText(std::int32_t group, std::int32_t element, std::int32_t component, CString& out,
                      std::int32_t textMode) const;
    // The raw data item named by the element's first value (rounded half
    // away from zero); the shared empty buffer for a component outside the
    // element, a value that names no id, or an item that is missing or not
    // raw.
    const CByteBuffer& getRawData(std::int32_t group, std::int32_t element, std::int32_t component) const;
    // The item id a value names: finite, rounded half away from zero, and
    // within 1 .. 2^31 - 1; false otherwise.
    static bool rawDataId(double value, std::int32_t* id);

    double normalizedToValue(std::int32_t component, double value) const;
    double valueToNormalized(std::int32_t component, double value) const;
    double normalizedToDisplay(std::int32_t component, double value) const;
    double displayToNormalized(std::int32_t component, double value) const;
    // normalizedToValue, then the converter's text (a negative mode counts as
    // 0); empty without a description.
    CString normalizedToText(std::int32_t component, std::int32_t textMode, double value) const;
    CString valueToText(std::int32_t component, std::int32_t textMode, double value) const;
    double textToValue(const CString& text, std::int32_t component) const;
    double getDefaultNormalizedValue(std::int32_t element, std::int32_t component) const;
    double getDefaultValue(std::int32_t element, std::int32_t component) const;

    const CAudioParamInfo* getInfo() const { return mInfo; }
    // One value for all audio groups (not one per group).
    bool isSingleGroup() const { return effectiveGroup(1) == 0; }
    // Values per element (0 without a description).
    std::int32_t getValueCount() const;
    bool isChanged() const { return mIsChanged; }
    std::int32_t getUndoId() const { return mUndoId; }
    std::int32_t getListenId() const { return mListenId; }
    const CAudioParamStorage& getStorage() const { return mStorage; }
    // The interface client, when it resolves.
    CAudioInterfaceClient* getInterfaceClient() { return mInterfaceClient.resolve(); }
    // The component's converter, or null.
    const CAudioParamConverter* getConverter(std::int32_t component) const;

    // ---- Writers ----
    // Each component clamped to 0..1 and converted; one element.
    void setNormalizedValue(std::int32_t group, std::int32_t element, const CUIParamValue& value);
    // count consecutive elements from first; flags 1 = replacing.
    void setNormalizedValues(std::int32_t group, std::int32_t first, std::int32_t count,
                             const CUIParamValue* values, std::uint8_t flags);
    // One element of plain values: count of them (components beyond keep
    // the element's current values).
    void setValue(std::int32_t group, std::int32_t element, const double* values, std::int32_t count);
    // Parses one value: a numeric parameter through the converter (a text
    // that does not parse sends nothing), a text parameter as a new text
    // item; nothing for raw data. False when the text was not taken.
    bool setValueText(std::int32_t group, std::int32_t element, std::int32_t component, const CString& text);
    // Raw data: the buffer's bytes move into a new raw item.
    void setRawData(std::int32_t group, std::int32_t element, std::int32_t component, CByteBuffer& bytes);
    // Sends the source group's stored values as the whole content of the
    // target group within that undo transaction; the own storage stays and
    // no answer is pulled. Not for single-group parameters.
    void copyGroupValues(std::int32_t sourceGroup, std::int32_t targetGroup, std::int32_t undoId);
    // "reset-param": group -1 every group, element -1 the whole group. With
    // an undo id, within that transaction; without createUndo, within none;
    // else within the open transaction, or one of its own ("... reset")
    // opened and submitted at once.
    void resetToDefault(std::int32_t group, std::int32_t element, std::int32_t undoId, bool createUndo,
                        bool useFirstElement);

    // ---- Undo transaction ----
    // Opens the bridge's transaction (dropping an open one), titled after the
    // parameter: "<name> change", with the group names in parentheses for a
    // per-group parameter (the listed groups, else the given one). noUndo
    // opens none.
    void beginUndo(std::int32_t group, bool mergeable, std::int32_t mergeKey, const CArray<std::int32_t>* groups,
                   bool noUndo);
    // Submits the open transaction.
    void submitUndo();
    // Adopts a transaction that someone else opened (dropping the own one),
    // or forgets it (-1) without dropping it.
    void setUndoId(std::int32_t undoId);

private:
    // The group a block or reader addresses: 0 for a single-group parameter.
    std::int32_t effectiveGroup(std::int32_t group) const;
    // The element source (see the class comment); null when the storage has
    // neither values nor defaults for it.
    const double* elementSource(std::int32_t group, std::int32_t element) const;
    // The element's values into out (valueCount of them, 0 without a source).
    void copyElement(std::int32_t group, std::int32_t element, double* out) const;
    // The common end of the writers: the block from first (extended back to
    // the group's end with default elements), clamped, sent, applied and the
    // answers pulled.
    void sendChange(std::int32_t group, std::int32_t first, std::int32_t count, const double* values,
                    bool replacing);
    double clampToRange(std::int32_t component, double value) const;
    CString groupTitle(std::int32_t group, const CArray<std::int32_t>* groups);
    void dropInfo();

    std::int32_t mListenId = -1;
    bool mIsChanged = false;
    CAudioParamInfo* mInfo = nullptr;
    CAudioParamStorage mStorage;
    std::int32_t mUndoId = kNoUndo;
    CTarget<CAudioInterfaceClient> mInterfaceClient;
};
