// The platform's Bluetooth LE GATT client through Qt Bluetooth. Qt delivers
// every signal on the thread that owns the objects (the one that calls
// Wait), so the channel above never sees an event from another thread.
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QBluetoothUuid>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QThread>

#include <map>

#include "channels/gatt_client.h"

namespace vornix {

namespace {

// Braces are put around the text before Qt parses it.
QBluetoothUuid Uuid(const std::string& text) { return QBluetoothUuid(QString::fromStdString("{" + text + "}")); }

// Upper case without braces, the form ServiceUuids promises and DiscoverServices returns.
std::string UuidText(const QBluetoothUuid& uuid) { return uuid.toString(QUuid::WithoutBraces).toUpper().toStdString(); }

class TQtGattClient final : public TGattClient {
public:
  // NowMs counts from here, so every deadline below is measured on this one clock.
  TQtGattClient() { FClock.start(); }
  // Disconnect deletes the service objects and the controller, and waits up to 5 s for a live
  // connection to drop.
  ~TQtGattClient() override { Disconnect(); }

  bool AdapterPresent() override { return !QBluetoothLocalDevice::allDevices().isEmpty(); }

  bool SetEnabled(bool on) override {
    // Only a flag is recorded; the adapter itself is not switched, and the flag stays off when no
    // adapter exists.
    FEnabled = on && AdapterPresent();
    return FEnabled;
  }
  bool Enabled() const override { return FEnabled; }

  // Linux grants scanning to every user that may use the adapter.
  bool RequestScanPermission(const std::string&) override { return true; }

  std::vector<TGattDeviceInfo> Scan(int timeoutMs, const std::function<bool(const TGattDeviceInfo&)>& onFound) override {
    std::vector<TGattDeviceInfo> found;
    // Each scan forgets earlier results, so DiscoverServices works only for devices found by the
    // latest scan.
    FDeviceInfos.clear();
    QBluetoothDeviceDiscoveryAgent agent;
    // The agent's own timeout is 100 ms beyond the loop's deadline, so the loop normally ends the
    // scan and stop() meets a running agent.
    agent.setLowEnergyDiscoveryTimeout(timeoutMs + 100);
    bool running = true;
    QObject::connect(&agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, [&](const QBluetoothDeviceInfo& info) {
      if (!(info.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration)) return;
      TGattDeviceInfo d{info.name().toStdString(), Address(info), static_cast<int>(info.rssi()), {}};
      for (const auto& uuid : info.serviceUuids()) d.ServiceUuids.push_back(UuidText(uuid));
      // A device reported again is appended to found again, while the map keeps only its latest
      // info.
      FDeviceInfos[d.Address] = info;
      found.push_back(d);
      // Returning false ends the loop at its next check; the agent is stopped afterwards.
      if (!onFound(d)) running = false;
    });
    QObject::connect(&agent, &QBluetoothDeviceDiscoveryAgent::finished, [&] { running = false; });
    QObject::connect(&agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, [&] { running = false; });
    agent.start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    // Events are pumped in 5 ms waits, so the handlers above run only inside this loop.
    std::int64_t deadline = NowMs() + timeoutMs;
    while (running && NowMs() < deadline) Wait(5);
    agent.stop();
    return found;
  }

  bool DiscoverServices(const TGattDeviceInfo& device, int timeoutMs, std::vector<std::string>& services) override {
    services.clear();
    auto it = FDeviceInfos.find(device.Address);
    // The QBluetoothDeviceInfo kept by Scan is needed to make a controller; an address not in the
    // last scan fails.
    if (it == FDeviceInfos.end()) return false;
    // Any earlier controller and its services are torn down before the new controller is made;
    // this object deletes it in Disconnect.
    Disconnect();
    FController = QLowEnergyController::createCentral(it->second);
    bool done = false, failed = false;
    // Service discovery starts from the connected signal, so connecting and discovering run as one
    // chain.
    QObject::connect(FController, &QLowEnergyController::connected, [this] { FController->discoverServices(); });
    // These two point into this call's frame: they must not outlive it, as
    // the controller does.
    const QMetaObject::Connection finished =
        QObject::connect(FController, &QLowEnergyController::discoveryFinished, [&done] { done = true; });
    const QMetaObject::Connection error = QObject::connect(FController, &QLowEnergyController::errorOccurred,
                                                           [&failed](QLowEnergyController::Error) { failed = true; });
    // This handler stays attached while the connection lives and reports a drop to the channel.
    QObject::connect(FController, &QLowEnergyController::disconnected, [this] {
      if (FHandlers.OnDisconnected) FHandlers.OnDisconnected();
    });
    FController->connectToDevice();
    // Connecting comes first on this platform; allow it its own time.
    std::int64_t deadline = NowMs() + timeoutMs + 5000;
    while (!done && !failed && NowMs() < deadline) Wait(5);
    QObject::disconnect(finished);
    QObject::disconnect(error);
    // On an error or time-out the controller is left in place and is deleted by the next
    // DiscoverServices or Disconnect.
    if (!done) return false;
    for (const auto& uuid : FController->services()) services.push_back(UuidText(uuid));
    return true;
  }

  // Nothing is done here: DiscoverServices already connected, so this only reports whether that
  // connection is up.
  bool Connect(const TGattDeviceInfo&) override { return IsConnected(); }

  void Disconnect() override {
    // Service objects are deleted before the controller that made them.
    for (auto& [uuid, service] : FServices) delete service;
    FServices.clear();
    if (FController) {
      // Every handler is removed first, including the drop reporter, so a close made here never
      // calls OnDisconnected.
      QObject::disconnect(FController, nullptr, nullptr, nullptr);
      if (FController->state() != QLowEnergyController::UnconnectedState) {
        bool gone = false;
        QObject::connect(FController, &QLowEnergyController::disconnected, [&gone] { gone = true; });
        FController->disconnectFromDevice();
        // The wait ends on the disconnected signal, on the unconnected state or after 5 s,
        // whichever comes first.
        std::int64_t deadline = NowMs() + 5000;
        while (!gone && FController->state() != QLowEnergyController::UnconnectedState && NowMs() < deadline) Wait(5);
        QObject::disconnect(FController, nullptr, nullptr, nullptr);
      }
      // The controller is deleted even when it never reached the unconnected state.
      delete FController;
      FController = nullptr;
    }
  }

  bool IsConnected() const override {
    // After service discovery the controller stays in DiscoveredState, which therefore counts as
    // connected.
    return FController && (FController->state() == QLowEnergyController::ConnectedState ||
                           FController->state() == QLowEnergyController::DiscoveredState);
  }

  bool HasService(const std::string& service) override { return Service(service) != nullptr; }

  bool HasCharacteristics(const std::string& service) override {
    auto* s = Service(service);
    return s && !s->characteristics().isEmpty();
  }

  std::optional<int> CharacteristicProperties(const std::string& service, const std::string& characteristic) override {
    auto* s = Service(service);
    if (!s) return std::nullopt;
    QLowEnergyCharacteristic c = s->characteristic(Uuid(characteristic));
    if (!c.isValid()) return std::nullopt;
    // Qt's property flags carry the GATT bit values, the same as the kGattProp constants.
    return static_cast<int>(c.properties().toInt());
  }

  bool SetNotifications(const std::string& service, const std::string& characteristic, bool on) override {
    auto* s = Service(service);
    if (!s) return false;
    QLowEnergyCharacteristic c = s->characteristic(Uuid(characteristic));
    // Notifications are switched through the characteristic's client configuration descriptor; an
    // absent characteristic or one without that descriptor fails here.
    QLowEnergyDescriptor d = c.descriptor(QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration);
    if (!d.isValid()) return false;
    s->writeDescriptor(d, on ? QLowEnergyCharacteristic::CCCDEnableNotification : QLowEnergyCharacteristic::CCCDDisable);
    // The descriptor write completes later; only the service's current error state is checked
    // here.
    return s->error() == QLowEnergyService::NoError;
  }

  bool WriteCharacteristic(const std::string& service, const std::string& characteristic, const TBytes& value,
                           bool withResponse) override {
    auto* s = Service(service);
    if (!s) return false;
    QLowEnergyCharacteristic c = s->characteristic(Uuid(characteristic));
    if (!c.isValid()) return false;
    s->writeCharacteristic(c, QByteArray(reinterpret_cast<const char*>(value.data()), static_cast<qsizetype>(value.size())),
                           withResponse ? QLowEnergyService::WriteWithResponse : QLowEnergyService::WriteWithoutResponse);
    // A CharacteristicWriteError still counts as handed over: that state stays set after a failed
    // write, which OnWritten has already reported with status 257.
    return s->error() == QLowEnergyService::NoError || s->error() == QLowEnergyService::CharacteristicWriteError;
  }

  TBytes ReadCharacteristic(const std::string& service, const std::string& characteristic) override {
    auto* s = Service(service);
    if (!s) return {};
    // This is the value Qt holds for the characteristic, with no read sent to the device; an
    // absent characteristic gives an empty value.
    QByteArray v = s->characteristic(Uuid(characteristic)).value();
    return TBytes(v.begin(), v.end());
  }

  void SetHandlers(THandlers handlers) override { FHandlers = std::move(handlers); }

  // Each round handles pending events for at most 1 ms and sleeps 1 ms when time remains; Wait(0)
  // still runs one round.
  void Wait(int ms) override {
    std::int64_t end = NowMs() + ms;
    do {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      if (NowMs() < end) QThread::msleep(1);
    } while (NowMs() < end);
  }

  std::int64_t NowMs() const override { return FClock.elapsed(); }

private:
  static std::string Address(const QBluetoothDeviceInfo& info) {
    // When the platform gives no address, the device UUID is used as the key instead.
    return info.address().isNull() ? info.deviceUuid().toString(QUuid::WithoutBraces).toStdString()
                                   : info.address().toString().toStdString();
  }

  // A service object is made and its details discovered on first use, then kept under the caller's
  // UUID text; another spelling of the same UUID makes a second object.
  QLowEnergyService* Service(const std::string& uuid) {
    if (!IsConnected()) return nullptr;
    auto it = FServices.find(uuid);
    if (it != FServices.end()) return it->second;
    QLowEnergyService* s = FController->createServiceObject(Uuid(uuid));
    if (!s) return nullptr;
    bool done = false;
    QObject::connect(s, &QLowEnergyService::stateChanged, [&done](QLowEnergyService::ServiceState state) {
      if (state == QLowEnergyService::RemoteServiceDiscovered) done = true;
    });
    s->discoverDetails();
    // Up to 3 s, ended early by a service error; on failure the object is deleted and nothing is
    // kept, so the next call tries again.
    std::int64_t deadline = NowMs() + 3000;
    while (!done && s->error() == QLowEnergyService::NoError && NowMs() < deadline) Wait(5);
    // The stateChanged handler points at the local done flag and must go before this call returns.
    QObject::disconnect(s, &QLowEnergyService::stateChanged, nullptr, nullptr);
    if (!done) {
      delete s;
      return nullptr;
    }
    // A change of any characteristic of the service reaches OnValue, always with status 0.
    QObject::connect(s, &QLowEnergyService::characteristicChanged, [this](const QLowEnergyCharacteristic&, const QByteArray& v) {
      if (FHandlers.OnValue) FHandlers.OnValue(0, TBytes(v.begin(), v.end()));
    });
    QObject::connect(s, &QLowEnergyService::characteristicWritten, [this](const QLowEnergyCharacteristic&, const QByteArray&) {
      if (FHandlers.OnWritten) FHandlers.OnWritten(0);
    });
    QObject::connect(s, &QLowEnergyService::errorOccurred, [this](QLowEnergyService::ServiceError error) {
      // Only a failed write is passed on, as status 257; other service errors are not reported.
      if (error == QLowEnergyService::CharacteristicWriteError && FHandlers.OnWritten) FHandlers.OnWritten(257);
    });
    FServices[uuid] = s;
    return s;
  }

  QElapsedTimer FClock;
  bool FEnabled = false;
  THandlers FHandlers;
  // Devices of the latest scan, keyed by Address, as DiscoverServices looks them up.
  std::map<std::string, QBluetoothDeviceInfo> FDeviceInfos;
  QLowEnergyController* FController = nullptr;
  // Owned service objects, deleted in Disconnect before the controller.
  std::map<std::string, QLowEnergyService*> FServices;
};

} // namespace

std::unique_ptr<TGattClient> CreateSystemGattClient() { return std::make_unique<TQtGattClient>(); }

} // namespace vornix
