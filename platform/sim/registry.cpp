// The registry: a tree of keys under each predefined root, names compared without
// regard to case, values stored with their type and exact bytes. NT's rules by
// default (a key with subkeys is not deleted; a limited user changes nothing under
// HKEY_LOCAL_MACHINE); Windows 95's under SetWindows95 (a key goes with its tree).
#include <algorithm>
#include <map>
#include <memory>

#include "internal.h"

namespace {

// Each node owns its whole subtree. A node stays at one address while the maps around it change,
// and handles rely on this because they point straight at nodes.
struct KeyNode {
  std::string name;
  // The child's own `name` keeps the spelling it was created with. "Software" and "SOFTWARE" meet
  // in one entry, and opening by the second spelling changes nothing.
  std::map<std::string, std::unique_ptr<KeyNode>> children;  // by upper-case name
  // Writing a value again replaces the whole pair, so the stored spelling follows the latest
  // write, unlike that of a key.
  std::map<std::string, std::pair<std::string, sim::RegistryValue>> values;  // upper-case name -> (name, value)
};

}  // namespace

// An opened key: the handle the installer holds.
struct SimKey {
  // Not owned. It points into a root's tree or, once the key has been deleted, into
  // `Registry::deleted`.
  KeyNode* node;
  // The path as given to the call that opened it, relative to that call's base key: opening "B"
  // under a handle on "A" stores "B". It serves the call log, not lookups.
  std::string path;
  // Cleared by RegCloseKey. The object itself stays in `Registry::handles`.
  bool open;
  REGSAM access = KEY_ALL_ACCESS;  // as asked for when opened or created
  // Copied from the base key at opening, so it reaches keys opened through a chain of handles.
  bool machine = false;            // under HKEY_LOCAL_MACHINE
};

namespace sim {
namespace {

using detail::AddProblem;
using detail::EnterCall;
using detail::Upper;

// Predefined roots are fixed numbers, not pointers to a SimKey, so they have to be told apart by
// range before a handle is looked up. Both ends belong to the range.
constexpr uintptr_t kFirstRoot = 0x80000000u;
constexpr uintptr_t kLastRoot = 0x80000006u;

// All the state behind the Reg functions. A call turns its HKEY into a node through `roots` or
// `handles`, then walks down from that node by path.
struct Registry {
  // Filled on demand: BaseNode makes an empty root the first time it is named.
  std::map<uintptr_t, KeyNode> roots;
  // An HKEY is the address of one of these objects. Holding them by pointer keeps that address
  // fixed while the vector grows.
  std::vector<std::unique_ptr<SimKey>> handles;  // kept after closing, to tell a stale handle
  std::vector<KeyCreation> creations;
  // A deleted key moves here with its subtree, so a handle open on it or on a key below it still
  // has a node to point at.
  std::vector<std::unique_ptr<KeyNode>> deleted;  // kept for the handles still open on them
};

Registry& registry() {
  static Registry state;
  return state;
}

// Looks at the number alone and follows no pointer, so it can be asked about whatever the caller
// passes in.
bool IsRoot(HKEY key) {
  auto value = reinterpret_cast<uintptr_t>(key);
  return value >= kFirstRoot && value <= kLastRoot;
}

// By character: in 932 the second byte of a character in a key name may be "\\".
std::vector<std::string> SplitKeyPath(const std::string& path) {
  // Empty parts are dropped: "\\A\\\\B\\" gives {"A", "B"}. An empty path gives no names, which
  // callers take as the base key itself.
  std::vector<std::string> names;
  std::string name;
  for (size_t i = 0; i < path.size();) {
    size_t length = detail::CharacterLength(path, i);
    // The length is tested first so that a two-byte character is copied whole. The bytes 0x95 0x5C
    // are one character in 932, and testing for the backslash alone would cut the name in the
    // middle of it.
    if (length == 2 || path[i] != '\\') {
      name += path.substr(i, length);
    } else if (!name.empty()) {
      names.push_back(name);
      name.clear();
    }
    i += length;
  }
  // The last name has no separator after it, so the loop leaves it to be added here.
  if (!name.empty()) names.push_back(name);
  return names;
}

// Searches by address and never reads through `key`, so a stray pointer is harmless and gives
// null. A closed handle gives null too.
SimKey* OpenHandle(HKEY key) {
  for (const auto& handle : registry().handles)
    if (handle.get() == key) return handle->open ? handle.get() : nullptr;
  return nullptr;
}

// The node a root or an open key names; null for anything else.
KeyNode* BaseNode(HKEY key) {
  // operator[] adds the root if it is not there yet, so a root in range is never null.
  if (IsRoot(key)) return &registry().roots[reinterpret_cast<uintptr_t>(key)];
  SimKey* handle = OpenHandle(key);
  return handle ? handle->node : nullptr;
}

// Whether a key under `root` (a root or an open key) is in HKEY_LOCAL_MACHINE.
bool InMachine(HKEY root) {
  if (root == HKEY_LOCAL_MACHINE) return true;
  SimKey* handle = IsRoot(root) ? nullptr : OpenHandle(root);
  return handle && handle->machine;
}

// The rights that change a key: a limited user on NT is refused them under
// HKEY_LOCAL_MACHINE.
constexpr REGSAM kChangingRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | 0x00000020u /* KEY_CREATE_LINK */ | DELETE |
                                   0x00040000u /* WRITE_DAC */ | 0x00080000u /* WRITE_OWNER */ |
                                   0x10000000u /* GENERIC_ALL */ | GENERIC_WRITE;
// All three conditions have to hold. A limited user opening with KEY_READ passes, since that
// shares no bit with the mask, while KEY_ALL_ACCESS is refused.
bool Refused(HKEY root, REGSAM access) { return detail::LimitedUser() && InMachine(root) && (access & kChangingRights); }

// Counts bytes of the names as spelled, not of their upper-case map keys. Gives 0 when there are
// none.
size_t MaxNameLength(const KeyNode& node, bool values) {
  size_t longest = 0;
  if (values)
    for (const auto& [key, value] : node.values) longest = std::max(longest, value.first.size());
  else
    for (const auto& [key, child] : node.children) longest = std::max(longest, child->name.size());
  return longest;
}

// Creates no key below the root. An empty path returns the base node, and a bad `root` or a
// missing part returns null.
KeyNode* FindNode(HKEY root, const std::string& path) {
  KeyNode* node = BaseNode(root);
  for (const std::string& name : SplitKeyPath(path)) {
    // Stops both for a bad base on the first pass and for a part that was not found on the pass
    // before.
    if (!node) return nullptr;
    auto child = node->children.find(Upper(name));
    node = child == node->children.end() ? nullptr : child->second.get();
  }
  return node;
}

// Makes each missing part of the path, as RegCreateKeyExA does on Windows. `created` speaks for
// the last part only: for "A\\B" with just A present it ends true, with both present false. An
// empty path leaves it false. `node` must not be null.
KeyNode* CreateNode(KeyNode* node, const std::string& path, bool* created) {
  *created = false;
  for (const std::string& name : SplitKeyPath(path)) {
    // operator[] puts an empty pointer in the map for a new name. It has to be filled before the
    // walk goes on, since the other functions follow child pointers without testing them.
    std::unique_ptr<KeyNode>& child = node->children[Upper(name)];
    *created = !child;
    if (!child) {
      child = std::make_unique<KeyNode>();
      child->name = name;
    }
    node = child.get();
  }
  return node;
}

}  // namespace

namespace detail {
// Frees the handles and every node with them, so an HKEY from before a reset must not be used
// after it. The roots come back empty on demand.
void ResetRegistry() { registry() = Registry(); }
}  // namespace detail

bool KeyExists(HKEY root, const std::string& path) {
  detail::EnsureStarted();
  return FindNode(root, path) != nullptr;
}

// For tests and set-up code rather than the installer: no call is logged, no fault applies and no
// access right is checked. A missing key and a missing value both give nullopt.
std::optional<RegistryValue> ReadValue(HKEY root, const std::string& key, const std::string& name) {
  detail::EnsureStarted();
  KeyNode* node = FindNode(root, key);
  if (!node) return std::nullopt;
  auto value = node->values.find(Upper(name));
  if (value == node->values.end()) return std::nullopt;
  return value->second.second;
}

// Makes the keys on the way without adding to `creations`, so that list holds only what came
// through RegCreateKeyExA.
void WriteValue(HKEY root, const std::string& key, const std::string& name, const RegistryValue& value) {
  detail::EnsureStarted();
  KeyNode* base = BaseNode(root);
  if (!base) {
    AddProblem("WriteValue: not a registry root");
    return;
  }
  bool created;
  CreateNode(base, key, &created)->values[Upper(name)] = {name, value};
}

// Closed handles stay in the list, so its size would not do. A result above 0 after a run means
// keys were left open.
int OpenKeyCount() {
  int count = 0;
  for (const auto& handle : registry().handles) count += handle->open ? 1 : 0;
  return count;
}

// Refers to the live list, which later calls extend and a reset empties.
const std::vector<KeyCreation>& KeyCreations() { return registry().creations; }

}  // namespace sim

// ---- ADVAPI32 ---------------------------------------------------------------------------------

LONG RegCreateKeyExA(HKEY root, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY key, LPDWORD disposition) {
  std::string path = sim::detail::Text(subKey);
  // Recorded before any check, so calls that fail are listed as well.
  sim::registry().creations.push_back(sim::KeyCreation{root, path, reserved, keyClass != nullptr, options, access,
                                                       security != nullptr, disposition != nullptr});
  if (auto fault = sim::detail::EnterCall("RegCreateKeyExA", path)) {
    if (key) *key = nullptr;
    return static_cast<LONG>(*fault);
  }
  KeyNode* base = sim::BaseNode(root);
  if (!base) {
    sim::detail::AddProblem("RegCreateKeyExA under an unknown or closed key");
    return ERROR_INVALID_HANDLE;
  }
  if (!key) {
    sim::detail::AddProblem("RegCreateKeyExA without a place for the key");
    return ERROR_INVALID_PARAMETER;
  }
  // Has to come before CreateNode, or a refused call would leave new keys behind. It goes by the
  // access asked for, so an existing key is refused as well.
  if (sim::Refused(root, access)) {
    *key = nullptr;
    return ERROR_ACCESS_DENIED;
  }
  bool created;
  KeyNode* node = sim::CreateNode(base, path, &created);
  // Each call gets a handle of its own, even for a key already open, with its own rights and its
  // own need of RegCloseKey.
  sim::registry().handles.push_back(std::make_unique<SimKey>(SimKey{node, path, true, access, sim::InMachine(root)}));
  *key = sim::registry().handles.back().get();
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  std::string valueName = sim::detail::Text(name);
  if (auto fault = sim::detail::EnterCall("RegSetValueExA", valueName)) return static_cast<LONG>(*fault);
  KeyNode* node = sim::BaseNode(key);
  if (!node) {
    sim::detail::AddProblem("RegSetValueExA on an unknown or closed key");
    return ERROR_INVALID_HANDLE;
  }
  // Null data with a size of 0 is accepted and stores an empty value.
  if (!data && size > 0) {
    sim::detail::AddProblem("RegSetValueExA: null data of " + std::to_string(size) + " bytes");
    return ERROR_INVALID_PARAMETER;
  }
  // A root has no SimKey and so no stored rights; the check below is for opened keys.
  SimKey* handle = sim::IsRoot(key) ? nullptr : sim::OpenHandle(key);
  if (handle && !(handle->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // Built from pointer and size, so zero bytes are kept. "ab" written with size 3 stores three
  // bytes, the terminator included.
  std::string bytes = data ? std::string(reinterpret_cast<const char*>(data), size) : std::string();
  node->values[sim::detail::Upper(valueName)] = {valueName, sim::RegistryValue{type, bytes}};
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  // Looked up before EnterCall so that the log can show the path.
  SimKey* handle = sim::OpenHandle(key);
  auto fault = sim::detail::EnterCall("RegCloseKey", handle ? handle->path : "");
  // Roots are not counted as handles. Closing one succeeds and changes nothing, and it stays
  // usable.
  if (sim::IsRoot(key)) return fault ? static_cast<LONG>(*fault) : ERROR_SUCCESS;
  if (!handle) {
    sim::detail::AddProblem("RegCloseKey of an unknown or already closed key");
    return ERROR_INVALID_HANDLE;
  }
  handle->open = false;  // closed even when the call is made to fail
  return fault ? static_cast<LONG>(*fault) : ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD, REGSAM access, PHKEY key) {
  std::string path = sim::detail::Text(subKey);
  if (auto fault = sim::detail::EnterCall("RegOpenKeyExA", path)) {
    if (key) *key = nullptr;
    return static_cast<LONG>(*fault);
  }
  if (!key) {
    sim::detail::AddProblem("RegOpenKeyExA without a place for the key");
    return ERROR_INVALID_PARAMETER;
  }
  *key = nullptr;
  if (!sim::BaseNode(root)) {
    sim::detail::AddProblem("RegOpenKeyExA under an unknown or closed key");
    return ERROR_INVALID_HANDLE;
  }
  KeyNode* node = sim::FindNode(root, path);
  // Tested before the rights, so a limited user gets ERROR_FILE_NOT_FOUND for a missing key and
  // ERROR_ACCESS_DENIED only for one that exists.
  if (!node) return ERROR_FILE_NOT_FOUND;
  if (sim::Refused(root, access)) return ERROR_ACCESS_DENIED;
  sim::registry().handles.push_back(std::make_unique<SimKey>(SimKey{node, path, true, access, sim::InMachine(root)}));
  *key = sim::registry().handles.back().get();
  return ERROR_SUCCESS;
}

// As on Windows: with no buffer the size alone; a buffer too small gets nothing and
// ERROR_MORE_DATA, the size being set to what the value needs either way.
LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  std::string valueName = sim::detail::Text(name);
  if (auto fault = sim::detail::EnterCall("RegQueryValueExA", valueName)) return static_cast<LONG>(*fault);
  KeyNode* node = sim::BaseNode(key);
  if (!node) {
    sim::detail::AddProblem("RegQueryValueExA on an unknown or closed key");
    return ERROR_INVALID_HANDLE;
  }
  SimKey* handle = sim::IsRoot(key) ? nullptr : sim::OpenHandle(key);
  if (handle && !(handle->access & 0x0001u)) return ERROR_ACCESS_DENIED;  // KEY_QUERY_VALUE
  if (data && !size) {
    sim::detail::AddProblem("RegQueryValueExA with a buffer and no size");
    return ERROR_INVALID_PARAMETER;
  }
  auto value = node->values.find(sim::detail::Upper(valueName));
  if (value == node->values.end()) return ERROR_FILE_NOT_FOUND;
  const sim::RegistryValue& stored = value->second.second;
  // Set before the size is looked at, so the caller learns the type even when the result is
  // ERROR_MORE_DATA.
  if (type) *type = stored.type;
  if (!size) return ERROR_SUCCESS;
  // The caller's room has to be saved first, because the next line overwrites it with the size
  // needed. With 5 bytes stored and room for 4, `size` becomes 5, nothing is copied and the result
  // is ERROR_MORE_DATA.
  DWORD room = *size;
  *size = static_cast<DWORD>(stored.bytes.size());
  if (!data) return ERROR_SUCCESS;
  if (room < stored.bytes.size()) return ERROR_MORE_DATA;
  std::copy(stored.bytes.begin(), stored.bytes.end(), data);
  return ERROR_SUCCESS;
}

// As Windows NT does: a key that has subkeys is not deleted; Windows 95 deletes it
// with its whole tree.
LONG RegDeleteKeyA(HKEY root, LPCSTR subKey) {
  std::string path = sim::detail::Text(subKey);
  if (auto fault = sim::detail::EnterCall("RegDeleteKeyA", path)) return static_cast<LONG>(*fault);
  if (!sim::BaseNode(root)) {
    sim::detail::AddProblem("RegDeleteKeyA under an unknown or closed key");
    return ERROR_INVALID_HANDLE;
  }
  std::vector<std::string> names = sim::SplitKeyPath(path);
  // An empty path would mean the base key itself, which has no parent here to be removed from.
  // This also keeps `names.back()` valid below.
  if (names.empty()) return ERROR_ACCESS_DENIED;
  std::string parentPath;
  // Joins all names but the last: {"A", "B", "C"} gives "A\\B". A single name gives an empty path,
  // which FindNode turns into the base key.
  for (size_t i = 0; i + 1 < names.size(); ++i) parentPath += (i ? "\\" : "") + names[i];
  KeyNode* parent = sim::FindNode(root, parentPath);
  if (!parent) return ERROR_FILE_NOT_FOUND;
  auto child = parent->children.find(sim::detail::Upper(names.back()));
  if (child == parent->children.end()) return ERROR_FILE_NOT_FOUND;
  // Asked with DELETE itself, whatever rights the base handle was opened with.
  if (sim::Refused(root, DELETE)) return ERROR_ACCESS_DENIED;
  if (!child->second->children.empty() && !sim::detail::Windows95()) return ERROR_ACCESS_DENIED;
  // Moved out before the erase, which would otherwise destroy the node and its subtree under any
  // handle still open on them. Such a handle then works on the detached node, out of reach of path
  // lookups.
  sim::registry().deleted.push_back(std::move(child->second));
  parent->children.erase(child);
  return ERROR_SUCCESS;
}

LONG RegDeleteValueA(HKEY key, LPCSTR name) {
  std::string valueName = sim::detail::Text(name);
  if (auto fault = sim::detail::EnterCall("RegDeleteValueA", valueName)) return static_cast<LONG>(*fault);
  KeyNode* node = sim::BaseNode(key);
  if (!node) {
    sim::detail::AddProblem("RegDeleteValueA on an unknown or closed key");
    return ERROR_INVALID_HANDLE;
  }
  SimKey* handle = sim::IsRoot(key) ? nullptr : sim::OpenHandle(key);
  if (handle && !(handle->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // A root stores no access from an opening, so the rule for limited users has to be applied at
  // this point.
  if (!handle && sim::Refused(key, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // erase returns how many entries it removed, so 0 means there was no such value.
  if (!node->values.erase(sim::detail::Upper(valueName))) return ERROR_FILE_NOT_FOUND;
  return ERROR_SUCCESS;
}

// The counts and longest lengths of the key's subkeys and values (names without
// their terminator); no class, no security descriptor, no time.
LONG RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD, LPDWORD subKeys,
                      LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                      LPDWORD maxValueLength, LPDWORD securityDescriptorSize, LPFILETIME lastWriteTime) {
  SimKey* handle = sim::IsRoot(key) ? nullptr : sim::OpenHandle(key);
  if (auto fault = sim::detail::EnterCall("RegQueryInfoKeyA", handle ? handle->path : "")) return static_cast<LONG>(*fault);
  KeyNode* node = sim::BaseNode(key);
  if (!node) {
    sim::detail::AddProblem("RegQueryInfoKeyA on an unknown or closed key");
    return ERROR_INVALID_HANDLE;
  }
  if (handle && !(handle->access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  // The empty class name needs one byte for its terminator and is written only if the caller's
  // size allows it. The size is read here before the next line sets it to 0.
  if (keyClass && classSize && *classSize > 0) keyClass[0] = '\0';
  if (classSize) *classSize = 0;
  if (subKeys) *subKeys = static_cast<DWORD>(node->children.size());
  if (maxSubKeyLength) *maxSubKeyLength = static_cast<DWORD>(sim::MaxNameLength(*node, false));
  if (maxClassLength) *maxClassLength = 0;
  if (values) *values = static_cast<DWORD>(node->values.size());
  if (maxValueNameLength) *maxValueNameLength = static_cast<DWORD>(sim::MaxNameLength(*node, true));
  // The longest data in bytes, not the longest name: values of 3 and 10 bytes give 10, and a key
  // without values gives 0.
  if (maxValueLength) {
    size_t longest = 0;
    for (const auto& [name, value] : node->values) longest = std::max(longest, value.second.bytes.size());
    *maxValueLength = static_cast<DWORD>(longest);
  }
  if (securityDescriptorSize) *securityDescriptorSize = 0;
  if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}
