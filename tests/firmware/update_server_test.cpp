// The HTTPS client and the update check against the reference server on
// 127.0.0.1, with certificate authorities made for the test run.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "base/format.h"
#include "base/main_ini_file.h"
#include "base/product.h"
#include "base/text.h"
#include "firmware/curl_library.h"
#include "firmware/internet_probe.h"
#include "firmware/reply_cipher.h"
#include "firmware/update_check.h"
#include "firmware/web_handler.h"
#include "tests/support/reference_server.h"
#include "tests/support/scripted_interaction.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_pki.h"

namespace vornix {
namespace {

using test::TReferenceServer;
using test::TScriptedInteraction;

// The reply key the client is set to; servers started with --key kKey encipher with the same key.
constexpr const char* kKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
// The organisation written into the test certificates' O field.
constexpr const char* kOrg = "VornixSuite32 Update Service";
const std::string kNotEnciphered =
    ExpandEscapes("Unable to verify the server's reply!\\nIt is not enciphered with the expected key.");
const std::string kNoAnswer = ExpandEscapes("Unable to verify the server's reply!\\nIt carries no known answer.");

// Certificates are made once per suite and kept in static members. Each test gets its own run
// folder and request log, and Settings point at whichever server Start launched last.
class UpdateServer : public testing::Test {
protected:
  static void SetUpTestSuite() {
    Dir = new test::TTempDir();
    Pki = new test::TTestPki(Dir->Path(), "VornixTest");
    OtherPki = new test::TTestPki(Dir->Path(), "Stranger");
    Good = Pki->IssueServerCert("good", kOrg, "localhost", {"IP:127.0.0.1", "DNS:localhost"});
    OtherCA = OtherPki->IssueServerCert("other-ca", kOrg, "localhost", {"IP:127.0.0.1"});
    WrongHost = Pki->IssueServerCert("wrong-host", kOrg, "localhost", {"DNS:elsewhere.example"});
    WrongOrg = Pki->IssueServerCert("wrong-org", "Someone Else", "localhost", {"IP:127.0.0.1"});
    // The expected texts, each in a field of its own that is not theirs.
    OrgInOU = Pki->IssueServerCert("org-in-ou", {{"O", "Evil"}, {"OU", std::string("O=") + kOrg}, {"CN", "localhost"}},
                                   {"IP:127.0.0.1"});
    OrgInCN = Pki->IssueServerCert("org-in-cn", {{"O", "Evil"}, {"CN", std::string("O=") + kOrg}, {"OU", "localhost"}},
                                   {"IP:127.0.0.1"});
    // 300000 bytes: big enough to drive progress updates and to exceed a 1000-byte reply cap. It
    // is only downloaded, never parsed as hex.
    test::WriteFileText(Dir->File("big.Hex"), std::string(300000, 'x'));
    // A lone Intel HEX end-of-file record, so this file exists for lookups and downloads.
    test::WriteFileText(Dir->File("A_Multi_32_8.Hex"), ":00000001FF\n");
  }
  // Dir is deleted last, because both PKIs were created inside it.
  static void TearDownTestSuite() {
    delete Pki;
    delete OtherPki;
    delete Dir;
  }

  // A server with these options on the given certificate; the client
  // settings point at it.
  std::unique_ptr<TReferenceServer> Start(std::vector<std::string> args, const test::TTestPki::TServerCert& cert = Good) {
    // The server serves files from the suite folder and logs each request to this test's log. Both
    // URLs are rebuilt from its BaseUrl, so every Start re-points Settings and the most recent
    // server is the one checked.
    args.insert(args.end(), {"--cert", cert.CertFile, "--cert-key", cert.KeyFile, "--firmware-dir", Dir->Path(), "--request-log",
                             RequestLog});
    auto server = std::make_unique<TReferenceServer>(args);
    Settings.StatusUrl = server->BaseUrl() + "vornix32/status";
    Settings.FirmwareUrl = server->BaseUrl() + "vornix32/firmware/";
    return server;
  }
  // One line per request, such as a HEAD line for A_Multi_32_7.Hex; an empty list means no request
  // got past the TLS handshake.
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::string text = test::ReadFileText(RequestLog), line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }

  static test::TTempDir* Dir;
  static test::TTestPki* Pki;
  static test::TTestPki* OtherPki;
  static test::TTestPki::TServerCert Good, OtherCA, WrongHost, WrongOrg, OrgInOU, OrgInCN;
  test::TTempDir FRun;
  std::string RequestLog = FRun.File("requests.log");
  // Trusts only Pki's authority and expects the organisation with its O= prefix plus localhost as
  // a name. The long time-outs give slow machines room, and tests that need a time-out lower them.
  TServerSettings Settings = [] {
    TServerSettings s = DefaultServerSettings();
    s.CAFile = Pki->CAFile();
    s.CertOrganisation = std::string("O=") + kOrg;
    s.CertName1 = "localhost";
    s.CertName2 = "update.example";
    s.ReplyKey = kKey;
    s.ConnectTimeoutMs = 10000;
    s.ReadTimeoutMs = 10000;
    return s;
  }();
};

test::TTempDir* UpdateServer::Dir = nullptr;
test::TTestPki* UpdateServer::Pki = nullptr;
test::TTestPki* UpdateServer::OtherPki = nullptr;
test::TTestPki::TServerCert UpdateServer::Good, UpdateServer::OtherCA, UpdateServer::WrongHost, UpdateServer::WrongOrg,
    UpdateServer::OrgInOU, UpdateServer::OrgInCN;

// The version text expected in the latest-version message.
std::string Version() { return ProductVersionText(); }

TEST_F(UpdateServer, EveryTokenInEveryModeAndUnverifiedRepliesRefused) {
  const std::string offer = FormatMsg("A new version %s of %s is available!", " 32.8.1.3", ProductName());
  for (const bool plain : {false, true}) {
    for (const std::string token : {"OK", "MAY_UPDATE", "UPDATE", "BOGUS"}) {
      SCOPED_TRACE(token + (plain ? " plain" : " enciphered"));
      std::vector<std::string> args = {"--token", token, "--latest", "32813", "--key", kKey};
      if (plain) args.push_back("--plain");
      auto server = Start(args);
      // A plain body fails the cipher check and BOGUS fails the token check; either way the result
      // becomes ERR> with the refusal as its text.
      const bool refused = plain || token == "BOGUS";
      for (int mode : {ucAutomatic, ucInteractive, ucBeforeFlashing}) {
        SCOPED_TRACE(mode);
        TScriptedInteraction ui;
        const TStatusCheckResult r = RunStatusCheck(Settings);
        EXPECT_EQ(r.Token, refused ? "ERR>" : token + ">");
        if (refused) {
          EXPECT_EQ(r.Text, plain ? kNotEnciphered : kNoAnswer);
        }
        // Only OK and MAY_UPDATE let a check pass; UPDATE never does, in any mode.
        const bool passes = !refused && (token == "OK" || token == "MAY_UPDATE");
        EXPECT_EQ(r.Passed, passes);
        // The latest-version note appears only in interactive mode, the MAY_UPDATE offer in every
        // mode but before flashing, the UPDATE warning always, and a refusal's error in every mode
        // but automatic.
        if (!refused && token == "OK" && mode == ucInteractive)
          ui.ExpectMessage(TMessageKind::mkInfo,
                           FormatMsg("You are using the latest available version %s of %s", Version(), ProductName()));
        if (!refused && token == "MAY_UPDATE" && mode != ucBeforeFlashing) ui.ExpectMessage(TMessageKind::mkInfo, offer);
        if (!refused && token == "UPDATE") ui.ExpectMessage(TMessageKind::mkWarning, offer);
        if (refused && mode != ucAutomatic)
          ui.ExpectMessage(TMessageKind::mkError,
                           FormatMsg("Following Message received:\\n%s\\n\\n(Time elapsed [ms]: %d)", r.Text, r.ServerTime));
        // PresentStatusCheck must give the same answer as Passed, and Verify then checks the boxes
        // that came up against these expectations.
        EXPECT_EQ(PresentStatusCheck(mode, r), passes);
        ui.Verify();
      }
    }
  }
}

TEST_F(UpdateServer, OfferWithDownloadPageAsksAndKeepsTheVersionInAutomaticMode) {
  auto server = Start({"--token", "MAY_UPDATE", "--latest", "32813", "--url", "https://example.invalid/download", "--key", kKey});
  test::TTempDir home;
  TAppFolders folders;
  folders.SettingsFolder = home.Path();
  folders.SettingsFileName = home.File("VornixSuite32.ini");
  // The settings store lives in a temporary folder, so the version and check time below are
  // written to a throw-away file.
  OpenSettingsStore(folders);
  ASSERT_NE(MainIniFile(), nullptr);
  const std::string question = FormatMsg("A new version %s of %s is available!", " 32.8.1.3", ProductName()) +
                               "\\nDo you want to go to the webpage and download it?";
  {
    TScriptedInteraction ui;
    // The person answers no to going to the web page.
    ui.ExpectQuestion(TQuestionKind::qkYesNo, question, false);
    // Automatic mode with a download URL asks the question, and the check still passes after a no.
    EXPECT_TRUE(PresentStatusCheck(ucAutomatic, RunStatusCheck(Settings)));
  }
  // The offered version and a nonzero check time are kept in the settings.
  EXPECT_EQ(MainIniFile()->LastVersionChecked(), 32813);
  EXPECT_GT(MainIniFile()->LastTimeCheckedUpdate(), 0);
  CloseSettingsStore();
}

TEST_F(UpdateServer, OnlyAnHttpsLinkIsOffered) {
  // A file: link is not https, so no web-page question appears; --text replaces the offer shown in
  // the warning.
  auto server = Start({"--token", "UPDATE", "--text", "Old version", "--url", "file:///etc/passwd", "--key", kKey});
  TScriptedInteraction ui;
  ui.ExpectMessage(TMessageKind::mkWarning, "Old version");
  // An UPDATE reply fails the check before flashing, whatever the link says.
  EXPECT_FALSE(PresentStatusCheck(ucBeforeFlashing, RunStatusCheck(Settings)));
}

TEST_F(UpdateServer, AReplyOfAnotherKeyIsRefused) {
  // Sixty-four 7s form a valid key, just not the client's.
  auto server = Start({"--token", "OK", "--key", std::string(64, '7')});
  const TStatusCheckResult r = RunStatusCheck(Settings);
  EXPECT_FALSE(r.Passed);
  EXPECT_EQ(r.Token, "ERR>");
  EXPECT_EQ(r.Text, kNotEnciphered);
  TScriptedInteraction ui; // automatic mode says nothing
  EXPECT_FALSE(PresentStatusCheck(ucAutomatic, r));
}

TEST_F(UpdateServer, ErrorStatusWithBodyIsTheMessage) {
  // Every request is answered with status 500 and this body.
  auto server = Start({"--fail-status", "500", "--fail-body", "Database down"});
  std::string token, text, url;
  TWebHandler web(Settings);
  // The body of an error status becomes the text that follows ERR>.
  EXPECT_FALSE(web.CheckStatus(token, text, url, 0));
  EXPECT_EQ(token, "ERR>");
  EXPECT_EQ(text, "Database down");
  std::string body;
  int status = 0;
  // A download reports the HTTP status and keeps the body.
  EXPECT_FALSE(web.LoadServerFile(Settings.FirmwareUrl, "A_Multi_32_8.Hex", body, status));
  EXPECT_EQ(status, 500);
  EXPECT_EQ(body, "Database down");
}

TEST_F(UpdateServer, MissingFileIs404WithItsBody) {
  auto server = Start({"--plain"});
  TWebHandler web(Settings);
  std::string body;
  int status = 0;
  // The server's 404 body is passed on as given.
  EXPECT_FALSE(web.LoadServerFile(Settings.FirmwareUrl, "nothing.Hex", body, status));
  EXPECT_EQ(status, 404);
  EXPECT_EQ(body, "File not found");
  // The body and status variables are reused from the failed call above.
  EXPECT_TRUE(web.ExistsServerFile(Settings.FirmwareUrl, "A_Multi_32_8.Hex", body, status));
  EXPECT_EQ(status, 200);
}

TEST_F(UpdateServer, SilentServerHitsTheReadTimeOut) {
  auto server = Start({"--silent", "--silent-seconds", "30"});
  // The server waits 30 s before answering; the 1 s read time-out ends the request first.
  Settings.ReadTimeoutMs = 1000;
  std::string token, text, url;
  TWebHandler web(Settings);
  EXPECT_FALSE(web.CheckStatus(token, text, url, 0));
  EXPECT_EQ(token, "ERR>");
  // The reason follows the general connection message after a space and a line break.
  EXPECT_EQ(text, FormatMsg("Unable to establish server connection! \\n(%s)", "Read timed out."));
}

TEST_F(UpdateServer, ListenerThatNeverAnswersHitsTheConnectTimeOut) {
  // A socket that listens but never speaks: the TLS handshake never ends.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the system pick a free loopback port; getsockname below reads which one it chose.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Because the socket listens, the TCP connection is accepted, and only the TLS handshake is left
  // hanging; the 1 s connect time-out must cover it.
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  Settings.StatusUrl = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/status";
  Settings.ConnectTimeoutMs = 1000;
  const TStatusCheckResult r = RunStatusCheck(Settings);
  // The socket stays open until the check ends, so the connection is never refused outright.
  close(fd);
  EXPECT_EQ(r.Token, "ERR>");
  // Only the start of the text is fixed; the reason after it may vary.
  EXPECT_EQ(r.Text.rfind("Unable to establish server connection! ", 0), 0u) << r.Text;
  TScriptedInteraction ui;
  ui.ExpectMessage(TMessageKind::mkError,
                   FormatMsg("Following Message received:\\n%s\\n\\n(Time elapsed [ms]: %d)", r.Text, r.ServerTime));
  EXPECT_FALSE(PresentStatusCheck(ucBeforeFlashing, r)); // nothing is flashed
}

TEST_F(UpdateServer, ClosedPortGivesNoStatus) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Bound but never listening, then closed, so a connection to this port is refused at once.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd); // bound once, now nobody listens there
  TWebHandler web(Settings);
  std::string body;
  // Status starts at -1 to show that the failed call sets it to 0.
  int status = -1;
  EXPECT_FALSE(web.LoadServerFile("https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/", "x", body, status));
  EXPECT_EQ(status, 0);
  // Couldn't connect to server is libcurl's text for a refused connection.
  EXPECT_EQ(body, FormatMsg("Unable to establish server connection! \\n(%s)", "Couldn't connect to server"));
}

TEST_F(UpdateServer, PeersFailingACertificateCheckAreRefused) {
  // The handshake fails before any HTTP request is sent, so the shared request log stays empty
  // across all five certificates.
  for (const auto* cert : {&OtherCA, &WrongHost, &WrongOrg, &OrgInOU, &OrgInCN}) {
    auto server = Start({"--token", "OK", "--key", kKey}, *cert);
    const TStatusCheckResult r = RunStatusCheck(Settings);
    EXPECT_EQ(r.Token, "ERR>") << cert->CertFile;
    EXPECT_EQ(r.Text.rfind("Unable to establish server connection! ", 0), 0u) << r.Text;
    EXPECT_TRUE(Requests().empty()) << cert->CertFile;
  }
  // The same server with the right certificate is fine.
  auto server = Start({"--token", "OK", "--key", kKey});
  EXPECT_TRUE(RunStatusCheck(Settings).Passed);
}

TEST_F(UpdateServer, OfflineNoRequestLeavesButAServerOnThisComputerIsStillReached) {
  struct TOffline {
    TOffline() {
      // The probe says offline until the destructor restores the default probe.
      SetInternetProbe([] { return false; });
    }
    ~TOffline() { SetInternetProbe(nullptr); }
  } offline;
  const std::string message = FormatMsg("Unable to establish server connection!\\n\\n%s", "No internet connection available");
  // Not loopback by its name, and yet it never leaves this computer should
  // the check be skipped.
  Settings.StatusUrl = "https://0.0.0.0:1/vornix32/status";
  TWebHandler web(Settings);
  std::string body;
  int status = -1;
  // No request is attempted, so status is set to 0 and the body carries the offline message.
  EXPECT_FALSE(web.LoadServerFile("https://0.0.0.0:1/vornix32/firmware/", "A_Multi_32_8.Hex", body, status));
  EXPECT_EQ(body, message);
  EXPECT_EQ(status, 0);
  // RunStatusCheck returns the same message as its ERR> text.
  const TStatusCheckResult r = RunStatusCheck(Settings);
  EXPECT_EQ(r.Token, "ERR>");
  EXPECT_EQ(r.Text, message);
  {
    TScriptedInteraction ui;
    ui.ExpectMessage(TMessageKind::mkError,
                     FormatMsg("Following Message received:\\n%s\\n\\n(Time elapsed [ms]: %d)", r.Text, r.ServerTime));
    EXPECT_FALSE(PresentStatusCheck(ucBeforeFlashing, r));
  }

  auto server = Start({"--token", "OK", "--key", kKey});
  EXPECT_TRUE(RunStatusCheck(Settings).Passed);
  EXPECT_EQ(Requests().size(), 1u);
}

TEST_F(UpdateServer, LookupAsksEachSubRevisionInOrderAndRefusesUnsafeLayouts) {
  auto server = Start({"--plain"});
  TWebHandler web(Settings);
  std::vector<int> found;
  std::vector<std::string> files;
  std::int64_t time = 0;
  int status = 0;
  // Each sub-revision is asked with its own HEAD request, 70 before 80; only the 8 file is in the
  // folder, so 80 alone is found.
  EXPECT_TRUE(web.GetServerHexFileNames("A", _MULTI, 32, {70, 80}, found, files, time, status));
  EXPECT_EQ(found, std::vector<int>{80});
  EXPECT_EQ(files, std::vector<std::string>{"A_Multi_32_8.Hex"});
  EXPECT_EQ(Requests(),
            (std::vector<std::string>{"HEAD /vornix32/firmware/A_Multi_32_7.Hex", "HEAD /vornix32/firmware/A_Multi_32_8.Hex"}));
  // A layout with a path or URL character is refused before any request, so the log stays at two
  // lines.
  for (const std::string layout : {"../A", "A/B", "A B", "A#B", "A%2F"})
    EXPECT_FALSE(web.GetServerHexFileNames(layout, _MULTI, 32, {70, 80}, found, files, time, status)) << layout;
  EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(UpdateServer, DownloadShowsProgressAndCanBeAborted) {
  auto server = Start({"--plain"});
  TScriptedInteraction ui;
  {
    TWebHandler web(Settings);
    // This is the name shown in the progress text.
    web.SetFilename("big.Hex");
    std::string body;
    int status = 0;
    EXPECT_TRUE(web.LoadServerFile(Settings.FirmwareUrl, "big.Hex", body, status));
    EXPECT_EQ(body.size(), 300000u);
  }
  ASSERT_FALSE(ui.ProgressStates.empty());
  EXPECT_EQ(ui.ProgressEvents.front(), "open");
  EXPECT_EQ(ui.ProgressEvents.back(), "close");
  // 300000 bytes divided by 1048576 is 0.286, shown rounded as 0.29 MB.
  EXPECT_EQ(ui.ProgressStates.back().Info, ExpandEscapes("Downloading: big.Hex\\n(0.29 MB total)"));
  // The first state already offers the cancel button.
  EXPECT_TRUE(ui.ProgressStates.front().ShowButton);

  // The person cancels and confirms.
  ui.ProgressEvents.clear();
  // The abort question is answered yes.
  ui.ExpectQuestion(TQuestionKind::qkWarningYesNo, "Do you really want to abort the current download?", true);
  bool cancelled = false;
  // Only the first progress update aborts, so the question comes up once.
  ui.OnProgressChanged = [&](const TProgressState&) {
    if (!cancelled) {
      cancelled = true;
      AbortProgress();
    }
  };
  TWebHandler web(Settings);
  std::string body;
  int status = 0;
  // An aborted download fails with this body, Aborted reports it, and the progress box is still
  // closed.
  EXPECT_FALSE(web.LoadServerFile(Settings.FirmwareUrl, "big.Hex", body, status));
  EXPECT_EQ(body, "Operation aborted by user.");
  EXPECT_TRUE(web.Aborted());
  EXPECT_EQ(ui.ProgressEvents.back(), "close");
}

TEST_F(UpdateServer, RepliesAreCappedAndBlanksRefused) {
  // A 70000-character text makes the status reply larger than the client accepts by default.
  auto server = Start({"--token", "OK", "--plain", "--text", std::string(70000, 't')});
  std::string token, text, url;
  TWebHandler web(Settings);
  EXPECT_FALSE(web.CheckStatus(token, text, url, 0));
  EXPECT_EQ(text, FormatMsg("Unable to establish server connection! \\n(%s)", "Reply too large."));
  // With the cap at 1000 bytes, the 300000-byte file is too large as well.
  web.SetMaxReplySize(1000);
  std::string body;
  int status = 0;
  EXPECT_FALSE(web.LoadServerFile(Settings.FirmwareUrl, "big.Hex", body, status));
  EXPECT_EQ(body, FormatMsg("Unable to establish server connection! \\n(%s)", "Reply too large."));
  // A space in the file name is refused before any request, with a message of its own and no space
  // before its line break.
  EXPECT_FALSE(web.LoadServerFile(Settings.FirmwareUrl, "a b.Hex", body, status));
  EXPECT_EQ(body, FormatMsg("Unable to establish server connection!\\n%s",
                            "Internal Error, wrong character in server connection string!"));
  // Only the status request and the big.Hex request reached the server.
  EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(UpdateServer, BackgroundCheckHandsItsResultOver) {
  auto server = Start({"--token", "OK", "--key", kKey});
  std::mutex lock;
  std::condition_variable done;
  std::optional<TStatusCheckResult> delivered;
  {
    TBackgroundUpdateCheck check;
    // The callback stores the result under the lock and wakes the waiter; the wait predicate also
    // catches a result that arrived before the wait began.
    check.Start(Settings, [&](const TStatusCheckResult& r) {
      std::lock_guard g(lock);
      delivered = r;
      done.notify_all();
    });
    std::unique_lock g(lock);
    ASSERT_TRUE(done.wait_for(g, std::chrono::seconds(60), [&] { return delivered.has_value(); }));
  }
  EXPECT_TRUE(delivered->Passed);
  TScriptedInteraction ui;
  // The handed-over result is presented like one returned by RunStatusCheck.
  EXPECT_TRUE(PresentStatusCheck(ucAutomatic, *delivered));
}

// An HTTP client that takes every option but the hook through which the
// server's certificate is checked, as one built on another TLS library does.
namespace refusing {
// Counts Perform calls, that is, requests that would have gone out.
int Performed = 0;
// Its address serves as the handle; none of these functions reads through it.
int Handle = 0;
CURL* Init() { return reinterpret_cast<CURL*>(&Handle); }
// Every option is accepted except the certificate-check hook, which reports CURLE_NOT_BUILT_IN.
CURLcode Setopt(CURL*, CURLoption option, ...) { return option == CURLOPT_SSL_CTX_FUNCTION ? CURLE_NOT_BUILT_IN : CURLE_OK; }
CURLcode Perform(CURL*) {
  ++Performed;
  return CURLE_OK;
}
CURLcode Getinfo(CURL*, CURLINFO, ...) { return CURLE_OK; }
void Cleanup(CURL*) {}
const char* Strerror(CURLcode) { return "error"; }
CURLU* UrlNew() { return nullptr; }
} // namespace refusing

TEST(WebHandlerClient, AClientThatCannotCheckTheCertificateIsNeverUsed) {
  // The fake functions fill the table, and the last four entries are left null.
  const TCurlLibrary library{refusing::Init,    refusing::Setopt, refusing::Perform, refusing::Getinfo, refusing::Cleanup,
                             refusing::Strerror, refusing::UrlNew, nullptr,          nullptr,           nullptr,
                             nullptr};
  // Installs the fake library and a probe that says online, so the offline check cannot stop the
  // request first; both are reset when the test ends.
  struct TScope {
    explicit TScope(const TCurlLibrary& l) {
      SetCurlLibrary(&l);
      SetInternetProbe([] { return true; });
    }
    ~TScope() {
      SetCurlLibrary(nullptr);
      SetInternetProbe(nullptr);
    }
  } scope(library);
  TServerSettings settings;
  settings.FirmwareUrl = "https://updates.example/firmware/";
  TWebHandler web(settings);
  std::string body;
  int status = -1;
  EXPECT_FALSE(web.LoadServerFile(settings.FirmwareUrl, "A_Multi_32_8.Hex", body, status));
  // The refused certificate hook must stop the request before Perform is ever called.
  EXPECT_EQ(refusing::Performed, 0) << "nothing may be sent";
  EXPECT_NE(body.find("The HTTP client cannot check the server's certificate."), std::string::npos) << body;
}

} // namespace
} // namespace vornix
