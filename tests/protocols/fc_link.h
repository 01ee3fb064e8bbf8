/*
 * Puts a simulated or scripted flight controller behind a recorder on an in-process line under one
 * fixed port name, so that a TFlightCtrlIntf finds and opens it like a serial port.
 * TRecordedDevice forwards every call to the device it wraps. It adds what the host wrote to
 * Heard, and what the device produced through Receive or Tick to Spoken. TScriptedMsp parses whole
 * MSP frames and answers them from its tables. TFcLink ties the client's clock to the line's
 * virtual clock, so waits cost no real time. MakeSimFc and Hex build the controller and the byte
 * strings the tests use.
 */
#pragma once

// The flight-controller client on an in-process line with a virtual clock,
// to a simulated flight controller (or a scripted one), with every byte of
// both directions on record.
#include <gmock/gmock.h>

#include <map>
#include <memory>
#include <string>

#include "channels/channel_registry.h"
#include "channels/serial_port.h"
#include "protocols/flight_ctrl_intf.h"
#include "sim/sim_catalog.h"
#include "sim/sim_channel.h"
#include "sim/sim_flight_ctrl.h"
#include "tests/support/scripted_interaction.h"

namespace vornix::test {

// Passes everything through and keeps what went each way.
class TRecordedDevice final : public TSimDevice {
public:
  explicit TRecordedDevice(TSimDevicePtr inner) : Inner(std::move(inner)) {}
  std::string Kind() const override { return Inner->Kind(); }
  std::string Description() const override { return Inner->Description(); }
  void Attach() override { Inner->Attach(); }
  void Receive(const TBytes& data, std::int64_t nowMs, TBytes& out) override {
    AppendBytes(Heard, data);
    const std::size_t before = out.size();
    Inner->Receive(data, nowMs, out);
    // Only the bytes Inner appended are recorded. out may already hold earlier bytes, and these
    // are skipped by starting at its old size.
    Spoken.insert(Spoken.end(), out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
  }
  void Tick(std::int64_t nowMs, TBytes& out) override {
    const std::size_t before = out.size();
    Inner->Tick(nowMs, out);
    Spoken.insert(Spoken.end(), out.begin() + static_cast<std::ptrdiff_t>(before), out.end());
  }
  std::int64_t NextTickMs() const override { return Inner->NextTickMs(); }
  bool Vanished() const override { return Inner->Vanished(); }
  bool HalfDuplex() const override { return Inner->HalfDuplex(); }
  void Forget() {
    Heard.clear();
    Spoken.clear();
  }

  TSimDevicePtr Inner;
  TBytes Heard, Spoken;
};

// Answers each MSP request with the payload given for its opcode, or with
// raw bytes given for it; silence for anything else.
class TScriptedMsp final : public TSimDevice {
public:
  std::string Kind() const override { return "msp-script"; }
  std::string Description() const override { return "scripted MSP device"; }
  void Receive(const TBytes& data, std::int64_t, TBytes& out) override {
    for (std::uint8_t b : data)
      if (Parser.Feed(b) == TMspFrameParser::TFeed::Frame) {
        const std::uint8_t op = Parser.Frame().Opcode;
        // Raw wins over Payloads for the same opcode, so a test can send malformed bytes in place
        // of a well-formed reply.
        if (auto raw = Raw.find(op); raw != Raw.end()) AppendBytes(out, raw->second);
        else if (auto p = Payloads.find(op); p != Payloads.end()) AppendBytes(out, MspReplyFrame(op, p->second));
      }
  }
  std::map<std::uint8_t, TBytes> Payloads;
  std::map<std::uint8_t, TBytes> Raw;
  TMspFrameParser Parser;
};

class TFcLink {
public:
  static constexpr const char* kPort = "sim:fc-under-test";

  explicit TFcLink(TSimDevicePtr device) {
    Recorder = std::make_shared<TRecordedDevice>(std::move(device));
    Line = std::make_shared<TSimLine>(Recorder, TSimFaults{}, true);
    // The line is registered before the client lists ports, so kPort is the only port the client
    // can list and select.
    RegisterSimLine(kPort, Line, true);
    Fc = std::make_unique<TFlightCtrlIntf>();
    Fc->ComPort().PortSource = [] { return std::vector<TPortInfo>{{kPort, "", ""}}; };
    Fc->EnumComPorts(false);
    Fc->SetPort(kPort);
    auto line = Line;
    // The lambdas capture their own copy of the line pointer rather than this, so the line stays
    // alive as long as the client holds them.
    Fc->SetClock([line] { return line->Clock.NowMs(); }, [line](int ms) { line->Clock.Sleep(ms); });
  }
  ~TFcLink() {
    // The client is destroyed first, while the port is still registered. Anything it sends on the
    // way out, such as a motor stop, still reaches the device.
    Fc.reset();
    UnregisterSimPort(kPort);
  }
  TFcLink(const TFcLink&) = delete;
  TFcLink& operator=(const TFcLink&) = delete;

  std::int64_t Now() const { return Line->Clock.NowMs(); }
  void Wait(int ms) { Line->Clock.Sleep(ms); }

  std::shared_ptr<TRecordedDevice> Recorder;
  TSimLinePtr Line;
  std::unique_ptr<TFlightCtrlIntf> Fc;
};

// A simulated controller built with the options of the command line.
inline std::shared_ptr<TSimFlightCtrl> MakeSimFc(const std::vector<std::pair<std::string, std::string>>& options = {}) {
  auto fc = std::make_shared<TSimFlightCtrl>();
  for (const auto& [name, value] : options) {
    std::string error;
    EXPECT_TRUE(fc->ApplyOption(name, value, error)) << error;
  }
  return fc;
}

inline TBytes Hex(std::initializer_list<int> bytes) {
  TBytes out;
  for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

} // namespace vornix::test
