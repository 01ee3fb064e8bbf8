#pragma once

#include <curl/curl.h>
#include <string>

namespace vornix {

// The few libcurl functions the web handler uses, found in libcurl when the
// first request is made rather than linked: most runs of the programs never
// reach the server, and loading libcurl with everything it draws in cost the
// command line more than the rest of its start together.
struct TCurlLibrary {
  CURL* (*EasyInit)();
  CURLcode (*EasySetopt)(CURL* curl, CURLoption option, ...);
  CURLcode (*EasyPerform)(CURL* curl);
  CURLcode (*EasyGetinfo)(CURL* curl, CURLINFO info, ...);
  void (*EasyCleanup)(CURL* curl);
  const char* (*EasyStrerror)(CURLcode code);
  CURLU* (*UrlNew)();
  CURLUcode (*UrlSet)(CURLU* url, CURLUPart part, const char* content, unsigned int flags);
  CURLUcode (*UrlGet)(const CURLU* url, CURLUPart part, char** content, unsigned int flags);
  void (*UrlCleanup)(CURLU* url);
  void (*Free)(void* text);
};

// Loaded and initialised once for the process; null, with the reason in
// error, when libcurl cannot be loaded.
const TCurlLibrary* CurlLibrary(std::string* error = nullptr);
// Stands in for the loaded library until called again with null (tests: a
// client that refuses an option).
void SetCurlLibrary(const TCurlLibrary* library);

} // namespace vornix
