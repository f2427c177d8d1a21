// The first process, started with the argument u (first_process.cpp).
#pragma once

#include "platform/platform.h"

// Checks, asks, makes the copy and starts it, and returns the copy's result.
int RunFirstProcess();
