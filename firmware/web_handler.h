#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/vornix_const.h"
#include "firmware/server_settings.h"

namespace vornix {

// One attribute of a certificate subject: its short name ("O", "CN") and
// its whole value as UTF-8.
struct TSubjectEntry {
  std::string Field, Value;
};

// Whether the server's own certificate is the update server's: one O
// attribute equals the organisation (a leading "O=" of the setting names the
// field, as older settings files write it) and one CN equals one of the two
// names. Whole values of these fields only: the same text in another field,
// or as part of a longer value, does not count.
bool ServerSubjectMatches(const TServerSettings& settings, const std::vector<TSubjectEntry>& subject);

// Single HTTPS requests to the update server: GET with progress and abort,
// HEAD, connect and idle-read time-outs. The peer must pass the standard
// certificate and host-name verification and, on top, carry the expected
// subject. Only https addresses are ever requested; redirects are not followed.
class TWebHandler {
public:
  // interactive: a GET opens the progress display, whose abort button asks
  // before dropping the connection, and keeps the UI alive while it waits.
  // A handler on a background thread must not be interactive.
  explicit TWebHandler(TServerSettings settings, bool interactive = true);
  ~TWebHandler();
  TWebHandler(const TWebHandler&) = delete;
  TWebHandler& operator=(const TWebHandler&) = delete;

  // GET of url + FileName; the body (or why it failed) in resMsg; True for
  // HTTP status 200. AStatusCode is 0 when no HTTP status arrived.
  bool LoadServerFile(const std::string& url, const std::string& FileName, std::string& resMsg, int& AStatusCode);
  // HEAD of the same address; True for status 200.
  bool ExistsServerFile(const std::string& url, const std::string& FileName, std::string& resMsg, int& AStatusCode);

  // The status request; True when the token is "OK>" or "MAY_UPDATE>".
  bool CheckStatus(std::string& sToken, std::string& sText, std::string& sUrl, int TestDataLen);
  // HEAD per candidate file name of the sub-revisions; True if any exists.
  bool GetServerHexFileNames(const std::string& ESC_Layout, TESCMode ESC_Mode, int FWMainRev,
                             const std::vector<int>& FWSubRevisions, std::vector<int>& HexFileVersionsFound,
                             std::vector<std::string>& HexFilesFound, std::int64_t& OperationTime, int& StatusCode);

  void SetConnectTimeout(int ms) { FConnectTimeoutMs = ms; }
  void SetReadTimeout(int ms) { FReadTimeoutMs = ms; }
  // Replies longer than this are refused (the download stops there).
  void SetMaxReplySize(std::size_t bytes) { FMaxReplySize = bytes; }
  // The name the progress display shows for a download.
  void SetFilename(const std::string& name) { FFilename = name; }
  // A request in progress ends soon after the flag is set (a closing window).
  void SetCancelFlag(const std::atomic<bool>* cancel) { FCancel = cancel; }
  std::int64_t ElapsedTime() const { return FElapsedTime; }
  std::int64_t ExpectedSize() const { return FExpectedSize; }
  bool Aborted() const { return FAborted; }
  const TServerSettings& Settings() const { return FSettings; }

  // Called from the transfer; public for the C callbacks only.
  bool OnTransferProgress(std::int64_t total, std::int64_t now);
  bool OnBodyBytes(const char* data, std::size_t size);

private:
  bool Request(bool head, const std::string& url, const std::string& fileName, std::string& resMsg, int& statusCode);
  void OpenProgress();
  void CloseProgressDisplay();

  TServerSettings FSettings;
  bool FInteractive;
  int FConnectTimeoutMs;
  int FReadTimeoutMs;
  std::size_t FMaxReplySize = 8u * 1024 * 1024;
  std::string FFilename;
  const std::atomic<bool>* FCancel = nullptr;
  std::int64_t FExpectedSize = 0;
  bool FAborted = false;
  std::int64_t FElapsedTime = 0;

  // State of the transfer in progress.
  void* FCurl = nullptr;
  std::string FBody;
  bool FTooLarge = false;
  bool FReadTimedOut = false;
  bool FProgressOpen = false;
  bool FHead = false;
  std::int64_t FLastActivityMs = 0;
  std::int64_t FLastBytes = -1;
};

// The version offered in a reply text ("Version 32813 available" -> 32813);
// 0 when there is none.
int OfferedVersion(const std::string& sText);

// The status reply split into its token and fields.
struct TStatusReply {
  std::string Token, Text, Url;
  std::string Error; // why the body was refused; empty for a reply
};
// The deciphered text: the token up to the first '>', then the fields.
TStatusReply ParseStatusText(std::string plain);
// Only a body enciphered with the key whose text begins with a reply token
// ("OK>", "MAY_UPDATE>", "UPDATE>") is a reply: the cipher is what shows it
// came from the server. Anything else is refused with Error set and nothing
// else filled in.
TStatusReply ParseStatusReply(const std::string& body, const std::string& replyKeyHex);

// A layout name may go into a file name on the server only when it holds
// letters, digits, '_', '-' and '.' (no leading '.').
bool IsSafeServerName(const std::string& name);

// Server file name of a revision: layout_Mode_32_8.Hex
std::string ServerHexFileName(const std::string& layout, TESCMode mode, int firmwareRev);

} // namespace vornix
