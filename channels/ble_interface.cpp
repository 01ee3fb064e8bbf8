/*
 * Turns a Bluetooth LE serial-bridge module into a byte channel. EnumDevicesSync scans through the
 * GATT client and fills index-aligned device lists, strongest signal first, and an index or name
 * then selects one. OpenDevice connects and walks GattConnectList for the first module kind whose
 * service and write/read characteristics exist and whose notifications can be enabled.
 * Notifications fill a locked receive buffer that ReadBytes drains against a deadline, while
 * WriteBytes splits data into MTU-sized chunks and drops to the minimum size when a chunk fails.
 * The chunk size per module is read from the main settings file on open and written back on close.
 */
#include "channels/ble_interface.h"

#include <openssl/evp.h>

#include <algorithm>

#include "base/format.h"
#include "base/main_ini_file.h"
#include "base/text.h"
#include "base/user_interaction.h"
#include "log/message_log.h"

namespace vornix {

namespace {

constexpr const char* kAdapterWarning =
    "Bluetooth adapter/device not found, maybe disconnected or turned off.\\nPlease enable Bluetooth first...";
// Bounds that SetMTUsize accepts; kMTUmin is also the default every open starts from and the chunk
// size WriteBytes falls back to.
constexpr int kMTUmin = 20;
constexpr int kMTUmax = 256;
// Default chunk size for a module whose trimmed name is exactly SBBUA_ESC.
constexpr int kSBBUAEscMTU = 200;

// Compares one UUID, through SameText, with each service UUID the scan reported for the device.
bool Advertises(const TGattDeviceInfo& device, const char* uuid) {
  for (const auto& s : device.ServiceUuids)
    if (SameText(s, uuid)) return true;
  return false;
}

// advert picks the column of GattConnectList that is compared: AdvertUUID when true, ServiceUUID
// when false; true if any module kind matches.
bool AdvertisesAny(const TGattDeviceInfo& device, bool advert) {
  for (const auto& row : GattConnectList())
    if (Advertises(device, advert ? row.AdvertUUID : row.ServiceUUID)) return true;
  return false;
}

// Holds the process-wide instance behind SharedBLEInterface; as a function-local static it is
// built on first use.
std::unique_ptr<TBLEInterface>& SharedSlot() {
  static std::unique_ptr<TBLEInterface> ble;
  return ble;
}

} // namespace

// Order matters: OpenDevice takes the first row whose service and characteristics all check out,
// so an earlier kind wins when a module offers several. The gattHM10 row writes to and receives
// notifications from one characteristic.
const std::vector<TGattConnect>& GattConnectList() {
  static const std::vector<TGattConnect> list = {
      {gattSpB, "00001000-0000-1000-8000-00805F9B34FB", "00001000-0000-1000-8000-00805F9B34FB",
       "00001001-0000-1000-8000-00805F9B34FB", "00001002-0000-1000-8000-00805F9B34FB"},
      {gattSpBv2, "000000FF-0000-1000-8000-00805F9B34FB", "0000ABF0-0000-1000-8000-00805F9B34FB",
       "0000ABF1-0000-1000-8000-00805F9B34FB", "0000ABF2-0000-1000-8000-00805F9B34FB"},
      {gattHM10, "0000FFE0-0000-1000-8000-00805F9B34FB", "0000FFE0-0000-1000-8000-00805F9B34FB",
       "0000FFE1-0000-1000-8000-00805F9B34FB", "0000FFE1-0000-1000-8000-00805F9B34FB"},
  };
  return list;
}

const char* GattDeviceClassName(TGattDeviceClass kind) {
  switch (kind) {
  case gattSpB: return "gattSpB";
  case gattSpBv2: return "gattSpBv2";
  case gattHM10: return "gattHM10";
  default: return "gattNone";
  }
}

// Empty or whitespace-only names become "Unknown", and EnumDevicesSync compares with that text to
// decide whether a device counts as found.
std::string BLEDeviceNameText(const std::string& platformName) {
  std::string name = Trim(platformName);
  return name.empty() ? "Unknown" : name;
}

// The three handlers route notification values, write confirmations and a lost link back into this
// object; they capture this, so the destructor replaces them.
TBLEInterface::TBLEInterface(std::unique_ptr<TGattClient> client) : FBLE(std::move(client)) {
  FBLE->SetHandlers({[this](std::uint16_t status, const TBytes& value) { HandleValue(status, value); },
                     [this](std::uint16_t status) { HandleWritten(status); }, [this] { FDeviceConnected = false; }});
}

// Closing comes first, while FBLE can still reach the module; the handlers that capture this are
// dropped after that.
TBLEInterface::~TBLEInterface() {
  if (FDeviceConnected) CloseDevice();
  FBLE->SetHandlers({});
}

bool TBLEInterface::CheckAdaper(bool showError) {
  bool present = FBLE->AdapterPresent();
  if (!present && showError) ShowWarning(kAdapterWarning);
  return present;
}

// The adapter is only switched on when it is off and present; the result is the client's state
// afterwards, so a switch that did not take shows as false.
bool TBLEInterface::Enable(bool showError) {
  if (!FBLE->Enabled() && CheckAdaper(showError)) FBLE->SetEnabled(true);
  return FBLE->Enabled();
}

// With the lists empty and the index at -1, BLEDevice returns null, so a new enumeration is needed
// before OpenDevice can succeed.
void TBLEInterface::Disable() {
  if (FDeviceConnected) CloseDevice();
  FBLE->SetEnabled(false);
  FDevices.clear();
  FDeviceList.clear();
  FDeviceFriendlyList.clear();
  FDeviceIndex = -1;
}

bool TBLEInterface::Enabled() const { return FBLE->Enabled(); }

int TBLEInterface::EnumDevicesSync(bool sbbuaOnly, bool findFirstOnly, int scanTimout) {
  if (!Enabled()) return 0;
  FSBBUAOnly = sbbuaOnly;
  FFindFirstOnly = findFirstOnly;
  FScanTimout = scanTimout;
  // Permission is asked only once per instance; a refusal is remembered, and every later call
  // shows an error and returns 0 without scanning.
  if (!FPermissionRequested) {
    FPermissionGranted = FBLE->RequestScanPermission("Permission is needed to discover BLE devices");
    FPermissionRequested = true;
  }
  if (!FPermissionGranted) {
    ShowError("Bluetooth LE scan permissions not granted");
    return 0;
  }
  std::vector<TGattDeviceInfo> found;
  // FIsDiscoveringDevices is both the reentrancy guard and the flag the callback hands back to
  // Scan for each device seen, so CancelEnumDevices or the find-first rule can clear it during the
  // scan.
  if (CheckAdaper(false) && !FIsDiscoveringDevices) {
    LogLine("DiscoverBLEDevices");
    FIsDiscoveringDevices = true;
    found = FBLE->Scan(FScanTimout, [this](const TGattDeviceInfo& d) {
      // The find-first rule matches on ServiceUUID and needs a real name, while the sbbuaOnly
      // filter below matches on AdvertUUID; for gattSpBv2 the two columns differ.
      if (FFindFirstOnly && AdvertisesAny(d, false) && BLEDeviceNameText(d.Name) != "Unknown") FIsDiscoveringDevices = false;
      return FIsDiscoveringDevices;
    });
    // Reset however the scan ended, so the next call can scan again.
    FIsDiscoveringDevices = false;
  }
  if (FSBBUAOnly) std::erase_if(found, [](const TGattDeviceInfo& d) { return !AdvertisesAny(d, true); });
  // stable_sort keeps scan order among equal RSSI values; -40 sorts before -70.
  std::stable_sort(found.begin(), found.end(),
                   [](const TGattDeviceInfo& a, const TGattDeviceInfo& b) { return a.Rssi > b.Rssi; });
  // FDevices[i], FDeviceList[i] and FDeviceFriendlyList[i] describe the same device, which Device,
  // SetDevice and BLEDevice rely on; the old selection is reset because its index no longer
  // applies.
  FDevices = std::move(found);
  FDeviceList.clear();
  FDeviceFriendlyList.clear();
  FDeviceIndex = -1;
  for (const auto& d : FDevices) {
    std::string name = BLEDeviceNameText(d.Name);
    FDeviceList.push_back(FormatMsg("BLE: %s", name));
    FDeviceFriendlyList.push_back(FormatMsg("BluetoothLE: %s (RSSI:%d)", name, d.Rssi));
    LogLine(FormatMsg("%s RSSI:%d LocalName:[%s]", name, d.Rssi, Trim(d.Name)));
  }
  // The hook fires only when at least one device remains after filtering.
  if (!FDevices.empty() && OnAfterEnumDevices) OnAfterEnumDevices();
  return DeviceCount();
}

// Any index below the count is stored, negatives included; Device and BLEDevice treat those as no
// selection.
void TBLEInterface::SetDeviceIndex(int index) {
  if (index < DeviceCount()) FDeviceIndex = index;
}

std::string TBLEInterface::Device() const {
  return FDeviceIndex >= 0 && FDeviceIndex < DeviceCount() ? FDeviceList[FDeviceIndex] : std::string();
}

// Needs the exact "BLE: name" entry; with duplicate names the first wins, and an unknown name
// keeps the current selection.
void TBLEInterface::SetDevice(const std::string& name) {
  for (int i = 0; i < DeviceCount(); ++i)
    if (FDeviceList[i] == name) {
      FDeviceIndex = i;
      return;
    }
}

const TGattDeviceInfo* TBLEInterface::BLEDevice() const {
  return FDeviceIndex >= 0 && FDeviceIndex < static_cast<int>(FDevices.size()) ? &FDevices[FDeviceIndex] : nullptr;
}

bool TBLEInterface::OpenDevice(bool showWarnings) {
  // Every attempt starts from the minimum default and writes with response, also when it fails
  // early.
  FMTUsizeDefault = kMTUmin;
  FWriteNoResponse = false;
  const TGattDeviceInfo* device = BLEDevice();
  if (!Enabled() || !device) return false;
  std::string name = BLEDeviceNameText(device->Name);
  LogLine("BLE OpenDevice " + name);
  LogIndent();
  bool ok = false;
  std::vector<std::string> services;
  LogLine("BLE DiscoverServices");
  // Services are discovered with a timeout of 1000 before connecting, and an empty result counts
  // as failure.
  if (FBLE->DiscoverServices(*device, 1000, services) && !services.empty()) {
    LogLine(FormatMsg("Found: %d", static_cast<int>(services.size())));
    if (FBLE->Connect(*device)) {
      // A row failing any check is logged and the next row is tried on the same connection; the
      // first row passing all checks wins and ends the loop.
      for (const auto& row : GattConnectList()) {
        if (!FBLE->HasService(row.ServiceUUID)) continue;
        if (!FBLE->HasCharacteristics(row.ServiceUUID)) {
          LogLine("BLE GetCharacteristics: failure");
          continue;
        }
        auto writeProps = FBLE->CharacteristicProperties(row.ServiceUUID, row.WriteCharUUID);
        if (!writeProps) {
          LogLine("BLE GetWriteCharacteristic: failure");
          continue;
        }
        if (!FBLE->CharacteristicProperties(row.ServiceUUID, row.ReadCharUUID)) {
          LogLine("BLE GetReadCharacteristic: failure");
          continue;
        }
        if (!FBLE->SetNotifications(row.ServiceUUID, row.ReadCharUUID, true)) {
          LogLine("BLE SetCharacteristicNotification: failure");
          continue;
        }
        FConnect = &row;
        FAddressHash = AddressToHash(device->Address);
        FGattDeviceClass = row.GattDeviceClass;
        // Write without response is chosen only when the write characteristic advertises it;
        // WriteChunk can still switch back during use.
        FWriteNoResponse = (*writeProps & kGattPropWriteNoResponse) != 0;
        FDeviceConnected = true;
        FOpenDeviceName = name;
        ok = true;
        // Only the exact name SBBUA_ESC gets the larger default; other names starting with SBBUA_
        // get the warning instead, and only when showWarnings is set.
        if (name == "SBBUA_ESC") {
          FMTUsizeDefault = kSBBUAEscMTU;
        } else if (name.rfind("SBBUA_", 0) == 0 && showWarnings) {
          std::string text =
              FormatMsg("Please note: The device \"%s\" may have a reading issue\\nthat can be triggered from time "
                        "to time and cause an operation to fail.\\nThis might cause the necessity to reflash "
                        "an ESC.",
                        name);
          // Without someone to ask, the safe answer.
          bool abort = AskAbortIgnore(text);
          // Abort closes the link just set up, and the open then reports failure.
          if (abort) {
            CloseDevice();
            ok = false;
          }
        }
        // The default is applied first and then replaced by a stored value for this module when
        // one exists within the MTU bounds.
        if (ok) {
          FMTUsize = FMTUsizeDefault;
          MTUfromIni();
        }
        break;
      }
    }
  }
  // Tears down a connection that Connect made when no row was accepted.
  if (!ok && FBLE->IsConnected() && !FDeviceConnected) FBLE->Disconnect();
  {
    // Bytes that arrived before or during the open are dropped, so the first read sees only later
    // data.
    std::lock_guard lock(FLockSection);
    FRecvBuf.clear();
  }
  LogLine(GattDeviceClassName(FGattDeviceClass));
  LogOutdent();
  LogOKFailed(ok);
  return ok;
}

// The link is touched only while a device is selected, and the MTU save and notification
// switch-off happen only while FDeviceConnected still holds; the class is reset in every case.
void TBLEInterface::CloseDevice() {
  if (Enabled() && BLEDevice()) {
    LogLine("Close " + Device());
    if (FDeviceConnected) {
      MTUtoIni();
      if (FConnect) FBLE->SetNotifications(FConnect->ServiceUUID, FConnect->ReadCharUUID, false);
    }
    FBLE->Disconnect();
    FAddressHash.clear();
    FConnect = nullptr;
    FDeviceConnected = false;
  }
  FGattDeviceClass = gattNone;
}

// Runs on whatever thread the client delivers from; a non-zero status shows an error and drops the
// value.
void TBLEInterface::HandleValue(std::uint16_t status, const TBytes& value) {
  if (status != 0) {
    ShowError(GattStatusToString(status));
    return;
  }
  std::lock_guard lock(FLockSection);
  AppendBytes(FRecvBuf, value);
}

// Set from the client's callback and polled by WriteChunk.
void TBLEInterface::HandleWritten(std::uint16_t status) {
  FLastGattStatus = status;
  FIsCharacteristicWritten = true;
}

std::size_t TBLEInterface::RecvBufSize() {
  std::lock_guard lock(FLockSection);
  return FRecvBuf.size();
}

// Waits in 1-unit client waits until bytesToRead bytes are buffered or FInputTimeout has passed,
// then takes at most that many and leaves any surplus for the next read. Example: 10 wanted and 6
// arrived by the deadline gives 6 bytes and false. A count of 0 or less returns false at once with
// buf empty.
bool TBLEInterface::ReadBytes(TBytes& buf, int bytesToRead) {
  buf.clear();
  if (!Enabled()) return false;
  std::size_t want = bytesToRead > 0 ? static_cast<std::size_t>(bytesToRead) : 0;
  std::int64_t deadline = FBLE->NowMs() + FInputTimeout;
  while (RecvBufSize() < want && FBLE->NowMs() < deadline) FBLE->Wait(1);
  std::lock_guard lock(FLockSection);
  std::size_t take = std::min(want, FRecvBuf.size());
  buf.assign(FRecvBuf.begin(), FRecvBuf.begin() + static_cast<std::ptrdiff_t>(take));
  DeleteBytes(FRecvBuf, 0, take);
  return take == want && want > 0;
}

// buf must have room for bytesToRead bytes; got receives the copied count even on a short read.
bool TBLEInterface::Read(std::uint8_t* buf, int bytesToRead, int* got) {
  TBytes bytes;
  bool ok = ReadBytes(bytes, bytesToRead);
  std::copy(bytes.begin(), bytes.end(), buf);
  if (got) *got = static_cast<int>(bytes.size());
  return ok;
}

bool TBLEInterface::WriteChunk(const TBytes& chunk) {
  if (!FConnect || !FBLE->IsConnected()) return false;
  int n = static_cast<int>(chunk.size());
  FIsCharacteristicWritten = false;
  // Without response, a wait of 4 units per byte gives the module time to take the chunk, and
  // success only depends on the client accepting the write.
  if (FWriteNoResponse) {
    if (!FBLE->WriteCharacteristic(FConnect->ServiceUUID, FConnect->WriteCharUUID, chunk, false)) return false;
    FBLE->Wait(4 * n);
    if (FIsCharacteristicWritten) {
      // The module answers writes after all: it wants them with response.
      LogLine("[Response while WriteNoResponse]");
      FWriteNoResponse = false;
    }
    return true;
  }
  // The failure code is preset so a confirmation that never comes reads as failure; the poll
  // allows 25 units per byte plus 500, so a 20-byte chunk waits 40 and then polls for up to 1000.
  FLastGattStatus = 257;
  if (!FBLE->WriteCharacteristic(FConnect->ServiceUUID, FConnect->WriteCharUUID, chunk, true)) return false;
  FBLE->Wait(2 * n);
  std::int64_t deadline = FBLE->NowMs() + 25 * n + 500;
  while (!FIsCharacteristicWritten && FBLE->NowMs() < deadline) FBLE->Wait(1);
  return FIsCharacteristicWritten && FLastGattStatus == 0;
}

// Example with FMTUsize 200 and 450 bytes: chunks of 200, 200 and 50. If the second chunk fails,
// the same position is retried in 20-byte chunks for the rest of the call; a failing chunk of 20
// bytes or less ends with false, and what was already sent stays sent.
bool TBLEInterface::WriteBytes(const TBytes& buf) {
  if (!Enabled() || !FDeviceConnected) return false;
  std::size_t chunkSize = static_cast<std::size_t>(FMTUsize);
  bool dropped = false;
  for (std::size_t pos = 0; pos < buf.size();) {
    std::size_t n = std::min(chunkSize, buf.size() - pos);
    TBytes chunk(buf.begin() + static_cast<std::ptrdiff_t>(pos), buf.begin() + static_cast<std::ptrdiff_t>(pos + n));
    if (!WriteChunk(chunk)) {
      if (n > static_cast<std::size_t>(kMTUmin)) {
        chunkSize = kMTUmin;
        dropped = true;
        continue;
      }
      return false;
    }
    pos += n;
  }
  // The stored size is lowered only after a complete write that needed the fallback, so MTUtoIni
  // later saves the minimum for this module.
  if (dropped) {
    FMTUsize = kMTUmin;
    LogRedLine("BLE WriteCharacteristic failed:");
    LogGreenLine("Setting MTU to default succeeded.");
  }
  return true;
}

bool TBLEInterface::Write(const std::uint8_t* buf, int count) {
  return WriteBytes(BytesFromBuffer(buf, count > 0 ? static_cast<std::size_t>(count) : 0));
}

bool TBLEInterface::WriteByte(std::uint8_t value) { return WriteBytes(TBytes{value}); }

// After a 10-unit wait, the read characteristic's current value is also fetched; everything is
// logged at detail level above 1 and then discarded.
void TBLEInterface::ClearInput() {
  FBLE->Wait(10);
  TBytes current;
  if (FDeviceConnected && FConnect) current = FBLE->ReadCharacteristic(FConnect->ServiceUUID, FConnect->ReadCharUUID);
  std::lock_guard lock(FLockSection);
  AppendBytes(FRecvBuf, current);
  if (!FRecvBuf.empty() && LogDetailLevel() > 1) {
    LogLine("ClearRecvBuf");
    LogHexDump(FRecvBuf);
  }
  FRecvBuf.clear();
}

// Never below FMinInputTimeout: with its initial 1500, a request of 500 becomes 1500.
void TBLEInterface::SetInputTimeout(int ms) { FInputTimeout = std::max(ms, FMinInputTimeout); }

// Out-of-range sizes such as 10 or 300 are ignored and the current size stays.
void TBLEInterface::SetMTUsize(int size) {
  if (size >= kMTUmin && size <= kMTUmax) FMTUsize = size;
}

// The MD5 of the address as 32 uppercase hex characters; a failed digest gives an empty string,
// which MTUfromIni and MTUtoIni treat as no key.
std::string TBLEInterface::AddressToHash(const std::string& addr) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(addr.data(), addr.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  std::string text;
  for (unsigned int i = 0; i < length; ++i) text += FormatMsg("%.2X", static_cast<unsigned>(digest[i]));
  return text;
}

std::string TBLEInterface::MTUIniKey() const {
  // The advertised name comes from the air: nothing in it may shape the file.
  return FormatMsg("%s_%s_%s", "BLE_MTU", StripSpecialChars(FOpenDeviceName, true), FAddressHash);
}

// Needs an open module, a hash and a settings file; the stored value goes through SetMTUsize, so
// an out-of-range entry leaves the current size.
void TBLEInterface::MTUfromIni() {
  if (!FDeviceConnected || FAddressHash.empty() || !MainIniFile()) return;
  SetMTUsize(MainIniFile()->BLEMtu(MTUIniKey(), FMTUsizeDefault));
}

// Writes only when the stored value, or the default when none is stored, differs, so a module
// keeping its default leaves the file untouched.
void TBLEInterface::MTUtoIni() {
  if (!FDeviceConnected || FAddressHash.empty() || !MainIniFile()) return;
  if (MainIniFile()->BLEMtu(MTUIniKey(), FMTUsizeDefault) != FMTUsize) MainIniFile()->SetBLEMtu(MTUIniKey(), FMTUsize);
}

// Codes not listed read as "unknown".
std::string TBLEInterface::GattStatusToString(std::uint16_t status) {
  switch (status) {
  case 0: return "Success";
  case 2: return "ReadNotPermitted";
  case 3: return "WriteNotPermitted";
  case 5: return "InsufficientAutentication";
  case 6: return "RequestNotSupported";
  case 7: return "InvalidOffset";
  case 13: return "InvalidAttributeLength";
  case 15: return "InsufficientEncryption";
  case 257: return "Failure";
  default: return "unknown";
  }
}

// Created on first use with the system's GATT client.
TBLEInterface& SharedBLEInterface() {
  auto& slot = SharedSlot();
  if (!slot) slot = std::make_unique<TBLEInterface>(CreateSystemGattClient());
  return *slot;
}

// Replacing the instance destroys the previous one, which closes its device when connected.
void SetSharedBLEInterface(std::unique_ptr<TBLEInterface> ble) { SharedSlot() = std::move(ble); }

} // namespace vornix
