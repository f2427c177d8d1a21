// The installed product stand-in, met through its window.
#pragma once

#include <windows.h>

#include <string>

namespace e2e {

enum class ProductStart { kPlain, kStartUp };

// What the stand-in says in its window for a start of this kind from `folder`.
std::string ProductMessage(ProductStart start, const std::string& folder);

// Waits for the stand-in's window, checks what it says, closes it and waits
// until its process has ended.
void ExpectProductWindow(ProductStart start, const std::string& folder, const std::string& how);
bool ProductWindowOpen();

}  // namespace e2e
