// The uninstall's mark (marker.h), in the product's read-only data.
#include "uninstall/marker.h"

extern "C" const char kUninstallMarker[] = kUninstallMarkerText;
