// The component entry of the zefraBasic library; its classes register themselves.
// Its Md5 is the engine's class under this library's name.
#include "common/md5.h"
#include "host/core/dispatch.h"

namespace zefra {

ZEFRA_COMPONENT(Md5, "zefraBasic.Md5");

}  // namespace zefra

ZEFRA_EXPORT_COMPONENT_ENTRY()
