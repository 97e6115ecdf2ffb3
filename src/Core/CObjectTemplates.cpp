// CObject: run-time templates (holders, instantiation) and creating children
// from templates or class tags.

#include "Core/CCompiledDataSet.h"
#include "Core/CObject.h"
#include "Core/CRunTimeTemplate.h"

// ---------------------------------------------------------------------------
// Template records
// ---------------------------------------------------------------------------

const CString& CObject::getTemplateClassTag() const {
    return mTemplateRecord ? mTemplateRecord->getClassTag() : CString::emptyString;
}

void CObject::releaseTemplateRecord() {
    delete mTemplateRecord;
    mTemplateRecord = nullptr;
}

bool CObject::hasRunTimeTemplate(const CObject* object, const CString& name) {
    for (const CObject* o = object; o; o = o->mParent)
        if (!o->mTemplates.isEmpty() && o->mTemplates.contains(name)) return true;
    return sSharedObject && sSharedObject->mTemplates.contains(name);
}

// The first pass of an object made from a template: the attributes of the
// stored record (handlers queued).
CError* CObject::buildTemplateAttrs() {
    const CRunTimeTemplate* record = mTemplateSource->mTemplateRecord;
    if (!record) return nullptr;
    const std::uint8_t* position = record->getNode();
    TRV_CHECK_CTX(buildFromNodes(this, position, position + record->getSize(), record->getDataSet(),
                                 record->isInPlace(), false, true, false, true),
                  getFullName());
    return nullptr;
}

// The second pass: the children of the stored record, each built completely.
CError* CObject::buildTemplateChilds() {
    const CRunTimeTemplate* record = mTemplateSource->mTemplateRecord;
    if (!record) return nullptr;
    const std::uint8_t* position = record->getNode();
    TRV_CHECK_CTX(buildFromNodes(this, position, position + record->getSize(), record->getDataSet(),
                                 record->isInPlace(), false, true, true, false),
                  getFullName());
    return nullptr;
}

// ---------------------------------------------------------------------------
// createChild
// ---------------------------------------------------------------------------

namespace {

CError* invalidClassError(const CString& context, const CString& tag, const CString& name) {
    return TRV_ERROR_CTX(context,
                         "@trvstr_CObject_createChild_InvalidObjectClass Object of invalid class created (child tag "
                         "'%1', child name '%2').",
                         tag, name);
}

}  // namespace

CError* CObject::addChildForCreate(CObject** out, const CString& tag, const CString& name, bool requireTemplate) {
    if (requireTemplate && !hasRunTimeTemplate(this, tag))
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CObject_createChild_NoTemplate Run-time template '%1' does not exist.",
                             tag);
    // A template of that name is used whenever one exists.
    CObject* child = nullptr;
    if (CError* error = addChild(&child, tag, name, true)) return TRV_FRAME_CTX(error, getFullName());
    if (!child) return invalidClassError(getFullName(), tag, name);
    *out = child;
    return nullptr;
}

CError* CObject::discardChildOfWrongClass(CObject* child, const CString& tag, const CString& name) {
    destroy(child);
    return invalidClassError(getFullName(), tag, name);
}

CError* CObject::initCreatedChild(CObject* child, CAttrMap* presetAttrs, CAttrMap* attrs) {
    // Not copied: the caller's map lives until the passes below have run.
    child->mPresetAttrs = presetAttrs;
    if (attrs) TRV_CHECK_CTX(child->setAttributes(*attrs, false), getFullName());
    CError* error = child->init();
    if (!error) error = child->initAttrs();
    if (!error) error = child->initChilds();
    // The map is the caller's: the child does not keep it.
    child->mPresetAttrs = nullptr;
    if (error) return TRV_FRAME_CTX(error, getFullName());
    return nullptr;
}
