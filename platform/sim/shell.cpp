// SHELL32 and OLE32: the Programs folder and item lists, the folder browser, change
// notifications, program starts, COM start-up and the shell link object, which saves
// links in a simple format of the simulation's own (read back by sim::ReadLink).
#include <map>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>

#include "internal.h"

// An item list is simply the folder's path.
struct ITEMIDLIST {
  std::string path;
};

namespace sim {

// Declared ahead because both interface structs hold a pointer to it, while it holds both of them
// by value.
struct ShellLinkObject;

struct ShellLinkInterface : IShellLinkA {
  // Back pointer to the enclosing object, not an owner. CoCreateInstance must set it before any
  // method runs, since they all reach the reference count and properties through it.
  ShellLinkObject* object;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** result) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE SetPath(LPCSTR file) override;
  HRESULT STDMETHODCALLTYPE SetDescription(LPCSTR name) override;
  HRESULT STDMETHODCALLTYPE SetArguments(LPCSTR arguments) override;
  HRESULT STDMETHODCALLTYPE GetPath(LPSTR file, int size, WIN32_FIND_DATAA* data, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE GetArguments(LPSTR arguments, int size) override;
  HRESULT STDMETHODCALLTYPE GetDescription(LPSTR name, int size) override;
};

struct PersistFileInterface : IPersistFile {
  ShellLinkObject* object;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** result) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Save(LPCOLESTR file, BOOL remember) override;
  HRESULT STDMETHODCALLTYPE Load(LPCOLESTR file, DWORD mode) override;
};

// One link object with its two interfaces and one reference count.
struct ShellLinkObject {
  ShellLinkInterface link;
  PersistFileInterface persist;
  // Starts at one for the pointer that CoCreateInstance hands out, which is why that function does
  // not call AddRef.
  ULONG references = 1;
  Link properties;
};

namespace {

using detail::AddProblem;
using detail::EnterCall;
using detail::SetError;
using detail::Text;

// ReadLink compares all ten bytes, the newline included, before it looks at any field.
constexpr const char* kLinkSignature = "SIMLINK 1\n";
// The order must match the values arrays in LinkFileBytes and ReadLink, which pair name and member
// by index.
constexpr const char* kLinkFields[] = {"path", "arguments", "description"};
const GUID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct BrowseAnswer {
  std::string path;
  std::string displayName;
};

struct Shell {
  // When empty, a lookup of CSIDL_PROGRAMS fails with E_FAIL.
  std::optional<std::string> programsFolder;
  std::map<int, std::string> specialFolders;  // SetSpecialFolder, CSIDL_PROGRAMS aside
  // While empty, SHBrowseForFolderA returns null, as when the user cancels the dialog.
  std::optional<BrowseAnswer> browseAnswer;
  std::vector<BrowseRecord> browseCalls;
  std::vector<ChangeNotification> notifications;
  std::vector<Launch> launches;
  // Owns the lists handed out and not yet freed. Membership tells a live pointer from a stale one
  // without dereferencing it.
  std::set<ITEMIDLIST*> itemLists;
  std::vector<std::unique_ptr<ShellLinkObject>> links;  // kept after release, to tell a stale pointer
  // Raised on creation and lowered when a count reaches zero. The size of links cannot serve, as
  // released objects stay in it.
  int linksAlive = 0;
  // One interface name per Release call, including calls on an object that was already released.
  std::vector<std::string> releaseOrder;
  int coInitializeCount = 0;
};

// The state is built on first use, so it does not depend on the order in which static objects are
// initialized.
Shell& shell() {
  static Shell state;
  return state;
}

bool SameGuid(const GUID& first, const GUID& second) {
  return first.Data1 == second.Data1 && first.Data2 == second.Data2 && first.Data3 == second.Data3 &&
         std::equal(first.Data4, first.Data4 + 8, second.Data4);
}

std::string GuidName(const GUID& guid) {
  if (SameGuid(guid, CLSID_ShellLink)) return "CLSID_ShellLink";
  if (SameGuid(guid, IID_IShellLinkA)) return "IShellLinkA";
  if (SameGuid(guid, IID_IPersistFile)) return "IPersistFile";
  if (SameGuid(guid, kIidUnknown)) return "IUnknown";
  // The brace form takes 38 characters and a terminator, so 40 bytes are enough.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

// The caller gives the list back through CoTaskMemFree. ResetShell deletes those still registered.
ITEMIDLIST* NewItemList(const std::string& path) {
  auto* list = new ITEMIDLIST{path};
  shell().itemLists.insert(list);
  return list;
}

// Looks up the address alone, so it may be asked about a list that has been freed.
bool KnownItemList(LPCITEMIDLIST list) { return shell().itemLists.count(const_cast<ITEMIDLIST*>(list)) != 0; }

// A method called on an object already released to zero is a use after free on Windows.
bool CheckAlive(const ShellLinkObject* object, const std::string& method) {
  // Reading the count of a released object is valid because shell().links keeps its memory until
  // ResetShell.
  if (object->references > 0) return true;
  AddProblem(method + " called on a released shell link object");
  return false;
}

// Shared by both interfaces, so they answer alike. IUnknown gives the same pointer whichever one
// is asked, as COM's identity rule demands.
HRESULT QueryLink(ShellLinkObject* object, const char* call, REFIID riid, void** result) {
  std::string name = GuidName(riid);
  auto fault = EnterCall(call, name);
  if (!result) {
    AddProblem(std::string(call) + " without a place for the interface");
    return E_INVALIDARG;
  }
  *result = nullptr;
  // Returned only after the result has been nulled, so a caller never sees a leftover pointer
  // beside a simulated failure.
  if (fault) return static_cast<HRESULT>(*fault);
  if (!CheckAlive(object, call)) return E_FAIL;
  if (SameGuid(riid, IID_IPersistFile)) {
    *result = static_cast<IPersistFile*>(&object->persist);
  } else if (SameGuid(riid, IID_IShellLinkA) || SameGuid(riid, kIidUnknown)) {
    *result = static_cast<IShellLinkA*>(&object->link);
  } else {
    AddProblem(std::string(call) + ": interface " + name + " is not simulated");
    return E_NOINTERFACE;
  }
  // The new pointer carries its own reference on the shared count. After creation (1) and a query
  // for IPersistFile (2), releasing either interface leaves 1 and the object alive.
  object->references++;
  return S_OK;
}

ULONG AddLinkReference(ShellLinkObject* object, const char* call) {
  // The fault, if there is one, is not used: AddRef returns a count and has no HRESULT to report
  // it with.
  EnterCall(call);
  CheckAlive(object, call);
  return ++object->references;
}

ULONG ReleaseLink(ShellLinkObject* object, const char* call, const char* interfaceName) {
  EnterCall(call);
  shell().releaseOrder.push_back(interfaceName);
  // Tested before the decrement, because the count is unsigned and would wrap from 0 to its
  // largest value.
  if (object->references == 0) {
    AddProblem(std::string(call) + ": the shell link object was already released");
    return 0;
  }
  // Reaching zero only lowers the number of live objects; nothing is deleted here, so later calls
  // on the pointer can still be reported.
  if (--object->references == 0) shell().linksAlive--;
  return object->references;
}

// The member pointer picks the field to set, so one body serves description and arguments. A
// fault, a released object or a null value leaves the old text in place.
HRESULT SetProperty(ShellLinkObject* object, const char* call, LPCSTR value, std::string Link::*property) {
  if (auto fault = EnterCall(call, Text(value))) return static_cast<HRESULT>(*fault);
  if (!CheckAlive(object, call)) return E_FAIL;
  if (!value) return E_INVALIDARG;
  object->properties.*property = value;
  return S_OK;
}

// The string constructor reads up to a terminator, so callers must rule out null first, as Save
// and Load do.
std::string FromWide(LPCOLESTR wide) { return detail::WideToAnsi(std::u16string(wide)); }

// Each field is a name, a byte length and a newline, then the value and another newline. The path
// C:\A.EXE becomes "path 8", newline, "C:\A.EXE", newline. The length lets a value contain
// newlines, and an empty value is written with length 0.
std::string LinkFileBytes(const Link& link) {
  const std::string* values[] = {&link.path, &link.arguments, &link.description};
  std::string bytes = kLinkSignature;
  for (int i = 0; i < 3; ++i)
    bytes += std::string(kLinkFields[i]) + " " + std::to_string(values[i]->size()) + "\n" + *values[i] + "\n";
  return bytes;
}

}  // namespace

HRESULT ShellLinkInterface::QueryInterface(REFIID riid, void** result) {
  return QueryLink(object, "IShellLinkA::QueryInterface", riid, result);
}
ULONG ShellLinkInterface::AddRef() { return AddLinkReference(object, "IShellLinkA::AddRef"); }
ULONG ShellLinkInterface::Release() { return ReleaseLink(object, "IShellLinkA::Release", "IShellLinkA"); }

HRESULT ShellLinkInterface::SetPath(LPCSTR file) {
  // Does not go through SetProperty because success has two results here. The path is stored
  // before the target is looked for, so it is set even when S_FALSE comes back.
  if (auto fault = EnterCall("IShellLinkA::SetPath", Text(file))) return static_cast<HRESULT>(*fault);
  if (!CheckAlive(object, "IShellLinkA::SetPath")) return E_FAIL;
  if (!file) return E_INVALIDARG;
  object->properties.path = file;
  // As on Windows: S_FALSE when the target cannot be found (yet).
  return Exists(file) ? S_OK : S_FALSE;
}

HRESULT ShellLinkInterface::SetDescription(LPCSTR name) {
  return SetProperty(object, "IShellLinkA::SetDescription", name, &Link::description);
}

HRESULT ShellLinkInterface::SetArguments(LPCSTR arguments) {
  return SetProperty(object, "IShellLinkA::SetArguments", arguments, &Link::arguments);
}

// Reading back: the property as it stands, cut to the buffer.
HRESULT GetProperty(ShellLinkObject* object, const char* call, LPSTR buffer, int size, const std::string& value) {
  if (auto fault = EnterCall(call)) return static_cast<HRESULT>(*fault);
  if (!CheckAlive(object, call)) return E_FAIL;
  // A size of zero or less is refused before the cast, which would turn a negative one into a huge
  // size_t.
  if (!buffer || size <= 0) return E_INVALIDARG;
  detail::CopyBounded(buffer, value, static_cast<size_t>(size));
  return S_OK;
}

// The find data, when asked for, names the target's last part and nothing more.
HRESULT ShellLinkInterface::GetPath(LPSTR file, int size, WIN32_FIND_DATAA* data, DWORD) {
  if (data) {
    *data = WIN32_FIND_DATAA{};
    const std::string& path = object->properties.path;
    size_t leaf = 0;  // by character: a second byte may be "\\"
    // Leaves leaf just past the last separator. For C:\Tools\a.exe it becomes 3, then 9, and the
    // name is a.exe. Without a separator it stays 0 and the whole path is the name.
    for (size_t i = 0; i < path.size(); i += detail::CharacterLength(path, i))
      if (detail::CharacterLength(path, i) == 1 && (path[i] == '\\' || path[i] == '/')) leaf = i + 1;
    detail::CopyBounded(data->cFileName, path.substr(leaf), MAX_PATH);
  }
  HRESULT result = GetProperty(object, "IShellLinkA::GetPath", file, size, object->properties.path);
  // An empty path turns success into S_FALSE; failures from GetProperty pass through unchanged.
  return result == S_OK && object->properties.path.empty() ? S_FALSE : result;
}

HRESULT ShellLinkInterface::GetArguments(LPSTR arguments, int size) {
  return GetProperty(object, "IShellLinkA::GetArguments", arguments, size, object->properties.arguments);
}

HRESULT ShellLinkInterface::GetDescription(LPSTR name, int size) {
  return GetProperty(object, "IShellLinkA::GetDescription", name, size, object->properties.description);
}

HRESULT PersistFileInterface::QueryInterface(REFIID riid, void** result) {
  return QueryLink(object, "IPersistFile::QueryInterface", riid, result);
}
ULONG PersistFileInterface::AddRef() { return AddLinkReference(object, "IPersistFile::AddRef"); }
ULONG PersistFileInterface::Release() { return ReleaseLink(object, "IPersistFile::Release", "IPersistFile"); }

HRESULT PersistFileInterface::Save(LPCOLESTR file, BOOL) {
  // A null name becomes an empty one so that the call can be entered under it; the null itself is
  // rejected further down.
  std::string path = file ? FromWide(file) : std::string();
  detail::ResolvedPath resolved = detail::ResolvePath(path.c_str());
  if (auto fault = EnterCall("IPersistFile::Save", path, resolved.windowsPath)) return static_cast<HRESULT>(*fault);
  if (!CheckAlive(object, "IPersistFile::Save")) return E_FAIL;
  if (!file) {
    AddProblem("IPersistFile::Save without a file name is not simulated");
    return E_INVALIDARG;
  }
  if (DWORD error = detail::CreateOrTruncate(resolved, false, false, 0)) return HRESULT_FROM_WIN32(error);
  std::string bytes = LinkFileBytes(object->properties);
  // On a full disk the part that fits is still written and the call then fails. If 60 of 100 bytes
  // fit, 60 are written and ERROR_DISK_FULL is returned. ReadLink refuses such a cut file, since
  // at least the last newline is missing.
  size_t fits = detail::BytesThatFit(resolved.windowsPath, resolved.hostPath, 0, bytes.size());
  if (fits && !detail::WriteHostFile(resolved.windowsPath, resolved.hostPath, 0, bytes.data(), fits)) return E_FAIL;
  return fits < bytes.size() ? HRESULT_FROM_WIN32(ERROR_DISK_FULL) : S_OK;
}

HRESULT PersistFileInterface::Load(LPCOLESTR file, DWORD) {
  std::string path = file ? FromWide(file) : std::string();
  detail::ResolvedPath resolved = detail::ResolvePath(path.c_str());
  if (auto fault = EnterCall("IPersistFile::Load", path, resolved.windowsPath)) return static_cast<HRESULT>(*fault);
  if (!CheckAlive(object, "IPersistFile::Load")) return E_FAIL;
  if (!file) return E_INVALIDARG;
  // Checked before parsing so that a file that cannot be opened gives its own Win32 error, while
  // one with the wrong content gives E_FAIL.
  if (DWORD error = detail::CheckOpenExisting(resolved, true, false, FILE_SHARE_READ)) return HRESULT_FROM_WIN32(error);
  // Parsed into a separate Link, so a failed load leaves the object's properties as they were.
  std::optional<Link> link = ReadLink(path);
  if (!link) return E_FAIL;  // not a link file
  object->properties = *link;
  return S_OK;
}

namespace detail {

// Frees all link objects too, through their unique_ptrs, so interface pointers from before the
// reset must not be used afterwards. The CoInitialize count returns to zero.
void ResetShell() {
  // The set holds raw pointers, so the lists must be deleted before the assignment below drops
  // them.
  for (ITEMIDLIST* list : shell().itemLists) delete list;
  shell() = Shell();
  const std::string programs = "C:\\Windows\\Start Menu\\Programs";
  MakeDirectory(programs + "\\StartUp");
  // Set after the state is replaced, because a fresh Shell has no Programs folder.
  shell().programsFolder = programs;
}

}  // namespace detail

void SetProgramsFolder(std::optional<std::string> path) {
  detail::EnsureStarted();
  shell().programsFolder = std::move(path);
}

// An entry for CSIDL_PROGRAMS has no effect on lookups, which take that folder from
// SetProgramsFolder. Passing no path removes the entry, and the lookup then fails.
void SetSpecialFolder(int folder, std::optional<std::string> path) {
  detail::EnsureStarted();
  if (path)
    shell().specialFolders[folder] = *path;
  else
    shell().specialFolders.erase(folder);
}

// The answer is not used up: it serves each later browse call until it is replaced, cleared or
// reset.
void SetBrowseResult(std::optional<std::string> path, const std::string& displayName) {
  detail::EnsureStarted();
  if (path)
    shell().browseAnswer = BrowseAnswer{*path, displayName};
  else
    shell().browseAnswer.reset();
}

// A reference to the live record, which later calls extend; copy it to keep a snapshot.
const std::vector<BrowseRecord>& BrowseCalls() { return shell().browseCalls; }
const std::vector<ChangeNotification>& ChangeNotifications() { return shell().notifications; }
// Zero means that the program has freed each list it was given.
int OutstandingItemLists() { return static_cast<int>(shell().itemLists.size()); }
int LinkObjectsCreated() { return static_cast<int>(shell().links.size()); }
int LinkObjectsAlive() { return shell().linksAlive; }
const std::vector<std::string>& ReleaseOrder() { return shell().releaseOrder; }
int CoInitializeCount() { return shell().coInitializeCount; }
const std::vector<Launch>& Launches() { return shell().launches; }

// Undoes LinkFileBytes and returns nothing at the first mismatch. With the path C:\A.EXE, the
// field starts at 10, its line ends at 16, the value covers 17 to 24 and the next field starts at
// 26.
std::optional<Link> ReadLink(const std::string& path) {
  std::optional<std::string> bytes = FileBytes(path);
  const std::string signature = kLinkSignature;
  if (!bytes || bytes->compare(0, signature.size(), signature) != 0) return std::nullopt;
  Link link;
  std::string* values[] = {&link.path, &link.arguments, &link.description};
  size_t at = signature.size();
  for (int i = 0; i < 3; ++i) {
    std::string field = std::string(kLinkFields[i]) + " ";
    size_t lineEnd = bytes->find('\n', at);
    // The position never passes the end of the bytes, thanks to the length check below, so compare
    // cannot throw. A match also puts lineEnd beyond the field name, which keeps the subtraction
    // below from wrapping.
    if (bytes->compare(at, field.size(), field) != 0 || lineEnd == std::string::npos) return std::nullopt;
    std::string digits = bytes->substr(at + field.size(), lineEnd - at - field.size());
    // At most six digits, so the length is no more than 999999: stoul cannot throw and the sums
    // below cannot overflow.
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    size_t length = std::stoul(digits);
    // The extra 1 is the newline after the value; a file that ends before it is refused.
    if (lineEnd + 1 + length + 1 > bytes->size()) return std::nullopt;
    *values[i] = bytes->substr(lineEnd + 1, length);
    at = lineEnd + 1 + length + 1;
  }
  return link;
}

}  // namespace sim

// ---- SHELL32 ----------------------------------------------------------------------------------

LPITEMIDLIST SHBrowseForFolderA(LPBROWSEINFOA info) {
  std::string title = info ? sim::detail::Text(info->lpszTitle) : std::string();
  if (sim::detail::CallFails("SHBrowseForFolderA", title)) return nullptr;
  if (!info) {
    sim::detail::AddProblem("SHBrowseForFolderA without a BROWSEINFOA");
    return nullptr;
  }
  sim::detail::CheckOwner(info->hwndOwner, "SHBrowseForFolderA");
  // Recorded before the answer is looked at, so cancelled dialogs are listed too.
  sim::shell().browseCalls.push_back(
      {info->hwndOwner, info->pidlRoot != nullptr, title, info->ulFlags, info->lpfn != nullptr});
  const auto& answer = sim::shell().browseAnswer;
  if (!answer) return nullptr;
  if (info->pszDisplayName)
    sim::detail::CopyBounded(info->pszDisplayName, answer->displayName, MAX_PATH);
  else
    sim::detail::AddProblem("SHBrowseForFolderA without a display-name buffer");
  // Each call makes a new list, which the caller must free even if the path is the same as before.
  return sim::NewItemList(answer->path);
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path) {
  // Settled first, because the path of a freed list must not be read.
  bool known = sim::KnownItemList(list);
  if (sim::detail::CallFails("SHGetPathFromIDListA", known ? list->path : "")) return FALSE;
  if (!known || !path) {
    sim::detail::AddProblem(known ? "SHGetPathFromIDListA without a buffer"
                                  : "SHGetPathFromIDListA of an unknown or freed item list");
    return FALSE;
  }
  // The API passes no buffer size, so the caller's buffer must hold MAX_PATH bytes.
  sim::detail::CopyBounded(path, list->path, MAX_PATH);
  return TRUE;
}

HRESULT SHGetSpecialFolderLocation(HWND owner, int folder, LPITEMIDLIST* list) {
  // The fault is held back until the output pointer has been checked and nulled.
  auto fault = sim::detail::EnterCall("SHGetSpecialFolderLocation", std::to_string(folder));
  if (!list) {
    sim::detail::AddProblem("SHGetSpecialFolderLocation without a place for the item list");
    return E_INVALIDARG;
  }
  *list = nullptr;
  if (fault) return static_cast<HRESULT>(*fault);
  sim::detail::CheckOwner(owner, "SHGetSpecialFolderLocation");
  if (folder != CSIDL_PROGRAMS) {
    // As a shell without that folder answers.
    auto found = sim::shell().specialFolders.find(folder);
    if (found == sim::shell().specialFolders.end()) return E_FAIL;
    *list = sim::NewItemList(found->second);
    return S_OK;
  }
  if (!sim::shell().programsFolder) return E_FAIL;
  *list = sim::NewItemList(*sim::shell().programsFolder);
  return S_OK;
}

void SHChangeNotify(LONG event, UINT flags, LPCVOID item1, LPCVOID) {
  // The low byte of the flags says what the items are. Only for SHCNF_PATHA is item1 text;
  // otherwise it may be an item list and is not read. Higher bits, such as SHCNF_FLUSH, do not
  // affect the test.
  std::string path = (flags & 0xFFu) == SHCNF_PATHA && item1 ? static_cast<const char*>(item1) : "";
  sim::detail::EnterCall("SHChangeNotify", path);
  sim::shell().notifications.push_back({event, flags, path});
}

BOOL ShellExecuteExA(LPSHELLEXECUTEINFOA info) {
  std::string file = info ? sim::detail::Text(info->lpFile) : std::string();
  if (sim::detail::CallFails("ShellExecuteExA", file)) return FALSE;
  if (!info) {
    sim::detail::AddProblem("ShellExecuteExA without a SHELLEXECUTEINFOA");
    sim::detail::SetError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  sim::detail::CheckOwner(info->hwnd, "ShellExecuteExA");
  // Nothing is started; the request is only recorded. The null tests beside the texts keep a
  // missing verb, parameter string or directory apart from an empty one.
  sim::shell().launches.push_back({info->cbSize, info->fMask, info->hwnd, info->lpVerb != nullptr,
                                   sim::detail::Text(info->lpVerb), file, info->lpParameters != nullptr,
                                   sim::detail::Text(info->lpParameters), info->lpDirectory != nullptr,
                                   sim::detail::Text(info->lpDirectory), info->nShow});
  info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(42));  // > 32: started
  return TRUE;
}

// ---- OLE32 ------------------------------------------------------------------------------------

HRESULT CoInitialize(LPVOID reserved) {
  // A simulated failure returns before the count rises, so COM still counts as not started.
  if (auto fault = sim::detail::EnterCall("CoInitialize")) return static_cast<HRESULT>(*fault);
  if (reserved) sim::detail::AddProblem("CoInitialize: the reserved argument must be null");
  // The first call gives S_OK and later ones S_FALSE. Both are success codes, so callers should
  // test with SUCCEEDED or FAILED.
  return ++sim::shell().coInitializeCount == 1 ? S_OK : S_FALSE;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* object) {
  auto fault = sim::detail::EnterCall("CoCreateInstance", sim::GuidName(clsid));
  if (!object) {
    sim::detail::AddProblem("CoCreateInstance without a place for the object");
    return E_INVALIDARG;
  }
  *object = nullptr;
  if (fault) return static_cast<HRESULT>(*fault);
  if (sim::shell().coInitializeCount == 0) {
    sim::detail::AddProblem("CoCreateInstance before CoInitialize");
    return CO_E_NOTINITIALIZED;
  }
  // The context is a bit mask: CLSCTX_ALL passes too, since it contains the in-process server bit.
  if (!sim::SameGuid(clsid, CLSID_ShellLink) || !(context & CLSCTX_INPROC_SERVER)) {
    sim::detail::AddProblem("CoCreateInstance: class " + sim::GuidName(clsid) + " is not simulated in that context");
    return REGDB_E_CLASSNOTREG;
  }
  if (outer) {
    sim::detail::AddProblem("CoCreateInstance: the shell link object cannot be aggregated");
    return CLASS_E_NOAGGREGATION;
  }
  // Only IShellLinkA can be requested at creation; IPersistFile is reached through QueryInterface
  // on the result.
  if (!sim::SameGuid(iid, IID_IShellLinkA)) {
    sim::detail::AddProblem("CoCreateInstance: interface " + sim::GuidName(iid) + " is not simulated");
    return E_NOINTERFACE;
  }
  auto link = std::make_unique<sim::ShellLinkObject>();
  link->link.object = link.get();
  link->persist.object = link.get();
  *object = static_cast<IShellLinkA*>(&link->link);
  // Moving the unique_ptr leaves the object at its heap address, so the pointer just handed out
  // stays valid as the vector grows.
  sim::shell().links.push_back(std::move(link));
  sim::shell().linksAlive++;
  return S_OK;
}

void CoTaskMemFree(LPVOID memory) {
  sim::detail::EnterCall("CoTaskMemFree");
  // Freeing null is allowed, as on Windows, and is not reported as a problem.
  if (!memory) return;
  auto* list = static_cast<ITEMIDLIST*>(memory);
  // Erasing first means that an unknown or already freed pointer is reported and never reaches the
  // delete.
  if (!sim::shell().itemLists.erase(list)) {
    sim::detail::AddProblem("CoTaskMemFree of memory the shell did not hand out (or freed twice)");
    return;
  }
  delete list;
}
