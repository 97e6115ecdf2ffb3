/*
 * Builds the shared world for audio graph tests. GraphLeaf logs its init and delete into one
 * global event list, creators are registered only where a tag is still free, LogCapture stands in
 * for the log console, and GraphFixture puts in a fresh shared object with the fixture data set
 * plus an instance root holding the environment and the collector. SetUp must run before def,
 * build, param or setParam, since they read shared, collector and context. TearDown destroys root,
 * then shared, and puts the previous shared object back.
 */
#include "AudioGraphTestSupport.h"

#include <cstring>

#include "Audio/CAudioBlockPool.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Audio/CAudioProcessBypassStateDef.h"
#include "Audio/CAudioProcessDef.h"
#include "Audio/CAudioProcessLinkDef.h"
#include "Audio/CAudioProcessLinkStateDef.h"
#include "Audio/ParamFilters/CAudioParamFilterCompareDef.h"
#include "Audio/ParamObjectTestSupport.h"
#include "Core/CClassInfo.h"
#include "Core/CError.h"
#include "Core/CObjectTree.h"

namespace graphtest {

// The copy takes exactly length() bytes, so it does not stop at an embedded NUL.
std::string narrowText(const CString& s) {
    CString n;
    CString::toNarrow(n, s);
    return std::string(n.cText(), std::size_t(n.length()));
}

// Each line ends in "\n", so tests compare with "" for success; an error that has no lines also
// gives "".
std::string takeErrorLines(CError* error) {
    if (!error) return "";
    std::string text;
    for (const CString* line : error->lines) text += narrowText(*line) + "\n";
    CError::destroy(error);
    return text;
}

void fillStorage(CAudioParamStorage& storage, const std::vector<std::vector<double>>& groups,
                 const std::vector<double>& defaults, bool singleGroup, bool singleElement) {
    // The format is set first, and each block carries the same one, so every applyValues call
    // matches the storage.
    CAudioParamFormat format;
    format.isSingleGroup = singleGroup;
    format.isSingleElement = singleElement;
    storage.setFormat(format);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        CAudioParamValueBlock block;
        block.group = std::int32_t(g);
        block.count = std::int32_t(groups[g].size());
        // resize lets each block set its group's element count: groups {{1,2},{3}} gives group 0
        // two values and group 1 one.
        block.resize = true;
        block.format = format;
        block.values = groups[g].data();
        storage.applyValues(block);
    }
    storage.setDefValues(defaults.data(), std::int32_t(defaults.size()), storage.getData());
}

std::vector<std::string>& events() {
    // A function-local static, so the list exists before any test uses it; GraphFixture::SetUp
    // clears it per test.
    static std::vector<std::string> list;
    return list;
}

// ---- GraphLeaf ----

GraphLeaf::~GraphLeaf() { events().push_back("delete " + narrowText(path())); }

CError* GraphLeaf::init() {
    // Logged before the definition is read, so a leaf whose init fails still leaves "init <path>".
    events().push_back("init " + narrowText(path()));
    if (const CAudioProcessDefBase* def = definition()) {
        // An empty "scale" text keeps the default 1.0 rather than reading a number from it.
        if (!def->getAttrStr("scale").isEmpty()) scale = def->getAttrDouble("scale");
        if (def->getAttrBool("fail-init"))
            return TRV_ERROR_CTX(path(), "@trvstr_GraphLeaf_init_Fail Test leaf '%1' refuses to start.",
                                 def->getName());
    }
    return nullptr;
}

void GraphLeaf::reconfigure() {
    ++reconfigures;
    // Every call is counted, but the output layout is rebuilt only when the inputs changed.
    if (!inputsChanged()) return;
    const CAudioProcessPort* port = mainPort();
    OutputLayout& layout = editOutputLayout();
    layout.sampleRate = inputSampleRate();
    layout.count = port->channelCount;
    for (std::uint32_t j = 0; j < port->channelCount; ++j) {
        // Zeroes each descriptor before copying id, group and latency, so fields not copied never
        // keep old values.
        std::memset(static_cast<void*>(&layout.chanDescs[j]), 0, sizeof layout.chanDescs[j]);
        layout.chanDescs[j].id = port->records[j].id;
        layout.chanDescs[j].group = port->records[j].group;
        layout.chanDescs[j].latency = port->records[j].latency;
    }
    assignOutputLayout();
}

void GraphLeaf::process() {
    beginBlock();
    ++blocks;
    const CAudioProcessPort* port = mainPort();
    const std::uint32_t len = blockLength();
    for (std::uint32_t j = 0; j < port->channelCount; ++j) {
        const double* in = port->channels[j]->block;
        // A block length of 0 still asks for 8 bytes, so the pool never gets a zero-size request;
        // a channel with no input block gets zeros.
        double* out = pool()->alloc(std::int32_t((len ? len : 1) * sizeof(double)));
        for (std::uint32_t s = 0; s < len; ++s) out[s] = in ? in[s] * scale : 0.0;
        handOutBlock(j, out);
    }
    endBlock();
}

TRV_CLASS_INFO_BEGIN(GraphLeafDef)
TRV_CLASS_INFO_END

CAudioProcessBase* GraphLeafDef::createProcess() const { return new GraphLeaf(); }

// The node definition builds a GraphLeaf as well, so a composite built by mistake still runs.
TRV_CLASS_INFO_BEGIN(GraphNodeDef)
TRV_CLASS_INFO_END

CAudioProcessBase* GraphNodeDef::createProcess() const { return new GraphLeaf(); }

// ---- Creators ----

namespace {

template <typename T>
void registerIfAbsent(const char* tag) {
    // The early return keeps a second SetUp, or a product registration of the same tag, from
    // registering it twice.
    if (CClassRegistry::findCreator(CString(tag))) return;
    const CCreatorTableEntry table[] = {creatorRow<T>(tag), TRV_CREATOR_END};
    // A failed registration fails the test with the tag named, and the next tag is still tried.
    EXPECT_EQ(takeErrorLines(CClassRegistry::registerCreators(table)), "") << tag;
}

}  // namespace

void registerGraphCreators() {
    // The parameter creators come first; the graph data set also uses their tags.
    prmtest::registerParamCreators();
    registerIfAbsent<CAudioProcessDef>("audio:process-def");
    registerIfAbsent<CAudioProcessLinkDef>("audio:process-link");
    registerIfAbsent<CAudioProcessBypassStateDef>("audio:process-bypass-state");
    registerIfAbsent<CAudioParamFilterCompareDef>("audio:param-filter-compare");
    registerIfAbsent<GraphNodeDef>("audio:modNode");
    registerIfAbsent<CAudioProcessLinkStateDef>("test:graph-link-state");
    registerIfAbsent<GraphLeafDef>("test:graph-leaf");
    registerIfAbsent<CAudioEnv>("test:graph-env");
    registerIfAbsent<CAudioParamCollector>("test:graph-collector");
}

// ---- LogCapture ----

LogCapture::LogCapture() : mPrevious(setLogConsole(this)) {}
// Puts back the console that was active before, so captures nest when destroyed in reverse order.
LogCapture::~LogCapture() { setLogConsole(mPrevious); }

// Counts lines that contain text, not occurrences: a line holding it twice counts once.
int LogCapture::count(const std::string& text) const {
    int n = 0;
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

// ---- GraphFixture ----

void GraphFixture::SetUp() {
    registerGraphCreators();
    // Resources are registered once per process, since the flag outlives each test.
    static bool resources = false;
    if (!resources) {
        CResourceTable::registerAll(gAudioGraphTestResources);
        resources = true;
    }
    events().clear();
    // The previous shared object is kept so TearDown can restore it.
    mPreviousShared = CObject::getSharedObject();
    shared = new CObject();
    shared->initRootLinks(nullptr);
    CObject::setSharedObject(shared);
    // ASSERT stops SetUp here, so a data set that fails to load skips the instance.
    ASSERT_EQ(takeErrorLines(shared->loadXMLData(CString("AudioGraphTest.xml"), true)), "");

    root = new CObject();
    // The instance root gets its own object tree, while shared is linked with none.
    root->initRootLinks(new CObjectTree());
    CObject* child = nullptr;
    ASSERT_EQ(takeErrorLines(root->addChild(&child, CString("test:graph-env"), CString("audio-env"), false)), "");
    // Every child goes through init, initAttrs and initChilds, in that order, right after
    // addChild.
    ASSERT_EQ(takeErrorLines(child->init()), "");
    ASSERT_EQ(takeErrorLines(child->initAttrs()), "");
    ASSERT_EQ(takeErrorLines(child->initChilds()), "");
    env = dynamic_cast<CAudioEnv*>(child);
    ASSERT_EQ(takeErrorLines(root->addChild(&child, CString("test:graph-collector"), CString("param-collector"), false)),
              "");
    // "env" is set before init, so the collector has it when it starts.
    ASSERT_EQ(takeErrorLines(child->setAttribute(CString("env"), CString("^audio-env"), false)), "");
    ASSERT_EQ(takeErrorLines(child->init()), "");
    ASSERT_EQ(takeErrorLines(child->initAttrs()), "");
    ASSERT_EQ(takeErrorLines(child->initChilds()), "");
    collector = dynamic_cast<CAudioParamCollector*>(child);
    // Every process built by build gets this environment, pool set and collector.
    context = CAudioProcessContext{env, &poolSet, collector, nullptr};
}

void GraphFixture::TearDown() {
    CObject::destroy(root);
    CObject::destroy(shared);
    CObject::setSharedObject(mPreviousShared);
}

CError* GraphFixture::build(CAudioProcessBase** slot, const char* defPath, const CString& path, std::uint32_t group,
                            std::uint32_t element) {
    const CAudioProcessDefBase* definition = def(defPath);
    // def has already recorded a test failure here; the error lets the caller stop too.
    if (!definition) return TRV_ERROR("@trvstr_GraphFixture_build_NoDef No definition.");
    // Processes are always built from pool 0 of the set.
    return CAudioProcessDefBase::buildProcess(*definition, slot, &path, &context, group, element, poolSet.getPool(0),
                                              false, false);
}

CAudioParam* GraphFixture::param(const char* fullName) { return collector->getParam(CString(fullName)); }

void GraphFixture::setParam(const char* fullName, double value) {
    param(fullName)->setValue(0, nullptr, nullptr, value);
    // processChanges passes the write on at once, so the audio side sees it before setParam
    // returns.
    collector->processChanges();
}

}  // namespace graphtest
