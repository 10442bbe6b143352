// The system's screen-saver password services (mpr, password.cpl), absent on this platform.
#include "platform/password_services.h"

#include <string>

#include "platform/runtime_error.h"

namespace {

constexpr int kEntryPointNotFound = 453;

[[noreturn]] void EntryPointMissing(const std::string& routine, const std::string& library) {
  throw tk::RuntimeError(kEntryPointNotFound, "Can't find DLL entry point " + routine + " in " + library);
}

}  // namespace

LONG PwdChangePasswordA(const char* /*provider*/, HWND /*parent*/, DWORD /*reserved1*/, DWORD /*reserved2*/) {
  EntryPointMissing("PwdChangePasswordA", "mpr");
}

LONG VerifyScreenSavePwd(HWND /*window*/) { EntryPointMissing("VerifyScreenSavePwd", "password.cpl"); }
