#pragma once

// A firmware list of the test's own in the place of the program's, and a
// manager the flash page drives that writes down what it was asked to do.

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "firmware/container_writer.h"
#include "firmware/firmware_hex_files.h"
#include "firmware/tools/demo_images.h"
#include "manager/esc_flash_workspace.h"
#include "tests/pages/setup_workspace_fake.h"
#include "tests/support/temp_dir.h"

namespace vornix::test {

inline constexpr std::uint16_t kFixtureMcu = 0x3306;

// Offers, for each layout, the sub-revisions given, whatever it is asked;
// a layout can be given new offers between lookups.
class TOfferingServer : public TFirmwareServer {
public:
  std::map<std::string, std::vector<int>> Offers;
  std::vector<std::string> Asked;
  bool FindHexFiles(const std::string& layout, TESCMode mode, int, const std::vector<int>&, std::vector<int>& found,
                    std::vector<std::string>& files) override {
    Asked.push_back(layout);
    for (int sub : Offers[layout]) {
      found.push_back(sub);
      files.push_back(layout + "_" + ESCModeName(mode) + "_32_" + std::to_string(sub) + ".Hex");
    }
    return true;
  }
  bool LoadHexFile(const std::string& fileName, std::string& text, std::string&) override {
    // "LAYOUT_Multi_32_SUB.Hex"
    const std::size_t multi = fileName.find("_Multi_32_");
    text = DemonstrationImage(kFixtureMcu, 3200 + std::stoi(fileName.substr(multi + 10)), fileName.substr(0, multi)).HexText;
    return true;
  }
};

struct TFixtureImage {
  std::string Layout;
  int Rev;
  TESCMode Mode = _MULTI;
};

// The process's firmware list for a test: a container and loose Intel HEX
// files of the given images, and a server with its offers. The list's clock
// is the test's, so the server throttle can be passed.
class TFirmwareFixture {
public:
  TFirmwareFixture(const std::vector<TFixtureImage>& container, const std::vector<TFixtureImage>& loose)
      : Server(std::make_shared<TOfferingServer>()) {
    std::vector<TContainerImage> images;
    for (const TFixtureImage& i : container)
      images.push_back({i.Mode, i.Rev, i.Layout, DemonstrationImage(kFixtureMcu, i.Rev, i.Layout).HexText});
    const TBytes bytes = BuildFirmwareContainer(32813, images);
    WriteFileText(Dir.File("Vornix32Hex.dll"), std::string(bytes.begin(), bytes.end()));
    std::filesystem::create_directories(Dir.File("hex"));
    for (const TFixtureImage& i : loose)
      WriteFileText(Dir.File("hex/" + i.Layout + "_" + std::to_string(i.Rev) + ".hex"),
                    DemonstrationImage(kFixtureMcu, i.Rev, i.Layout).HexText);
    auto list = std::make_unique<TFirmwareHexFiles>(Dir.File("Vornix32Hex.dll"), Dir.File("hex/"), Server);
    list->SetClock([this] { return NowMs; });
    Loaded = list->InitFirmware();
    FPrevious = ReplaceFirmwareHexFiles(std::move(list));
  }
  ~TFirmwareFixture() { ReplaceFirmwareHexFiles(std::move(FPrevious)); }
  TFirmwareFixture(const TFirmwareFixture&) = delete;
  TFirmwareFixture& operator=(const TFirmwareFixture&) = delete;

  TTempDir Dir;
  std::shared_ptr<TOfferingServer> Server;
  std::int64_t NowMs = 0;
  bool Loaded = false;

private:
  std::unique_ptr<TFirmwareHexFiles> FPrevious;
};

// Settings of a layout and revision, as a read leaves them in a slot.
inline TVornix EscSettings(const std::string& layout, int rev, const std::string& name = "") {
  TSectionSpec spec;
  spec.Sub = rev % 100;
  spec.Layout = rev % 100 >= 80 ? 46 : 44;
  spec.LayoutName = layout;
  spec.Name = name;
  TVornix v;
  v.ReadSetupFromBinString(TSection(spec).Bytes());
  return v;
}

// The interface manager as the flash page sees it: slots set by the test,
// and each step of the flow written down ("read 2", "flash 1 32.8 keep",
// "finish failed", ...) with the answers the test chose.
class TFakeFlashWorkspace : public TESCFlashWorkspace {
public:
  TFakeFlashWorkspace() {
    for (int n = 1; n <= 8; ++n) Stored[n].Init();
  }
  void PutEsc(int n, TVornix settings) {
    settings.CopyTo(&Stored[n], {CopyStatus, CopyBootlRev});
    Slots[n].TargetFound = true;
  }
  // An ESC whose settings do not decode (erased).
  void PutUnknownEsc(int n) {
    Stored[n].ReadSetupFromBinString(TBytes(192, 0xFF));
    Slots[n].TargetFound = true;
  }

  TESCArray Slots;
  TVornixArray Stored;
  int Max = 4;
  int Current = 1;
  bool Connected = true;
  bool PrepareAnswer = true;
  std::set<int> ReadFails, FlashFails;
  std::vector<std::string> Journal;
  // What the window does on the manager's multi-ESC event: the page follows.
  std::function<void()> OnUpdateMultiESCInfo;
  // The images each slot was flashed or verified with.
  std::map<int, TBytes> Images;

  int GetMaxESCNumToCheck() const override { return Max; }
  int GetESCSelectedMasterOrFirstTarget() const override {
    for (int n = 1; n <= 8; ++n)
      if (Slots[n].Selected) return n;
    for (int n = 1; n <= 8; ++n)
      if (Slots[n].TargetFound) return n;
    return 0;
  }
  const TESCrec& ESCSlot(int slot) const override { return Slots[slot]; }
  const TVornix& VornixStoredOf(int slot) const override { return Stored[slot]; }
  void DeSelectESCAll() override {
    for (int n = 1; n <= 8; ++n) Slots[n].Selected = false;
  }
  void SelectESCAllValid() override {
    for (int n = 1; n <= 8; ++n) Slots[n].Selected = Slots[n].TargetFound && Stored[n].ReadSettingResult() == _SetupReadSuccess;
  }
  int GetESCTargetsCount() const override {
    int count = 0;
    for (int n = 1; n <= 8; ++n) count += Slots[n].TargetFound ? 1 : 0;
    return count;
  }
  void SetCurrentESCNum(int Value, bool) override { Current = Value; }
  std::string GetESCNumStr() const override { return "ESC#" + std::to_string(Current); }
  void UpdateMultiESCInfo() override {
    if (OnUpdateMultiESCInfo) OnUpdateMultiESCInfo();
  }
  void UpdateInterfaceConnectionState() override {}
  void EnableControls(bool Enable) override { Journal.push_back(Enable ? "enable" : "disable"); }
  bool InterfaceConnected() const override { return Connected; }
  bool BLEselected() const override { return false; }
  bool AbortConfirmBLEFlashWarning() override { return false; }
  void ClearServerTimeoutList() override { FirmwareHexFiles().ClearServerTimoutList(); }
  void AddServerFirmware(const std::string& layout, TESCMode mode) override { FirmwareHexFiles().AddServerHexToList(layout, mode); }

  bool ReadDeviceSetupSection(bool) override {
    Journal.push_back("read " + std::to_string(Current));
    return !ReadFails.count(Current);
  }
  void RecordFailedRead(bool Verify) override { Journal.push_back((Verify ? "verify read failed " : "read failed ") + std::to_string(Current)); }
  bool FlashVornix_BinStringVornix32_New_Prepare() override {
    Journal.push_back("prepare");
    return PrepareAnswer;
  }
  bool FlashVornix_BinStringVornix32_New(const TBytes& CodeMem, bool KeepSettings) override {
    Images[Current] = CodeMem;
    Journal.push_back("flash " + std::to_string(Current) + " " + RevisionOf(CodeMem) + (KeepSettings ? " keep" : ""));
    return !FlashFails.count(Current);
  }
  bool FlashVornix_BinStringVornix32_New_Finish(bool NoErrorsOccured) override {
    Journal.push_back(NoErrorsOccured ? "finish ok" : "finish failed");
    return true;
  }
  bool VerifyFlashMemoryArm_Prepare() override {
    Journal.push_back("verify prepare");
    return PrepareAnswer;
  }
  bool VerifyFlashMemoryArm(const TBytes& MemFlashFile, bool& UserAborted) override {
    UserAborted = false;
    Images[Current] = MemFlashFile;
    Journal.push_back("verify " + std::to_string(Current) + " " + RevisionOf(MemFlashFile));
    // As the manager: no image, no verification.
    return !MemFlashFile.empty() && !FlashFails.count(Current);
  }
  bool VerifyFlashMemoryArm_Finish(bool NoErrorsOccured, bool) override {
    Journal.push_back(NoErrorsOccured ? "verify finish ok" : "verify finish failed");
    return true;
  }

  // "VX_A 32.8" for an image, "none" for no image.
  static std::string RevisionOf(const TBytes& image) {
    if (image.empty()) return "none";
    TVornix v;
    if (v.ReadSetupFromBinString(image) != _SetupReadSuccess) return "unreadable";
    return v._Eep_ESC_Layout() + "/" + v.FirmwareRevStr();
  }
};

} // namespace vornix::test
