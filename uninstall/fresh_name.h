// The one loop that makes something under a fresh name (fresh_name.cpp): the copy's
// place under TEMP, a file renamed beside itself, WININIT.INI's new text and its old
// one stepping aside. A name already taken is passed over: nothing there before is
// ever opened or overwritten.
#pragma once

#include "platform/platform.h"

// What one try under a name did.
enum FreshTry { kNameMade, kNameTaken, kNameRefused };
typedef FreshTry (*FreshTryFunction)(LPCSTR name, void* context);

// A try's answer from the platform's error after its call failed: the name was
// taken, or the call was refused for another reason.
FreshTry TakenOrRefused();

// Tries `format` (folder, separator, number) in `folder` with the numbers after
// `base`, kUniqueNameTries of them, until a try makes its thing; the name is then in
// `name` (kPathSize bytes). FALSE when no try did: a name that does not fit, a
// refusal, or every name taken.
BOOL MakeFreshName(LPCSTR folder, LPCSTR format, DWORD base, FreshTryFunction tryName, void* context, LPSTR name);
