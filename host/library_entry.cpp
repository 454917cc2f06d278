// The component entry of the engine library, for processes that load it by name.
#include "host/core/dispatch.h"

ZEFRA_EXPORT_COMPONENT_ENTRY()
