// The uninstall's public interface (brindlex_uninstall.h, plain C over <windows.h>)
// for the code of this tree, which reaches Windows through the platform.
#pragma once

#include "platform/platform.h"
#include "uninstall/brindlex_uninstall.h"
