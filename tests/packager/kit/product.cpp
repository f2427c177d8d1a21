// A packager's product in C++, built against the installed kit: its own settings
// are a class of its own, removed through the uninstall's hook; started with u it
// runs the uninstall, any other start ends at once with kPlainStart.
#include <windows.h>

#include <brindlex_uninstall.h>

#include <string>

namespace {

const int kPlainStart = 100;

class Settings {
 public:
  explicit Settings(std::string key) : key_(std::move(key)) {}
  // The product made no settings here: nothing is ever left.
  bool Remove(std::string& left) const {
    left.clear();
    return !key_.empty();
  }

 private:
  std::string key_;
};

void WINAPI CloseInstances(void*) {}

BOOL WINAPI RemoveSettings(void* context, LPSTR left, int size)
{
  std::string what;
  if (static_cast<const Settings*>(context)->Remove(what)) return TRUE;
  lstrcpynA(left, what.c_str(), size);
  return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
  const std::string commandLine = GetCommandLineA();
  Settings settings("Software\\Brindlex");
  const BrindlexUninstallHooks hooks = {CloseInstances, RemoveSettings, &settings};
  if (BrindlexIsUninstallCommand(commandLine.c_str()))
    return BrindlexUninstall(commandLine.c_str(), &hooks);
  return kPlainStart;
}
