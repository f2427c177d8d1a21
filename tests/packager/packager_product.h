// A packager's own product that carries the uninstall (packager_product.cpp).
#pragma once

#include "platform/platform.h"

// What a start that is not the uninstall's returns.
#define kPackagerPlainStart 100

int RunPackagerProduct(LPCSTR commandLine);
