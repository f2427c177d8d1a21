// Resources: what the payload step relies on in FindResourceA, SizeofResource and
// LoadResource, for a resource of a named type in the program's own module: its
// exact size (not the padded one) and its bytes readable where LoadResource points.
#include <cstring>

#include "tests/contract/contract.h"

namespace contract {
namespace {

unsigned long U(DWORD value) { return value; }

const char kBytes[] = kContractDataBytes;

struct LookupRow {
  const char* label;
  const char* type;
  const char* name;
  DWORD error;  // 0: found
};

const LookupRow kLookups[] = {
    {"the resource by its names", kContractDataType, kContractDataName, 0},
    {"its names in lower case", "contractdata", "contract.bi_", 0},
    {"a missing name", kContractDataType, "MISSING.BI_", ERROR_RESOURCE_NAME_NOT_FOUND},
    {"a missing type", "NOSUCHTYPE", kContractDataName, ERROR_RESOURCE_TYPE_NOT_FOUND},
};

Outcome NamedTypeFoundWithExactBytes(const Sandbox& box) {
  static_assert(sizeof kBytes - 1 == kContractDataSize, "kContractDataSize counts kContractDataBytes");
  for (const LookupRow& row : kLookups) {
    SetLastError(0);
    HRSRC found = FindResourceA(box.instance, row.name, row.type);
    DWORD error = GetLastError();
    if (row.error) {
      if (found || error != row.error)
        return Fail("FindResourceA of %s (%s, %s): %p, GLE=%lu; want NULL, GLE=%lu", row.label, row.type, row.name,
                    (void*)found, U(error), U(row.error));
      continue;
    }
    if (!found) return Fail("FindResourceA of %s (%s, %s): NULL, GLE=%lu", row.label, row.type, row.name, U(error));
    DWORD size = SizeofResource(box.instance, found);
    HGLOBAL loaded = LoadResource(box.instance, found);
    HGLOBAL again = LoadResource(box.instance, found);
    if (size != kContractDataSize || !loaded)
      return Fail("%s: SizeofResource %lu, LoadResource %p; want %d bytes and a pointer", row.label, U(size),
                  loaded, kContractDataSize);
    // The bytes are read where they are, not copied out; both loads point at them.
    if (std::memcmp(loaded, kBytes, kContractDataSize) != 0 || again != loaded)
      return Fail("%s: the loaded bytes are %s (a second load at %p, the first at %p); want %s", row.label,
                  Hex(loaded, kContractDataSize).c_str(), again, loaded, Hex(kBytes, kContractDataSize).c_str());
  }
  return Pass();
}

}  // namespace

const Case kResourceCases[] = {
    {"Resources", "NamedTypeFoundWithExactBytes", NamedTypeFoundWithExactBytes, 0, nullptr},
    {nullptr, nullptr, nullptr, 0, nullptr},
};

}  // namespace contract
