#pragma once

// What the fuzz targets that play a device share: a user nobody waits for,
// and a device on a simulated line that answers each request it hears with
// the next piece of the input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/user_interaction.h"
#include "channels/serial_port.h"
#include "sim/sim_catalog.h"

namespace vornix::fuzz {

class TSilentUser : public TUserInteraction {
public:
  void ShowMessage(TMessageKind, const std::string&) override {}
  bool Ask(TQuestionKind kind, const std::string&) override { return SafeAnswer(kind); }
  bool InputText(const std::string&, const std::string&, std::string&) override { return false; }
  // Nobody waits for a device that does not come.
  void ProgressOpened(const TProgressState& state) override { Abort(state); }
  void ProgressChanged(const TProgressState& state) override { Abort(state); }

private:
  // Aborting tells the display again: only once.
  static void Abort(const TProgressState& state) {
    if (!state.IsAborted) AbortProgress();
  }
};

inline void UseSilentUser() {
  static TSilentUser user;
  static TUserInteraction* previous = SetUserInteraction(&user);
  (void)previous;
}

// Answers each request with the next piece of the input (nothing once they
// are used up) and keeps every request with what it got.
class TFuzzedDevice final : public TSimDevice {
public:
  struct TExchange {
    TBytes Request;
    TBytes Answer;
  };

  std::string Kind() const override { return "fuzzed"; }
  std::string Description() const override { return "fuzzed device"; }
  void Receive(const TBytes& heard, std::int64_t, TBytes& out) override {
    if (IsRequest && !IsRequest(heard)) return;
    TExchange exchange{heard, {}};
    if (!Answers.empty()) {
      exchange.Answer = std::move(Answers.front());
      Answers.pop_front();
    }
    AppendBytes(out, exchange.Answer);
    Log.push_back(std::move(exchange));
  }

  void Load(std::deque<TBytes> answers) {
    Answers = std::move(answers);
    Log.clear();
  }

  std::deque<TBytes> Answers;
  std::vector<TExchange> Log;
  // Which of the host's writes are requests; null: every one.
  std::function<bool(const TBytes&)> IsRequest;
};

// The input as answers: each a length of lengthBytes bytes (high byte first)
// and up to that many bytes.
inline std::deque<TBytes> SplitAnswers(const std::uint8_t* data, std::size_t size, std::size_t lengthBytes = 1) {
  std::deque<TBytes> answers;
  std::size_t i = 0;
  while (i < size) {
    std::size_t wanted = 0;
    for (std::size_t k = 0; k < lengthBytes && i < size; ++k) wanted = wanted << 8 | data[i++];
    const std::size_t n = std::min(wanted, size - i);
    answers.emplace_back(data + i, data + i + n);
    i += n;
  }
  return answers;
}

// The device behind port "sim:NAME", registered once for the process on a
// line with a virtual clock. paced: bytes take their time at the baud rate.
inline std::shared_ptr<TFuzzedDevice> FuzzedDevice(const std::string& port, bool paced) {
  auto device = std::make_shared<TFuzzedDevice>();
  RegisterSimLine(port, std::make_shared<TSimLine>(device, TSimFaults{}, true), paced);
  return device;
}

// Points a serial port at a registered sim: port.
inline void UseSimPort(TSerialPort& port, const std::string& name) {
  port.PortSource = [name] { return std::vector<TPortInfo>{{name, "", ""}}; };
  port.EnumComPorts(false);
  port.SetPort(name);
}

} // namespace vornix::fuzz
