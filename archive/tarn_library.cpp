// The classes this library offers by name, and its one exported entry point.
#include "archive/com_un_zip.h"
#include "archive/com_zip.h"
#include "archive/zip_svr.h"
#include "host/core/dispatch.h"

using tarn::comUnZip;
using tarn::comZip;
using tarn::ZipSvr;

ZEFRA_COMPONENT(comZip, "tarn.comZip");
ZEFRA_COMPONENT(comUnZip, "tarn.comUnZip");
ZEFRA_COMPONENT(ZipSvr, "tarn.ZipSvr");

ZEFRA_EXPORT_COMPONENT_ENTRY()
