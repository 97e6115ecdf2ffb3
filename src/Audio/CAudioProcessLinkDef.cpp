/*
 * Parses a link definition's attributes in the first pass. src and dst are each split into a
 * process name and a port, the state id falls back to -1, and the bypass list keeps only
 * non-negative integers. Each rejected value returns an error that carries the definition's full
 * name and the offending text.
 */
#include "Audio/CAudioProcessLinkDef.h"

#include "Core/CStringArray.h"

TRV_CLASS_INFO_BEGIN(CAudioProcessLinkDef)
TRV_CLASS_INFO_END

namespace {

// Splits "name/port" at its first "/": port := the number after it (-1 when
// it is none), else 0.
void splitEnd(const CString& text, CString& name, std::int32_t& port) {
    const int slash = text.findChar(U'/');
    if (slash < 0) {
        port = 0;
        name = text;
        return;
    }
    // A trailing "/" or non-numeric text such as "mod/x" makes toInt return the -1 fallback. init
    // treats that as an invalid port.
    port = text.substring(slash + 1).toInt(-1);
    name = text.substring(0, slash);
}

}  // namespace

CError* CAudioProcessLinkDef::init() {
    TRV_CHECK_CTX(Super::init(), getFullName());
    const CString& src = getAttrStr("src");
    if (src.isEmpty())
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CAudioProcessLinkDef_init_NoSrc No 'src' attribute defined.");
    const CString& dst = getAttrStr("dst");
    if (dst.isEmpty())
        return TRV_ERROR_CTX(getFullName(), "@trvstr_CAudioProcessLinkDef_init_NoDst No 'dst' attribute defined.");

    CString name;
    // For example, "modDryMix/1" gives name "modDryMix" and port 1, and "modDryMix" alone gives
    // port 0.
    splitEnd(src, name, sourcePort);
    if (sourcePort < 0)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CAudioProcessLinkDef_init_SrcPortError Invalid port in the 'src' attribute "
                             "value '%1' specified.",
                             src);
    sourceProcess = name;
    // The port is checked first, so "/1" passes the port check and fails here on its empty name.
    if (sourceProcess.isEmpty())
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CAudioProcessLinkDef_init_SrcNameError Invalid process in the 'src' attribute "
                             "value '%1' specified.",
                             src);

    splitEnd(dst, name, destPort);
    if (destPort < 0)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CAudioProcessLinkDef_init_DstPortError Invalid port in the 'dst' attribute "
                             "value '%1' specified.",
                             dst);
    destProcess = name;
    if (destProcess.isEmpty())
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CAudioProcessLinkDef_init_DstNameError Invalid process in the 'dst' attribute "
                             "value '%1' specified.",
                             dst);

    const CString& stateText = getAttrStr("state-id");
    // The current -1 is the fallback, so an empty or malformed "state-id" means always. "3" is
    // kept, and "-2" is rejected below.
    stateId = stateText.toInt(stateId);
    if (stateId < -1)
        return TRV_ERROR_CTX(getFullName(),
                             "@trvstr_CAudioProcessLinkDef_init_StateError Invalid state identifier '%1' specified.",
                             stateText);

    CStringArray pieces;
    // For example, "2 x -1 5" keeps 2 and 5. Repeated ids are kept as given.
    CString::split(getAttrStr("bypass-state-id"), pieces, U' ', true, true);
    for (const CString* piece : pieces) {
        bool ok = false;
        const std::int32_t id = piece->toInt(0, &ok);
        if (ok && id >= 0) bypassStateIds.add(id);
    }
    return nullptr;
}
