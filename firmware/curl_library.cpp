/*
 * Loads libcurl at run time with dlopen, resolves the functions listed in TCurlLibrary and runs
 * curl's global initialisation. All of this happens once per process, on the first call to
 * CurlLibrary. A table set through SetCurlLibrary is returned ahead of the loaded one, and while
 * it is set, no load is attempted.
 */
#include "firmware/curl_library.h"

#include <dlfcn.h>

namespace vornix {

namespace {

constexpr const char* kCurlLibraryName = "libcurl.so.4";

struct TLoaded {
  TCurlLibrary Functions{};
  bool Ok = false;
  std::string Error;
};

// Resolves one symbol into the typed pointer; false when the library does not export it.
template <class TFunction> bool Find(void* library, const char* name, TFunction& function) {
  function = reinterpret_cast<TFunction>(dlsym(library, name));
  return function != nullptr;
}

TLoaded Load() {
  TLoaded loaded;
  // RTLD_NOW resolves every symbol here, so a broken library fails at load rather than
  // mid-request; RTLD_LOCAL keeps its symbols out of the global namespace.
  void* library = dlopen(kCurlLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = dlerror();
    // dlerror can return null, and then the library name stands as the error text.
    loaded.Error = why ? why : kCurlLibraryName;
    return loaded;
  }
  using TGlobalInit = CURLcode (*)(long flags);
  TGlobalInit globalInit = nullptr;
  TCurlLibrary& f = loaded.Functions;
  // Stops at the first missing symbol; the error text does not say which one.
  if (!Find(library, "curl_global_init", globalInit) || !Find(library, "curl_easy_init", f.EasyInit) ||
      !Find(library, "curl_easy_setopt", f.EasySetopt) || !Find(library, "curl_easy_perform", f.EasyPerform) ||
      !Find(library, "curl_easy_getinfo", f.EasyGetinfo) || !Find(library, "curl_easy_cleanup", f.EasyCleanup) ||
      !Find(library, "curl_easy_strerror", f.EasyStrerror) || !Find(library, "curl_url", f.UrlNew) ||
      !Find(library, "curl_url_set", f.UrlSet) || !Find(library, "curl_url_get", f.UrlGet) ||
      !Find(library, "curl_url_cleanup", f.UrlCleanup) || !Find(library, "curl_free", f.Free)) {
    loaded.Error = std::string(kCurlLibraryName) + " lacks a function";
    return loaded;
  }
  if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    loaded.Error = std::string(kCurlLibraryName) + " failed to initialise";
    return loaded;
  }
  // Stays loaded: its global state lives until the process ends.
  loaded.Ok = true;
  return loaded;
}

const TCurlLibrary* Replacement = nullptr;

} // namespace

void SetCurlLibrary(const TCurlLibrary* library) { Replacement = library; }

const TCurlLibrary* CurlLibrary(std::string* error) {
  if (Replacement) return Replacement;
  // A function-local static, so Load runs once with language-guaranteed initialisation, and a
  // failure is remembered: later calls return null without retrying.
  static const TLoaded loaded = Load();
  if (!loaded.Ok && error) *error = loaded.Error;
  return loaded.Ok ? &loaded.Functions : nullptr;
}

} // namespace vornix
