/*
 * Makes HTTPS requests to the update server through the curl interface that CurlLibrary returns,
 * and reads the enciphered status reply. Request is the one path for every transfer. It checks the
 * name and the connection, sets up curl with TLS hooks, and routes curl's callbacks WriteBody and
 * TransferInfo into OnBodyBytes and OnTransferProgress. It then maps the outcome to a message and
 * a status. During the handshake, SetUpTls stores the handler in the SSL_CTX so VerifyPeer can
 * match the server certificate's subject against the settings. CheckStatus caps the reply size and
 * passes the body through ParseStatusReply, DecipherReply and ParseStatusText. The per-request
 * members (FCurl, FBody, flags) mean one handler serves one request at a time.
 */
#include "firmware/web_handler.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "base/format.h"
#include "base/product.h"
#include "base/text.h"
#include "base/user_interaction.h"
#include "firmware/curl_library.h"
#include "firmware/firmware_rev.h"
#include "firmware/internet_probe.h"
#include "firmware/reply_cipher.h"

namespace vornix {

namespace {

// Whether the expected size exceeds 100 KiB is passed to ShowProgress.
constexpr std::int64_t kProgressBarMinSize = 102400;
// A status reply is a short enciphered text, so its transfer is stopped beyond 64 KiB.
constexpr std::size_t kMaxStatusReplySize = 64 * 1024;
constexpr long kVerifyDepth = 5;
// A deciphered reply must start with one of these tokens.
constexpr const char* kReplyTokens[] = {"OK>", "MAY_UPDATE>", "UPDATE>"};
constexpr const char* kReplyNotEnciphered = "Unable to verify the server's reply!\\nIt is not enciphered with the expected key.";
constexpr const char* kReplyWithoutAnswer = "Unable to verify the server's reply!\\nIt carries no known answer.";

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One ex-data slot for the whole process, allocated on first use. The static's initialisation runs
// only once, even when threads race.
int HandlerIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Each subject entry as a short field name ("O", "CN") and its UTF-8 value. An unknown object gets
// an empty field name, which matches no expected field.
std::vector<TSubjectEntry> SubjectEntries(const X509_NAME* name) {
  std::vector<TSubjectEntry> entries;
  for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
    const int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    // A value that cannot be read matches nothing.
    if (length < 0) continue;
    entries.push_back({nid == NID_undef ? std::string() : OBJ_nid2sn(nid),
                       std::string(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length))});
    OPENSSL_free(utf8);
  }
  return entries;
}

// The TLS layer's own verdict first; the server's own certificate must then
// also carry the expected subject.
int VerifyPeer(int preverifyOk, X509_STORE_CTX* store) {
  // OpenSSL's own verdict on the chain comes first. Intermediate and root certificates (depth
  // above 0) need nothing more, and only the server's certificate is checked against the settings.
  if (!preverifyOk) return 0;
  if (X509_STORE_CTX_get_error_depth(store) != 0) return 1;
  // The handler comes from the SSL_CTX slot that SetUpTls filled. Without it, the certificate is
  // refused.
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  const auto* handler =
      ssl ? static_cast<const TWebHandler*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), HandlerIndex())) : nullptr;
  X509* cert = X509_STORE_CTX_get_current_cert(store);
  if (handler && cert && ServerSubjectMatches(handler->Settings(), SubjectEntries(X509_get_subject_name(cert)))) return 1;
  // Marking an application error makes the handshake fail with a reason rather than a plain
  // rejection.
  X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

// Curl calls this with OpenSSL's SSL_CTX before the handshake. The handler is the
// CURLOPT_SSL_CTX_DATA value Request sets, namely this.
CURLcode SetUpTls(CURL*, void* sslCtx, void* handler) {
  auto* ctx = static_cast<SSL_CTX*>(sslCtx);
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_ex_data(ctx, HandlerIndex(), handler);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, VerifyPeer);
  SSL_CTX_set_verify_depth(ctx, kVerifyDepth);
  return CURLE_OK;
}

// Returning fewer bytes than were given makes curl stop the transfer with a write error. Request
// reports FTooLarge before it looks at that error.
std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* handler) {
  return static_cast<TWebHandler*>(handler)->OnBodyBytes(data, size * count) ? size * count : 0;
}

// A non-zero return aborts the transfer.
int TransferInfo(void* handler, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  return static_cast<TWebHandler*>(handler)->OnTransferProgress(dltotal, dlnow) ? 0 : 1;
}

// Any reason that contains the product's name, in any case, is replaced by "Server error".
std::string ConnectionFailure(const std::string& reason) {
  // The server's own words may name it; the product word stands for that.
  if (LowerCase(reason).find("vornix") != std::string::npos)
    return FormatMsg("Unable to establish server connection! \\n(%s)", "Server error");
  return FormatMsg("Unable to establish server connection! \\n(%s)", reason);
}

bool HasUnsafeRequestCharacter(const std::string& text) {
  for (unsigned char c : text)
    if (c <= ' ' || c == 0x7F) return true;
  return false;
}

} // namespace

// A leading "O=" is stripped from the expected organisation. The O must match one entry exactly,
// and the CN must match one of the two names. An empty expected value never matches, so an empty
// organisation refuses every certificate. With "O=Example" as the setting, the entry
// {"O","Example"} matches.
bool ServerSubjectMatches(const TServerSettings& settings, const std::vector<TSubjectEntry>& subject) {
  std::string_view organisation = settings.CertOrganisation;
  if (organisation.starts_with("O=")) organisation.remove_prefix(2);
  const auto has = [&](std::string_view field, std::string_view value) {
    return !value.empty() && std::any_of(subject.begin(), subject.end(),
                                         [&](const TSubjectEntry& e) { return e.Field == field && e.Value == value; });
  };
  return has("O", organisation) && (has("CN", settings.CertName1) || has("CN", settings.CertName2));
}

// The time-outs are taken from the settings once, at construction.
TWebHandler::TWebHandler(TServerSettings settings, bool interactive)
    : FSettings(std::move(settings)), FInteractive(interactive), FConnectTimeoutMs(FSettings.ConnectTimeoutMs),
      FReadTimeoutMs(FSettings.ReadTimeoutMs) {}

// Closes a progress display still open and wipes any body left from a request.
TWebHandler::~TWebHandler() {
  CloseProgressDisplay();
  WipeText(FBody);
}

// A chunk that would pass the cap is refused whole; none of it is appended.
bool TWebHandler::OnBodyBytes(const char* data, std::size_t size) {
  if (FBody.size() + size > FMaxReplySize) {
    FTooLarge = true;
    return false;
  }
  FBody.append(data, size);
  return true;
}

// Curl calls this repeatedly during the transfer, and false makes curl abort. The read time-out,
// user abort and the cancel flag all stop the transfer here.
bool TWebHandler::OnTransferProgress(std::int64_t total, std::int64_t now) {
  const std::int64_t t = NowMs();
  // The flag that SetCancelFlag installs is read on each report.
  if (FAborted || (FCancel && *FCancel)) return false;
  // The read time-out counts silence once the connection stands.
  curl_off_t connected = 0;
  // The TLS connect time stays 0 until the handshake is done, so before that only the connect
  // time-out applies.
  CurlLibrary()->EasyGetinfo(static_cast<CURL*>(FCurl), CURLINFO_APPCONNECT_TIME_T, &connected);
  if (connected > 0) {
    // A changed byte count restarts the silence clock, and so does the first report after
    // connecting, since FLastActivityMs starts at 0. With ReadTimeoutMs 30000, more than 30 s
    // without new bytes sets FReadTimedOut and aborts.
    if (now != FLastBytes || FLastActivityMs == 0) {
      FLastBytes = now;
      FLastActivityMs = t;
    } else if (t - FLastActivityMs > FReadTimeoutMs) {
      FReadTimedOut = true;
      return false;
    }
  }
  // Progress is shown only for interactive GET requests, once a size or the first bytes are known.
  if (!FHead && FInteractive) {
    if (!FProgressOpen && (total > 0 || now > 0)) {
      FExpectedSize = total;
      OpenProgress();
    }
    // The progress value is clamped to INT32_MAX for very large downloads.
    if (FProgressOpen && ProgressShown()) SetProgress(static_cast<int>(std::min<std::int64_t>(now, INT32_MAX)));
    // Processing messages keeps the window responsive and lets the abort button's callback run
    // during the transfer.
    UserInteraction().ProcessMessages();
  }
  return !FAborted;
}

void TWebHandler::OpenProgress() {
  FProgressOpen = true;
  // An unknown size (0) still gives a range of at least 1.
  const int max = static_cast<int>(std::min<std::int64_t>(std::max<std::int64_t>(FExpectedSize, 1), INT32_MAX));
  // The abort button only sets FAborted after confirmation. The next progress report then stops
  // the transfer.
  ShowProgress(max, FExpectedSize > kProgressBarMinSize, true, [this] {
    if (AskWarningYesNo("Do you really want to abort the current download?")) FAborted = true;
  });
  if (FFilename.empty()) SetProgressText("Getting data...");
  else SetProgressText(FormatMsg("Downloading: %s\\n(%f MB total)", FFilename, static_cast<double>(FExpectedSize) / 1048576.0));
}

// Safe to call again: a second call finds the display already closed.
void TWebHandler::CloseProgressDisplay() {
  if (!FProgressOpen) return;
  FProgressOpen = false;
  CloseProgress();
}

bool TWebHandler::Request(bool head, const std::string& url, const std::string& fileName, std::string& resMsg, int& statusCode) {
  // Outputs and per-request state are reset first, so an early return never leaves values from an
  // earlier request.
  FExpectedSize = 0;
  FAborted = false;
  FElapsedTime = 0;
  statusCode = 0;
  resMsg.clear();
  // Only the file name is checked here; the base address comes from the settings.
  if (HasUnsafeRequestCharacter(fileName)) {
    resMsg =
        FormatMsg("Unable to establish server connection!\\n%s", "Internal Error, wrong character in server connection string!");
    return false;
  }

  std::string address = url + fileName;
  // A server on this computer is tried without asking whether an internet connection exists.
  if (!IsLoopbackUrl(address) && !InternetConnectionAvailable()) {
    WipeText(address);
    resMsg = FormatMsg("Unable to establish server connection!\\n\\n%s", "No internet connection available");
    return false;
  }
  const std::int64_t start = NowMs();
  std::string unavailable;
  // When curl cannot be had, CurlLibrary fills unavailable with the reason.
  const TCurlLibrary* http = CurlLibrary(&unavailable);
  CURL* curl = http ? http->EasyInit() : nullptr;
  if (!curl) {
    resMsg = ConnectionFailure(http ? "no HTTP client" : unavailable);
    return false;
  }
  // OnTransferProgress needs the handle to query the TLS connect time.
  FCurl = curl;
  FHead = head;
  FBody.clear();
  FTooLarge = FReadTimedOut = false;
  FLastActivityMs = 0;
  // -1 matches no byte count, so the first progress report counts as activity.
  FLastBytes = -1;

  // Without any of these the peer would not be the server the settings
  // name: a client that refuses one (one built on another TLS library has
  // no hook for the certificate check) is not used at all.
  const bool secured =
      http->EasySetopt(curl, CURLOPT_URL, address.c_str()) == CURLE_OK &&
      http->EasySetopt(curl, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
      http->EasySetopt(curl, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
      http->EasySetopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)) == CURLE_OK &&
      http->EasySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
      http->EasySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
      (FSettings.CAFile.empty() || http->EasySetopt(curl, CURLOPT_CAINFO, FSettings.CAFile.c_str()) == CURLE_OK) &&
      http->EasySetopt(curl, CURLOPT_SSL_CTX_FUNCTION, SetUpTls) == CURLE_OK &&
      http->EasySetopt(curl, CURLOPT_SSL_CTX_DATA, this) == CURLE_OK;
  // The handle is released before anything is sent.
  if (!secured) {
    http->EasyCleanup(curl);
    FCurl = nullptr;
    WipeText(address);
    resMsg = ConnectionFailure("The HTTP client cannot check the server's certificate.");
    return false;
  }
  // No signals, so curl's time-outs also work on the background check's thread.
  http->EasySetopt(curl, CURLOPT_NOSIGNAL, 1L);
  // A HEAD request, as ExistsServerFile makes, asks for the status without the body.
  http->EasySetopt(curl, CURLOPT_NOBODY, head ? 1L : 0L);
  http->EasySetopt(curl, CURLOPT_USERAGENT, (std::string(kProductName) + "/" + std::to_string(kProductVersion)).c_str());
  http->EasySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FConnectTimeoutMs));
  http->EasySetopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  http->EasySetopt(curl, CURLOPT_WRITEDATA, this);
  http->EasySetopt(curl, CURLOPT_NOPROGRESS, 0L);
  http->EasySetopt(curl, CURLOPT_XFERINFOFUNCTION, TransferInfo);
  http->EasySetopt(curl, CURLOPT_XFERINFODATA, this);
  // Curl can refuse at once a reply whose announced size already passes the cap.
  http->EasySetopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(FMaxReplySize));

  // Blocks until the transfer ends. The callbacks run on this thread meanwhile.
  const CURLcode code = http->EasyPerform(curl);
  long status = 0;
  // The status code must be read before the handle is released.
  http->EasyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  http->EasyCleanup(curl);
  FCurl = nullptr;
  CloseProgressDisplay();
  WipeText(address);

  bool ok = false;
  // Abort and cancel are tested first, because stopping from a callback also leaves a failed curl
  // code. The status code is kept for them.
  if (FAborted || (FCancel && *FCancel)) {
    resMsg = "Operation aborted by user.";
    statusCode = static_cast<int>(status);
  } else if (FReadTimedOut) {
    resMsg = ConnectionFailure("Read timed out.");
  } else if (FTooLarge || code == CURLE_FILESIZE_EXCEEDED) {
    resMsg = ConnectionFailure("Reply too large.");
  } else if (code != CURLE_OK) {
    // The library's own words for the error, never its detail buffer, which
    // would name the server.
    resMsg = ConnectionFailure(http->EasyStrerror(code));
  } else {
    statusCode = static_cast<int>(status);
    // Only 200 succeeds. Another status still returns its code and, for GET, the body as resMsg.
    // HEAD leaves resMsg empty.
    ok = status == 200;
    if (!head) resMsg = FBody;
  }
  // The body is wiped once it has been copied out.
  WipeText(FBody);
  FElapsedTime = NowMs() - start;
  return ok;
}

bool TWebHandler::LoadServerFile(const std::string& url, const std::string& FileName, std::string& resMsg, int& AStatusCode) {
  return Request(false, url, FileName, resMsg, AStatusCode);
}

bool TWebHandler::ExistsServerFile(const std::string& url, const std::string& FileName, std::string& resMsg, int& AStatusCode) {
  return Request(true, url, FileName, resMsg, AStatusCode);
}

bool TWebHandler::CheckStatus(std::string& sToken, std::string& sText, std::string& sUrl, int TestDataLen) {
  sToken.clear();
  sText.clear();
  sUrl.clear();
  // The dots are removed from the version text, so a version text like 1.2 is sent as 12.
  std::string version = ProductVersionText();
  std::erase(version, '.');
  std::string query = ".php?p=" + ProductName() + "&v=" + version;
  // A test length adds that many 'a' characters to the query.
  if (TestDataLen > 0) query += "&test=" + std::string(static_cast<std::size_t>(TestDataLen), 'a');
  std::string body;
  int status = 0;
  const std::size_t previousCap = FMaxReplySize;
  // The 64 KiB cap holds for this request only, and the previous cap is put back afterwards.
  FMaxReplySize = kMaxStatusReplySize;
  const bool ok = LoadServerFile(FSettings.StatusUrl, query, body, status);
  FMaxReplySize = previousCap;
  if (!ok) {
    sToken = "ERR>";
    // On failure the text is the error message, or the body of a reply whose status is not 200.
    sText = body.empty() ? std::string("Unable to establish server connection!") : body;
    WipeText(body);
    return false;
  }
  TStatusReply reply = ParseStatusReply(body, FSettings.ReplyKey);
  WipeText(body);
  if (!reply.Error.empty()) {
    sToken = "ERR>";
    sText = reply.Error;
    return false;
  }
  sToken = reply.Token;
  sText = reply.Text;
  sUrl = reply.Url;
  // "UPDATE>" returns false with its token set, so callers can tell it from an error.
  return sToken == "OK>" || sToken == "MAY_UPDATE>";
}

bool TWebHandler::GetServerHexFileNames(const std::string& ESC_Layout, TESCMode ESC_Mode, int FWMainRev,
                                        const std::vector<int>& FWSubRevisions, std::vector<int>& HexFileVersionsFound,
                                        std::vector<std::string>& HexFilesFound, std::int64_t& OperationTime, int& StatusCode) {
  HexFileVersionsFound.clear();
  HexFilesFound.clear();
  StatusCode = 0;
  // The layout becomes part of an address: anything beyond a plain name is
  // refused before a request is made.
  if (!IsSafeServerName(ESC_Layout)) return false;
  // One HEAD request per sub-revision. With main revision 32 and sub-revision 70, the name is
  // built for 3270.
  for (int sub : FWSubRevisions) {
    const std::string name = ServerHexFileName(ESC_Layout, ESC_Mode, FWMainRev * 100 + sub);
    std::string msg;
    const bool found = ExistsServerFile(FSettings.FirmwareUrl, name, msg, StatusCode);
    OperationTime += FElapsedTime;
    if (found) {
      HexFilesFound.push_back(name);
      HexFileVersionsFound.push_back(sub);
    }
    // A status of 0 or less means no HTTP reply came (no connection, abort), so the remaining
    // names are not tried. A 404 goes on to the next name.
    if (StatusCode <= 0) break;
  }
  return !HexFilesFound.empty();
}

int OfferedVersion(const std::string& sText) {
  const std::size_t at = sText.find("available");
  // Character 5 or later, counted from 1 as the text is read.
  if (at == std::string::npos || at + 1 < 5) return 0;
  const std::string before = Trim(sText.substr(0, at));
  const std::size_t blank = before.find_last_of(' ');
  const std::string word = blank == std::string::npos ? before : before.substr(blank + 1);
  return StrToIntIfDigits(word, 0);
}

TStatusReply ParseStatusText(std::string plain) {
  TStatusReply reply;
  // The token is everything up to and including the first '>'. Without a '>' the token stays empty
  // and the whole text is searched for fields.
  const std::size_t mark = plain.find('>');
  if (mark != std::string::npos) {
    reply.Token = plain.substr(0, mark + 1);
    plain.erase(0, mark + 1);
  }
  // A field counts only when a ';' follows its name; it ends there.
  const auto takeField = [&](const std::string& name, std::string& value) {
    const std::size_t at = plain.find(name);
    if (at == std::string::npos) return;
    const std::size_t end = plain.find(';', at + name.size());
    if (end == std::string::npos) return;
    value = plain.substr(at + name.size(), end - at - name.size());
    plain.erase(at, end + 1 - at);
  };
  takeField("text=", reply.Text);
  takeField("url=", reply.Url);
  // Whatever was not taken as a field is wiped.
  WipeText(plain);
  return reply;
}

TStatusReply ParseStatusReply(const std::string& body, const std::string& replyKeyHex) {
  TStatusReply refused;
  const auto key = ReplyKeyFromHex(replyKeyHex);
  // A key setting that does not parse gives the same error as a body that does not decipher.
  std::optional<std::string> plain = key ? DecipherReply(body, *key) : std::nullopt;
  if (!plain) {
    refused.Error = ExpandEscapes(kReplyNotEnciphered);
    return refused;
  }
  // A deciphered text starting with anything else, "ERR>" included, is refused.
  const bool known =
      std::any_of(std::begin(kReplyTokens), std::end(kReplyTokens), [&](const char* token) { return plain->starts_with(token); });
  if (!known) {
    WipeText(*plain);
    refused.Error = ExpandEscapes(kReplyWithoutAnswer);
    return refused;
  }
  return ParseStatusText(std::move(*plain));
}

bool IsSafeServerName(const std::string& name) {
  // Allows 1 to 64 letters, digits, '_', '-' and '.', with no leading dot and no "..", so a name
  // cannot leave its folder or change the address.
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.')) return false;
  return name.find("..") == std::string::npos;
}

std::string ServerHexFileName(const std::string& layout, TESCMode mode, int firmwareRev) {
  // The layout, the ESC mode's name and the revision text with '_' as separator, joined by '_' and
  // ending in ".Hex".
  return layout + "_" + ESCModeName(mode) + "_" + FirmwareRevText(firmwareRev, '_') + ".Hex";
}

} // namespace vornix
