#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "UI/CUIParamValue.h"

class CByteBuffer;
class CParamBridge;
class CSharedAttribute;
class CUIParamGroupSource;
class CUIParamUpdateHandler;

// "ui:ui-param": the editor-side object through which its parent (a view or
// another editor object, which must implement CUIParamUpdateHandler) reads
// and changes one value source:
// - an audio parameter through a parameter bridge ("bridge"), addressed by
//   group and element ("element" is added to every element index given);
// - a shared attribute ("shared-attribute"), a value kept in application
//   data, whose text the data set mirrors into "shared-attribute-value";
// - a simple attribute ("is-simple-attr"): a number held in
//   "shared-attribute-value", mapped from "simple-min-value" ..
//   "simple-max-value" onto 0..1.
// The group is a number ("group-selector" "2"), or follows the object that
// "group-selector" names (a CUIParamGroupSource and its "group-change").
//
// The parent learns when the UI param becomes active (bound to a live value)
// or inactive, and when its values change. A bridge parameter with more than
// CUIParamValue::kComponents values per element is never active (logged
// once). Events fired: "ui-param-ready" (end of initChilds), "value-changed"
// (a simple attribute set by the UI param).
//
// Values and editing (CUIParamEdit.cpp): element arguments are relative to
// "element"; a negative group means the UI param's own group; an inactive UI
// param reads empty and ignores writes. One gesture is one undo step: the
// outermost beginEdit records the request, the first change opens the
// bridge's transaction, the outermost endEdit submits it. Editor thread only.
class CUIParam : public CObject {
    TRV_OBJECT_CLASS(CUIParam, CObject)

public:
    CUIParam() = default;
    ~CUIParam() override = default;

    CError* init() override;
    CError* initChilds() override;

    // The attributes that a view which makes its own UI param hands it at
    // creation: the view's "bridge", "group-selector" and "shared-attribute"
    // (parsed as attribute values; the UI param reads them as text) and,
    // when "shared-attribute-name" is set, "shared-attribute-value": a
    // reference that the UI param resolves to that attribute of that shared
    // object.
    static void addCreationAttrs(const CObject& owner, CAttrMap& attrs);

    virtual CError* attrBridge(const CAttrValue& value);
    virtual CError* attrElement(const CAttrValue& value);
    virtual CError* attrSharedAttributeValue(const CAttrValue& value);
    // "group-change": argument "index" (-1 when it is no number).
    virtual CError* onGroupChange(CAttrMap& args);
    // "param-change" of the bridge: "group", "element-offset",
    // "element-count", "is-replacing".
    virtual CError* onParamChange(CAttrMap& args);

    // Whether the UI param is bound to a live value; tells the handler when
    // that changed (handler errors are logged).
    bool isActive();

    // ---- Reading and converting ----
    CUIParamValue getValue(std::int32_t element, std::int32_t group);
    CUIParamValue getNormalizedValue(std::int32_t element, std::int32_t group);
    void getValueText(std::int32_t element, CString& out, std::int32_t textMode, std::int32_t group,
                      std::int32_t component);
    std::int32_t getElementCount(std::int32_t group);
    std::int32_t getValueCount();
    double getMinValue(std::int32_t component);
    double getMaxValue(std::int32_t component);
    // Null when inactive, without a bridge, or for an element beyond the own
    // group's elements.
    const CByteBuffer* getRawData(std::int32_t element, std::int32_t component);
    double normalizedToDisplay(std::int32_t component, double value) const;
    double displayToNormalized(std::int32_t component, double value) const;
    double getDefaultNormalizedValue(std::int32_t element, std::int32_t component) const;
    double getDefaultValue(std::int32_t element, std::int32_t component) const;
    CString getDefaultValueText(std::int32_t element, std::int32_t component, std::int32_t textMode) const;

    // ---- Changing (each commits the pending edit request first) ----
    void setNormalizedValue(std::int32_t element, std::int32_t group, const CUIParamValue& value);
    // Plain values (a simple attribute takes the first as normalised).
    void setValue(std::int32_t element, std::int32_t group, const CUIParamValue& value);
    void setNormalizedValues(std::int32_t element, std::int32_t count, const CUIParamValue* values,
                             std::uint8_t flags, std::int32_t group);
    // False when a numeric parameter's converter does not take the text.
    bool setValueText(std::int32_t element, const CString& text, std::int32_t component);
    void setRawData(std::int32_t element, std::int32_t component, CByteBuffer& bytes);
    // A shared or simple attribute from a normalised value: mapped onto the
    // simple range, stored as text with four decimals.
    CError* setSimpleValue(double value);
    CError* setSharedValue(const CString& text);

    // ---- Editing ----
    void beginEdit(bool mergeable, std::int32_t mergeKey, const CArray<std::int32_t>* groups, bool noUndo);
    void commitPendingEdit();
    // An endEdit without a matching beginEdit is logged and ignored.
    void endEdit(bool skipSubmit);
    void resetToDefault(std::int32_t element, bool createUndo, bool useFirstElement, std::int32_t group,
                        std::int32_t undoId);
    void copyGroupFrom(std::int32_t group);
    void copyGroupTo(std::int32_t group);

    // ---- Read access ----
    CParamBridge* getBridge() const { return mBridge; }
    std::int32_t getGroup() const { return mGroup; }
    // The object "group-selector" names, or null for a fixed group.
    CUIParamGroupSource* getGroupSelector() const { return mGroupSelector; }
    std::int32_t getElementOffset() const { return mElementOffset; }
    bool isSimpleAttr() const { return mIsSimpleAttr; }
    CSharedAttribute* getSharedAttribute() const { return mSharedAttribute; }
    const CString& getSharedValueText() const { return mSharedValueText; }
    CUIParamUpdateHandler* getHandler() const { return mHandler; }
    std::int32_t getEditNesting() const { return mEditNesting; }
    bool isEditRunning() const { return mIsEditRunning; }
    bool isEditPending() const { return mIsEditPending; }

private:
    // The activity rule, without telling anybody.
    bool computeActive();
    // Reports an activity the UI param was given (init, attrBridge).
    CError* reportActivity();
    CError* notify(std::int32_t offset, std::int32_t count);
    CError* lookUpBridge();
    std::int32_t groupOf(std::int32_t group) const { return group < 0 ? mGroup : group; }
    // sharedValueText as a number (0 when it is none), mapped onto 0..1 for
    // a simple attribute.
    double sharedNumber() const;
    double normalizedShared() const;
    void clearEditRequest();
    void copyGroup(std::int32_t source, std::int32_t target);

    CParamBridge* mBridge = nullptr;
    std::int32_t mElementOffset = 0;
    std::int32_t mGroup = 0;
    CUIParamGroupSource* mGroupSelector = nullptr;
    bool mIsActiveState = false;
    bool mIsEditRunning = false;
    bool mIsSimpleAttr = false;
    bool mIsUpdateOnAnyGroup = false;
    bool mIsEditPending = false;
    bool mIsUndoMergeable = false;
    bool mIsNoUndo = false;
    bool mIsWideLogged = false;
    std::int32_t mUndoMergeKey = -1;
    CArray<std::int32_t> mEditGroups;
    CUIParamUpdateHandler* mHandler = nullptr;
    CSharedAttribute* mSharedAttribute = nullptr;
    CString mSharedValueText;
    double mSimpleMinValue = 0.0;
    double mSimpleMaxValue = 1.0;
    std::int32_t mEditNesting = 0;
};
