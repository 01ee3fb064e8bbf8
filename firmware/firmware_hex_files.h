#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "core/vornix_const.h"

namespace vornix {

// Which entry of the list an image list or a row shows: kept apart from the
// entry's place, which a sort moves. No two entries of the process share one,
// also across a rebuilt list; 0 names none.
using TFirmwareEntryId = std::uint64_t;

// One image the user can flash.
struct TVornixResource {
  TFirmwareEntryId Id = 0; // given when the entry joins a list
  std::uint8_t ESCMode = 0;
  std::int32_t FirmwareRev = 0;
  TBytes ESCLayout; // 8-bit text
  std::int32_t IdxStartHex = 0;
  std::int32_t LenHex = 0; // above 0 only for container entries
  std::string LocalFileName;
  std::string ServerFileName;
  std::string FirmwareRevStr;
  std::string Description;
  TBytes HexBytes; // a server image's text once downloaded
};
using PVornixResource = TVornixResource*;

// A server lookup already made, for the throttle.
struct TServerCheckItem {
  std::string ESCLayout;
  TESCMode ESCMode = _MULTI;
  std::int64_t SearchTime = 0; // ms
};

// Where the list asks for and fetches server images.
class TFirmwareServer {
public:
  virtual ~TFirmwareServer() = default;
  // The sub-revisions found and their server file names, in the order asked.
  virtual bool FindHexFiles(const std::string& layout, TESCMode mode, int mainRev, const std::vector<int>& subRevisions,
                            std::vector<int>& subRevisionsFound, std::vector<std::string>& fileNames) = 0;
  // The Intel HEX text of a file, or false with the message to show.
  virtual bool LoadHexFile(const std::string& fileName, std::string& text, std::string& errorMsg) = 0;
};

// The update server with the settings in force.
std::shared_ptr<TFirmwareServer> WebFirmwareServer();

// The list of firmware images: the container beside the program, loose
// Intel HEX files below the external firmware folder, and images the server
// offers for a layout.
class TFirmwareHexFiles {
public:
  // The container in the program folder and the external firmware folder.
  TFirmwareHexFiles();
  TFirmwareHexFiles(std::string containerFile, std::string hexPath, std::shared_ptr<TFirmwareServer> server = nullptr);
  ~TFirmwareHexFiles();
  TFirmwareHexFiles(const TFirmwareHexFiles&) = delete;
  TFirmwareHexFiles& operator=(const TFirmwareHexFiles&) = delete;

  // (Re)builds the list from the container and the loose files. A damaged
  // container is told in a box and leaves the list empty; it never ends the
  // action that called.
  bool InitFirmware();
  // Opens the container for reading; True at once if already open.
  bool OpenFile();
  void CloseFile();
  void ClearHexList();
  void ClearServerTimoutList();
  bool AddExternalHexToList();
  bool AddServerHexToList(const std::string& ESCLayout, TESCMode ESCMode);
  void SortHexList();

  TBytes LoadVornixHexResAsHexString(std::int64_t Offset, std::int32_t len);
  TBytes LoadVornixHexResAsBinString(int HexListIndex);
  TBytes LoadHexFileAsHexString(const std::string& FileName);
  TBytes LoadHexFileAsBinString(const std::string& FileName);

  int FindHexListIndexByFWRev(int aFirmwareRev, const TBytes& aESCLayout, TESCMode aESCMode) const;
  int FindHexListIndexByDescripton(const std::string& ADescripton) const;
  // Where the entry stands now; -1 when it is no longer in the list.
  int FindHexListIndexById(TFirmwareEntryId Id) const;
  static std::string BuildDescription(const TVornixResource* pItem);
  int Count() const { return static_cast<int>(FHexList.size()); }

  std::uint8_t GetESCMode(int Index) const;
  std::int32_t GetFirmwareRev(int Index) const;
  bool GetIsBetaRev(int Index) const;
  std::string GetFirmwareRevStr(int Index) const;
  TBytes GetESCLayout(int Index) const;
  std::int32_t GetIdxStartHex(int Index) const;
  std::int32_t GetLenHex(int Index) const;
  std::string GetLocalFileName(int Index) const;
  std::string GetServerFileName(int Index) const;
  std::string GetDescription(int Index) const;
  TFirmwareEntryId GetId(int Index) const;
  TBytes GetHexBytes(int Index) const;
  void SetHexBytes(int Index, const TBytes& Value);

  bool IsHexListLoaded() const { return FIsHexListLoaded; }
  std::int32_t DLLVersion() const { return FDLLVersion; }
  const std::string& ContainerFile() const { return FContainerFile; }
  const std::string& HexPath() const { return FHexPath; }
  // Milliseconds of a monotonic clock; tests put their own in.
  void SetClock(std::function<std::int64_t()> clock) { FClock = std::move(clock); }

private:
  const TVornixResource* Item(int index) const;
  bool ReadContainer();
  static std::unique_ptr<TVornixResource> NewEntry();

  std::vector<std::unique_ptr<TVornixResource>> FHexList;
  std::string FContainerFile;
  std::string FHexPath;
  std::shared_ptr<TFirmwareServer> FServer;
  std::function<std::int64_t()> FClock;
  std::int32_t FDLLVersion = 0;
  std::ifstream FFileStream;
  std::int64_t FHexFileStartOffet = 0;
  bool FIsOpenRead = false;
  std::vector<TServerCheckItem> FServerCheckedAr;
  bool FIsHexListLoaded = false;
};

// The one list of the process, created on first use.
TFirmwareHexFiles& FirmwareHexFiles();
// Frees it (the interface manager does when it goes).
void FreeFirmwareHexFiles();
// Puts another list in its place (a test's); the one it had is handed back.
std::unique_ptr<TFirmwareHexFiles> ReplaceFirmwareHexFiles(std::unique_ptr<TFirmwareHexFiles> list);

// The throttle: a lookup for the same layout and mode is not repeated within this time.
inline constexpr std::int64_t kServerCheckIntervalMs = 10000;

} // namespace vornix
