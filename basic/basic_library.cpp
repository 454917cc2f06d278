// The component entry of the zefraBasic library; its classes register themselves.
#include "host/core/dispatch.h"

ZEFRA_EXPORT_COMPONENT_ENTRY()
