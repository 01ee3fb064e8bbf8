/*
 * Keeps the list of firmware images the program can flash, gathered from three places. These are
 * the bundled container, whose index InitFirmware reads; .hex files under an external folder; and
 * files a firmware server offers for one layout and mode. Each entry gets a process-wide Id from
 * NewEntry, and its bytes are fetched on demand by LoadVornixHexResAsBinString from whichever
 * source it came from. InitFirmware must succeed first: it clears the list, loads the container,
 * adds external files and sorts, and AddServerHexToList refuses to run before that. One shared
 * instance sits behind FirmwareHexFiles and can be freed or swapped.
 */
#include "firmware/firmware_hex_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>

#include "base/app_folders.h"
#include "base/file_read.h"
#include "base/format.h"
#include "base/platform.h"
#include "base/startup.h"
#include "base/text.h"
#include "base/user_interaction.h"
#include "core/vornix.h"
#include "firmware/firmware_container.h"
#include "firmware/firmware_rev.h"
#include "firmware/hex_file.h"
#include "firmware/update_check.h"
#include "log/message_log.h"

namespace vornix {

namespace {

// Milliseconds on a monotonic clock, used only for differences: the elapsed scan time and the
// server recheck interval.
std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void LogContainerFailure(const std::string& what, const std::string& detail) {
  if (!LogIsOn()) return;
  LogNavy(std::string(kFirmwareContainerName) + " ");
  LogRedLine(what);
  if (detail.empty()) return;
  LogIndent();
  LogNavyLine(detail);
  LogOutdent();
}

class TWebFirmwareServer final : public TFirmwareServer {
public:
  // The time and status from the server call are discarded; only the found sub-revisions and file
  // names reach the caller.
  bool FindHexFiles(const std::string& layout, TESCMode mode, int mainRev, const std::vector<int>& subRevisions,
                    std::vector<int>& subRevisionsFound, std::vector<std::string>& fileNames) override {
    std::int64_t time = 0;
    int status = 0;
    return GetServerHexFiles(layout, mode, mainRev, subRevisions, subRevisionsFound, fileNames, time, status);
  }
  bool LoadHexFile(const std::string& fileName, std::string& text, std::string& errorMsg) override {
    int status = 0;
    std::int64_t time = 0;
    if (LoadServerHexFile(fileName, text, status, time)) return true;
    // On failure, the text LoadServerHexFile filled in is passed on as the error message.
    errorMsg = text;
    text.clear();
    return false;
  }
};

std::unique_ptr<TFirmwareHexFiles> gFirmwareHexFiles;

} // namespace

std::unique_ptr<TVornixResource> TFirmwareHexFiles::NewEntry() {
  // Shared by all lists. The counter starts at 0 and is pre-incremented, so the first Id is 1 and
  // 0 never names an entry, which FindHexListIndexById relies on.
  static std::atomic<TFirmwareEntryId> last{0};
  auto item = std::make_unique<TVornixResource>();
  item->Id = ++last;
  return item;
}

std::shared_ptr<TFirmwareServer> WebFirmwareServer() { return std::make_shared<TWebFirmwareServer>(); }

TFirmwareHexFiles::TFirmwareHexFiles()
    : TFirmwareHexFiles(ProgramFolder() + kFirmwareContainerName, AppFolders().ExternalFirmwareFolder) {}

TFirmwareHexFiles::TFirmwareHexFiles(std::string containerFile, std::string hexPath, std::shared_ptr<TFirmwareServer> server)
    : FContainerFile(std::move(containerFile)), FHexPath(std::move(hexPath)),
      FServer(server ? std::move(server) : WebFirmwareServer()), FClock(SteadyMs) {}

TFirmwareHexFiles::~TFirmwareHexFiles() {
  ClearHexList();
  CloseFile();
  ClearServerTimoutList();
}

void TFirmwareHexFiles::ClearHexList() { FHexList.clear(); }

void TFirmwareHexFiles::ClearServerTimoutList() { FServerCheckedAr.clear(); }

bool TFirmwareHexFiles::OpenFile() {
  // A stream that is already open counts as success; FIsOpenRead is cleared before a fresh
  // attempt.
  if (FFileStream.is_open()) return true;
  FIsOpenRead = false;
  std::error_code ec;
  // A missing file is only logged, while a file that exists but will not open is also shown to the
  // user.
  if (!std::filesystem::is_regular_file(FContainerFile, ec)) {
    LogContainerFailure("FAILED to load",
                        FormatMsg("Load Hex Library File Error: Unable to load \"%s\".", kFirmwareContainerName));
    return false;
  }
  FFileStream.open(FContainerFile, std::ios::binary);
  if (!FFileStream.is_open()) {
    LogContainerFailure("FAILED to load", "");
    ShowError(FormatMsg("Load Hex Library File Error: Unable to load \"%s\".", kFirmwareContainerName));
    return false;
  }
  FIsOpenRead = true;
  return true;
}

void TFirmwareHexFiles::CloseFile() {
  if (FFileStream.is_open()) FFileStream.close();
  // Resets the eof and fail flags, so the stream can be reopened and seeked.
  FFileStream.clear();
  FIsOpenRead = false;
}

// Reads the whole file, lets ReadContainerIndex check it and turns each index entry into a list
// item; the caller must have opened the stream.
bool TFirmwareHexFiles::ReadContainer() {
  using R = TContainerIndex::TResult;
  TBytes data;
  FFileStream.seekg(0, std::ios::end);
  const std::streamoff size = FFileStream.tellg();
  // A container holds a few hundred images; a file far larger is none, and
  // is not read whole.
  constexpr std::streamoff kMaxContainerSize = std::streamoff{256} << 20;
  // tellg gives -1 on failure, so a negative size is refused along with files over 256 MiB.
  if (size < 0 || size > kMaxContainerSize) return false;
  data.resize(static_cast<std::size_t>(size));
  FFileStream.seekg(0);
  if (!FFileStream.read(reinterpret_cast<char*>(data.data()), size)) return false;

  const TContainerIndex index = ReadContainerIndex(data);
  // The version is stored even on failure, so the mismatch message can name it.
  FDLLVersion = index.Version;
  switch (index.Result) {
  case R::TooShort: return false;
  case R::BadMagic: ShowError("Hex library seems to be corrupt, please download again!"); return false;
  case R::BadVersion: {
    const std::string message = FormatMsg("Hex library version %d does not match the required version!", FDLLVersion);
    LogContainerFailure("FAILED to load", message);
    ShowError(message);
    return false;
  }
  case R::BadDigest:
    // Told, but start-up goes on with an empty list.
    ShowError("Hex library seems to be corrupt, please download again!\\n\\nOperation aborted");
    return false;
  case R::BadIndex:
  // BadIndex continues here so the log still shows the stored count before the load is reported as
  // failed below.
  case R::Ok: break;
  }

  if (LogIsOn()) {
    LogNavyLine("Loading Hex list: ");
    LogIndent();
    std::int32_t count = 0;
    // Reads the stored image count directly from the four bytes after the header, because a
    // BadIndex result has no entries; bytes 03 00 00 00 log 3 files.
    if (data.size() >= kContainerHeaderSize + 4)
      for (int i = 0; i < 4; ++i)
        count |= static_cast<std::int32_t>(data[kContainerHeaderSize + static_cast<std::size_t>(i)]) << (8 * i);
    LogNavyLine(FormatMsg("Reading Info for: %d files", count));
    LogOutdent();
  }
  if (index.Result != R::Ok) {
    LogContainerFailure("FAILED to load", "");
    return false;
  }
  for (const auto& e : index.Entries) {
    auto item = NewEntry();
    item->ESCMode = e.ESCMode;
    item->FirmwareRev = e.FirmwareRev;
    item->ESCLayout = e.ESCLayout;
    item->IdxStartHex = e.IdxStartHex;
    item->LenHex = e.LenHex;
    // Container entries carry no revision text, so it is derived from the number.
    item->FirmwareRevStr = FirmwareRevText(e.FirmwareRev);
    item->Description = BuildDescription(item.get());
    FHexList.push_back(std::move(item));
  }
  // Index offsets are relative to the end of the index; this base is added to them when an image
  // is read.
  FHexFileStartOffet = index.HexFileStartOffset;
  return true;
}

// Rebuilds the list from scratch. The stream is closed on every path, including an exception,
// which is rethrown. On failure the list is left empty and the loaded flag stays false.
bool TFirmwareHexFiles::InitFirmware() {
  ClearHexList();
  FIsHexListLoaded = false;
  CloseFile();
  if (!OpenFile()) return false;
  bool result = false;
  try {
    result = ReadContainer();
  } catch (...) {
    CloseFile();
    throw;
  }
  CloseFile();
  if (!result) {
    ClearHexList();
    return false;
  }
  if (LogIsOn()) {
    LogNavy(std::string(kFirmwareContainerName) + " ");
    LogGreenLine("LOADED");
    LogIndent();
    LogNavy("Version:");
    LogGreenLine(std::to_string(FDLLVersion));
    LogOutdent();
  }
  FIsHexListLoaded = true;
  // External files are added only after a good container load, and their outcome does not change
  // the return value.
  AddExternalHexToList();
  SortHexList();
  return true;
}

bool TFirmwareHexFiles::AddExternalHexToList() {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Nothing is scanned when no folder is configured or the folder does not exist.
  if (FHexPath.empty() || !fs::is_directory(FHexPath, ec)) return false;
  const bool logging = LogIsOn();
  const std::int64_t start = FClock();
  if (logging) {
    LogBlackLine("Check Vornix32 ext. Hex files: ");
    LogIndent();
  }

  std::vector<std::string> files;
  // The error-code form keeps an unreadable directory from throwing; an error ends the walk there
  // but keeps the files found so far.
  for (fs::recursive_directory_iterator it(FHexPath, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code fileError;
    if (it->is_regular_file(fileError) && SameText(it->path().extension().string(), ".hex")) files.push_back(it->path().string());
  }
  // Files are handled in sorted order, so when two files share revision, layout and mode, the
  // later one replaces the earlier one.
  std::sort(files.begin(), files.end());

  int added = 0, skipped = 0, replaced = 0;
  TVornix settings;
  for (const auto& file : files) {
    // Boot images are skipped by name, case-insensitively, without counting them.
    if (UpperCase(file).find("_BOOT.") != std::string::npos) continue;
    // One bad file is skipped and named; the scan goes on with the next.
    const auto text = ReadFileBytes(file, kHexFileLimit);
    TBytes image;
    try {
      if (!text) throw std::runtime_error("unreadable");
      image = ParseHexImage(*text);
    } catch (const std::exception& e) {
      if (logging) {
        LogRed(FormatMsg("Skipped \"%s\": ", file));
        LogRedLine(e.what());
      }
      ++skipped;
      continue;
    }
    // An empty image is neither added nor counted as skipped.
    if (image.empty()) continue;
    // Only images whose setup block reads back are listed; that block supplies the layout, mode
    // and revision copied below.
    if (settings.ReadSetupFromBinString(image, false) != _SetupReadSuccess) {
      ++skipped;
      continue;
    }
    // Images of the wrong release kind are dropped without counting them.
    if (settings.IsWrongReleaseKind()) continue;
    auto item = NewEntry();
    item->ESCLayout = TextToBytes(settings._Eep_ESC_Layout());
    item->ESCMode = settings.ESC_Mode();
    item->FirmwareRevStr = settings.FirmwareRevStr();
    item->FirmwareRev = settings.FirmwareRev();
    item->LocalFileName = file;
    // The trailing " ~" marks an entry read from a local file.
    item->Description = BuildDescription(item.get()) + " ~";
    const int found = FindHexListIndexByFWRev(item->FirmwareRev, item->ESCLayout, static_cast<TESCMode>(item->ESCMode));
    if (found < 0) {
      FHexList.push_back(std::move(item));
      ++added;
      if (logging && LogDetailLevel() >= 2) {
        LogBlack("Found: ");
        LogGreenLine(settings.GetShortInfoString());
      }
    } else {
      // A local file takes the place of the container or earlier entry with the same revision,
      // layout and mode; the old item and its Id are gone, and the new item has a new Id.
      FHexList[static_cast<std::size_t>(found)] = std::move(item);
      ++replaced;
    }
  }

  if (logging) {
    LogBlack("Time elapsed (ms): ");
    LogBlueLine(std::to_string(FClock() - start));
    LogBlack("Found new: ");
    LogGreenLine(std::to_string(added));
    if (skipped > 0) {
      LogBlack("Skipped: ");
      LogRedLine(std::to_string(skipped));
    }
    if (replaced > 0) {
      LogBlack("Replaced: ");
      LogBlueLine(std::to_string(replaced));
    }
    LogOutdent();
  }
  // True when the scan added, replaced or skipped at least one file.
  return added + skipped + replaced > 0;
}

// Asks the server only for the sub-revisions 70 and 80 of main revision 32 that the list lacks for
// this layout and mode. Layouts of one character or fewer are refused.
bool TFirmwareHexFiles::AddServerHexToList(const std::string& ESCLayout, TESCMode ESCMode) {
  if (!FIsHexListLoaded || ESCLayout.size() <= 1) return false;
  const TBytes layout = TextToBytes(ESCLayout);
  std::vector<int> subRevisions;
  for (int sub : {70, 80})
    if (FindHexListIndexByFWRev(3200 + sub, layout, ESCMode) < 0) subRevisions.push_back(sub);
  if (subRevisions.empty()) return false;

  const std::int64_t now = FClock();
  // Keeps one record per layout and mode. A record younger than kServerCheckIntervalMs blocks a
  // new request; an older one is removed and re-added after the query.
  for (auto it = FServerCheckedAr.begin(); it != FServerCheckedAr.end(); ++it)
    if (it->ESCLayout == ESCLayout && it->ESCMode == ESCMode) {
      if (now - it->SearchTime < kServerCheckIntervalMs) return false;
      FServerCheckedAr.erase(it);
      break;
    }

  std::vector<int> found;
  std::vector<std::string> files;
  // The return value is ignored: an empty answer leaves found and files empty, and the layout is
  // still recorded as checked below.
  FServer->FindHexFiles(ESCLayout, ESCMode, 32, subRevisions, found, files);
  int added = 0;
  // found and files are paired by position, and items beyond the shorter vector are ignored.
  for (std::size_t i = 0; i < files.size() && i < found.size(); ++i) {
    auto item = NewEntry();
    item->ESCMode = ESCMode;
    item->FirmwareRev = 32 * 100 + found[i];
    item->FirmwareRevStr = FirmwareRevText(item->FirmwareRev);
    item->ESCLayout = layout;
    item->ServerFileName = files[i];
    item->Description = BuildDescription(item.get()) + " ~sv";
    // An item the list already holds is dropped, though it has already used up an Id.
    if (FindHexListIndexByFWRev(item->FirmwareRev, layout, ESCMode) >= 0) continue;
    FHexList.push_back(std::move(item));
    ++added;
  }
  // The check is recorded even when nothing was found, so the server is not asked again for this
  // layout and mode until the interval has passed.
  FServerCheckedAr.push_back({ESCLayout, ESCMode, FClock()});
  if (added == 0) return false;
  SortHexList();
  return true;
}

void TFirmwareHexFiles::SortHexList() {
  // Orders by layout (case-insensitive, ascending), then mode ascending, then newest revision
  // first, then local file name. The sort is stable, so entries equal on all four keys keep their
  // order.
  std::stable_sort(FHexList.begin(), FHexList.end(), [](const auto& a, const auto& b) {
    if (const int c = CompareText(BytesToText(a->ESCLayout), BytesToText(b->ESCLayout)); c != 0) return c < 0;
    if (a->ESCMode != b->ESCMode) return a->ESCMode < b->ESCMode;
    if (a->FirmwareRev != b->FirmwareRev) return a->FirmwareRev > b->FirmwareRev;
    return a->LocalFileName < b->LocalFileName;
  });
}

// Reads len raw bytes of HEX text at an absolute offset in the container, reopening it when
// needed; the file stays open afterwards.
TBytes TFirmwareHexFiles::LoadVornixHexResAsHexString(std::int64_t Offset, std::int32_t len) {
  if (Offset < 0 || len <= 0 || !OpenFile()) return {};
  TBytes text(static_cast<std::size_t>(len));
  // Clears flags left by an earlier failed read so the seek can succeed.
  FFileStream.clear();
  FFileStream.seekg(Offset);
  if (!FFileStream.read(reinterpret_cast<char*>(text.data()), len)) {
    // The file changed since its index was read.
    FFileStream.clear();
    return {};
  }
  return text;
}

// Picks the source by which field is set: a container length first, then a local file, then a
// server file. A server file's text is downloaded once and cached in HexBytes. The HEX text is
// converted to binary; the result is empty when nothing could be read.
TBytes TFirmwareHexFiles::LoadVornixHexResAsBinString(int HexListIndex) {
  if (HexListIndex < 0 || HexListIndex >= Count()) return {};
  TVornixResource& item = *FHexList[static_cast<std::size_t>(HexListIndex)];
  TBytes text;
  if (item.LenHex > 0) {
    text = LoadVornixHexResAsHexString(FHexFileStartOffet + item.IdxStartHex, item.LenHex);
  } else if (!item.LocalFileName.empty()) {
    text = LoadHexFileAsHexString(item.LocalFileName);
  } else if (!item.ServerFileName.empty()) {
    if (item.HexBytes.empty()) {
      std::string body, error;
      if (FServer->LoadHexFile(item.ServerFileName, body, error)) item.HexBytes = TextToBytes(body);
      else ShowError(error);
    }
    text = item.HexBytes;
  }
  if (text.empty()) return {};
  return HexTextToBinary(text);
}

TBytes TFirmwareHexFiles::LoadHexFileAsHexString(const std::string& FileName) {
  auto bytes = ReadFileBytes(FileName, kHexFileLimit);
  return bytes ? std::move(*bytes) : TBytes{};
}

TBytes TFirmwareHexFiles::LoadHexFileAsBinString(const std::string& FileName) {
  const TBytes text = LoadHexFileAsHexString(FileName);
  if (text.empty()) return {};
  return HexTextToBinary(text);
}

int TFirmwareHexFiles::FindHexListIndexByFWRev(int aFirmwareRev, const TBytes& aESCLayout, TESCMode aESCMode) const {
  for (std::size_t i = 0; i < FHexList.size(); ++i) {
    const auto& e = *FHexList[i];
    if (e.ESCLayout == aESCLayout && e.FirmwareRev == aFirmwareRev && e.ESCMode == aESCMode) return static_cast<int>(i);
  }
  return -1;
}

int TFirmwareHexFiles::FindHexListIndexByDescripton(const std::string& ADescripton) const {
  for (std::size_t i = 0; i < FHexList.size(); ++i)
    if (FHexList[i]->Description == ADescripton) return static_cast<int>(i);
  return -1;
}

int TFirmwareHexFiles::FindHexListIndexById(TFirmwareEntryId Id) const {
  // NewEntry never assigns 0, so Id 0 matches nothing.
  if (Id == 0) return -1;
  for (std::size_t i = 0; i < FHexList.size(); ++i)
    if (FHexList[i]->Id == Id) return static_cast<int>(i);
  return -1;
}

std::string TFirmwareHexFiles::BuildDescription(const TVornixResource* pItem) {
  if (!pItem) return {};
  return "[Rev: " + pItem->FirmwareRevStr + "] " + BytesToText(pItem->ESCLayout);
}

const TVornixResource* TFirmwareHexFiles::Item(int index) const {
  return index >= 0 && index < Count() ? FHexList[static_cast<std::size_t>(index)].get() : nullptr;
}

std::uint8_t TFirmwareHexFiles::GetESCMode(int Index) const { return Item(Index) ? Item(Index)->ESCMode : 0; }
std::int32_t TFirmwareHexFiles::GetFirmwareRev(int Index) const { return Item(Index) ? Item(Index)->FirmwareRev : 0; }
// A non-zero last decimal digit marks a beta: 3271 counts as beta, 3270 does not.
bool TFirmwareHexFiles::GetIsBetaRev(int Index) const { return Item(Index) && Item(Index)->FirmwareRev % 10 > 0; }
std::string TFirmwareHexFiles::GetFirmwareRevStr(int Index) const { return Item(Index) ? Item(Index)->FirmwareRevStr : ""; }
TBytes TFirmwareHexFiles::GetESCLayout(int Index) const { return Item(Index) ? Item(Index)->ESCLayout : TBytes{}; }
std::int32_t TFirmwareHexFiles::GetIdxStartHex(int Index) const { return Item(Index) ? Item(Index)->IdxStartHex : 0; }
std::int32_t TFirmwareHexFiles::GetLenHex(int Index) const { return Item(Index) ? Item(Index)->LenHex : 0; }
std::string TFirmwareHexFiles::GetLocalFileName(int Index) const { return Item(Index) ? Item(Index)->LocalFileName : ""; }
std::string TFirmwareHexFiles::GetServerFileName(int Index) const { return Item(Index) ? Item(Index)->ServerFileName : ""; }
std::string TFirmwareHexFiles::GetDescription(int Index) const { return Item(Index) ? Item(Index)->Description : ""; }
TFirmwareEntryId TFirmwareHexFiles::GetId(int Index) const { return Item(Index) ? Item(Index)->Id : 0; }
TBytes TFirmwareHexFiles::GetHexBytes(int Index) const { return Item(Index) ? Item(Index)->HexBytes : TBytes{}; }

void TFirmwareHexFiles::SetHexBytes(int Index, const TBytes& Value) {
  if (Index >= 0 && Index < Count()) FHexList[static_cast<std::size_t>(Index)]->HexBytes = Value;
}

TFirmwareHexFiles& FirmwareHexFiles() {
  // Created on first use with the default container and folder.
  if (!gFirmwareHexFiles) gFirmwareHexFiles = std::make_unique<TFirmwareHexFiles>();
  return *gFirmwareHexFiles;
}

void FreeFirmwareHexFiles() { gFirmwareHexFiles.reset(); }

std::unique_ptr<TFirmwareHexFiles> ReplaceFirmwareHexFiles(std::unique_ptr<TFirmwareHexFiles> list) {
  // Installs the given list and returns the previous one, which is null if none had been created.
  std::swap(gFirmwareHexFiles, list);
  return list;
}

} // namespace vornix
