/*
 * Runs the status request against the update server and turns its answer into messages and stored
 * state. RunStatusCheck only makes the request through a TWebHandler. PresentStatusCheck reads the
 * token for the given mode, records the check's time in the settings store, and may offer the
 * download page. CheckSeverAndUpdate chains the two with the settings in force.
 * TBackgroundUpdateCheck runs the same request on a thread of its own with a cancel flag, and each
 * firmware lookup builds a fresh handler per call.
 */
#include "firmware/update_check.h"

#include "base/date_time.h"
#include "base/format.h"
#include "base/main_ini_file.h"
#include "base/platform.h"
#include "base/product.h"
#include "base/text.h"
#include "base/user_interaction.h"
#include "firmware/web_handler.h"

namespace vornix {

namespace {

// Only a secure web address from the server is ever handed to the browser.
bool IsHttpsAddress(const std::string& url) {
  if (url.size() <= 8 || LowerCase(url.substr(0, 8)) != "https://") return false;
  for (unsigned char c : url)
    if (c <= ' ' || c == 0x7F) return false;
  return true;
}

void Offer(bool warning, std::string text, const std::string& url) {
  // When the text names an offered version, or is empty, it is replaced by the standard message.
  // "Version 3300 available" is rebuilt around ProductVersionText(3300). The server's own words
  // are only shown when no version can be read from them.
  const int offered = OfferedVersion(text);
  const std::string version = offered > 0 ? " " + ProductVersionText(offered) : std::string();
  if (text.empty() || !version.empty()) text = FormatMsg("A new version %s of %s is available!", version, ProductName());
  if (IsHttpsAddress(url)) {
    const std::string question = text + "\\n" + "Do you want to go to the webpage and download it?";
    // Without a usable https address there is only the message, with no question and no browser.
    if (warning ? AskWarningYesNo(question) : AskYesNo(question)) OpenDocument(url);
  } else if (warning) {
    ShowWarning(text);
  } else {
    ShowInfo(text);
  }
}

} // namespace

TStatusCheckResult RunStatusCheck(const TServerSettings& settings, int TestDataLen, bool interactive) {
  TStatusCheckResult r;
  TWebHandler web(settings, interactive);
  r.Passed = web.CheckStatus(r.Token, r.Text, r.Url, TestDataLen);
  r.ServerTime = web.ElapsedTime();
  return r;
}

bool PresentStatusCheck(int Mode, const TStatusCheckResult& r) {
  // Only the three known tokens count as an answer. An error leaves the last check time unchanged.
  const bool answered = r.Token == "OK>" || r.Token == "MAY_UPDATE>" || r.Token == "UPDATE>";
  if (answered)
    if (TMainIniFile* store = MainIniFile()) store->SetLastTimeCheckedUpdate(Now());

  if (r.Token == "OK>") {
    if (Mode == ucInteractive)
      ShowInfo(FormatMsg("You are using the latest available version %s of %s", ProductVersionText(), ProductName()));
    return true;
  }
  if (r.Token == "MAY_UPDATE>") {
    // Only the automatic check stores the offered version, and only when it differs from the one
    // stored.
    if (Mode == ucAutomatic) {
      const int offered = OfferedVersion(r.Text);
      TMainIniFile* store = MainIniFile();
      if (store && offered > 0 && offered != store->LastVersionChecked()) store->SetLastVersionChecked(offered);
    }
    // Before flashing, an optional update is passed over silently and flashing may go on.
    if (Mode != ucBeforeFlashing) Offer(false, r.Text, r.Url);
    return true;
  }
  if (r.Token == "UPDATE>") {
    // A required update is offered as a warning in every mode and returns false, so flashing does
    // not go on.
    Offer(true, r.Text, r.Url);
    return false;
  }
  // Errors are shown in every mode except the automatic one.
  if (Mode != ucAutomatic)
    ShowError(FormatMsg("Following Message received:\\n%s\\n\\n(Time elapsed [ms]: %d)", r.Text, r.ServerTime));
  return false;
}

bool CheckSeverAndUpdate(int Mode, std::int64_t& ServerTime, int TestDataLen) {
  // Only the automatic check runs without the progress display.
  const TStatusCheckResult r = RunStatusCheck(LoadServerSettings(), TestDataLen, Mode != ucAutomatic);
  ServerTime = r.ServerTime;
  return PresentStatusCheck(Mode, r);
}

TBackgroundUpdateCheck::~TBackgroundUpdateCheck() {
  // The flag is set before joining so a running request stops at its next progress report instead
  // of running to its time-out.
  FCancel = true;
  if (FThread.joinable()) FThread.join();
}

void TBackgroundUpdateCheck::Start(TServerSettings settings, TDeliver deliver) {
  // A thread stays joinable after it finishes until the destructor joins it. So an object runs its
  // check only once, and later calls to Start are ignored.
  if (FThread.joinable()) return;
  FCancel = false;
  // The thread uses this object's flag, which is safe only because the destructor joins before the
  // object goes away.
  FThread = std::thread([this, settings = std::move(settings), deliver = std::move(deliver)] {
    TStatusCheckResult r;
    {
      // The handler's scope closes before deliver is called, so its body is wiped and it is
      // destroyed first.
      TWebHandler web(settings, false);
      web.SetCancelFlag(&FCancel);
      r.Passed = web.CheckStatus(r.Token, r.Text, r.Url, 0);
      r.ServerTime = web.ElapsedTime();
    }
    // A cancelled check delivers nothing.
    if (!FCancel) deliver(r);
  });
}

bool GetServerHexFiles(const std::string& ESC_Layout, TESCMode ESC_Mode, int FWMainRev, const std::vector<int>& FWSubRevisions,
                       std::vector<int>& HexFileVersionsFound, std::vector<std::string>& HexFilesFound,
                       std::int64_t& OperationTime, int& StatusCode) {
  TWebHandler web(LoadServerSettings());
  return web.GetServerHexFileNames(ESC_Layout, ESC_Mode, FWMainRev, FWSubRevisions, HexFileVersionsFound, HexFilesFound,
                                   OperationTime, StatusCode);
}

bool LoadServerHexFile(const std::string& FileName, std::string& Text, int& StatusCode, std::int64_t& OperationTime) {
  StatusCode = 0;
  // The name is checked before any settings are loaded or any request is made.
  if (!IsSafeServerName(FileName)) {
    Text =
        FormatMsg("Unable to establish server connection!\\n%s", "Internal Error, wrong character in server connection string!");
    return false;
  }
  TWebHandler web(LoadServerSettings());
  web.SetFilename(FileName);
  const bool ok = web.LoadServerFile(web.Settings().FirmwareUrl, FileName, Text, StatusCode);
  // The time is added to what the caller passed in, so the caller must start it at zero.
  OperationTime += web.ElapsedTime();
  return ok;
}

} // namespace vornix
