/*
 * Class information for StackLeafDef, the definition that registerRoutingCreators registers as
 * "test:stack-leaf".
 */
#include "ProcessRoutingTestSupport.h"

namespace routetest {

TRV_CLASS_INFO_BEGIN(StackLeafDef)
TRV_CLASS_INFO_END

}  // namespace routetest
