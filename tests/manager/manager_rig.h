#pragma once

// The interface manager over the fake links, with every event it raises on
// record and a flash step the test decides.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/user_interaction.h"
#include "manager/vornix_interface_manager.h"
#include "tests/manager/fake_links.h"

namespace vornix::test {

// The flash step is the flash operations' job; here it only counts.
class TTestManager final : public TVornixInterfaceManager {
public:
  using TVornixInterfaceManager::TVornixInterfaceManager;
  int FlashESC() override {
    ++Flashes;
    return Flashes <= static_cast<int>(FlashAnswers.size()) ? FlashAnswers[static_cast<std::size_t>(Flashes - 1)] : FlashResult;
  }
  int Flashes = 0;
  int FlashResult = 1;
  std::vector<int> FlashAnswers; // one per call, before FlashResult takes over
};

// Takes every box and question as it comes, answers with Answer, and keeps
// them as "kind: text" for the test to look at.
class TRecordingUser final : public TUserInteraction {
public:
  TRecordingUser() : FPrevious(SetUserInteraction(this)) {}
  ~TRecordingUser() override { SetUserInteraction(FPrevious); }
  TRecordingUser(const TRecordingUser&) = delete;
  TRecordingUser& operator=(const TRecordingUser&) = delete;

  void ShowMessage(TMessageKind kind, const std::string& text) override {
    Seen.push_back(std::string(kind == TMessageKind::mkError  ? "error"
                               : kind == TMessageKind::mkInfo ? "info"
                                                              : "warning") +
                   ": " + text);
  }
  bool Ask(TQuestionKind, const std::string& text) override {
    Seen.push_back("question: " + text);
    return Answer;
  }
  bool InputText(const std::string&, const std::string&, std::string&) override { return false; }
  bool Has(const std::string& start) const {
    for (const auto& s : Seen)
      if (s.rfind(start, 0) == 0) return true;
    return false;
  }

  std::vector<std::string> Seen;
  bool Answer = true;

private:
  TUserInteraction* FPrevious;
};

class ManagerRig : public ::testing::Test {
protected:
  // A manager with the kind selected and the bus's first port chosen.
  TTestManager& Make(TESCInterfaceType kind) {
    M = std::make_unique<TTestManager>(Rig.Clients(), Rig.Services);
    Record();
    M->SetESCInterfacetype(kind);
    M->EnumComPorts(false, false);
    if (!Rig.Bus.Ports.empty()) M->SetPort(Rig.Bus.Ports[0]);
    Events.clear();
    return *M;
  }
  // Every event the window would get, by name.
  void Record() {
    auto on = [this](const char* name) { return [this, name] { Events.push_back(name); }; };
    M->OnUpdateInterfaceConnectionState = on("ConnectionState");
    M->OnSetupToControls = on("SetupToControls");
    M->OnUpdateCopyPasteBtnVisibility = on("CopyPaste");
    M->OnUpdateMultiESCInfo = on("MultiESCInfo");
    M->OnUpdateMultiESCButtonVisibility = on("ButtonVisibility");
    M->OnESCInterfacetypeChange = on("KindChange");
    M->OnUpdateInterfacePanelVisiblity = on("PanelVisibility");
    M->OnBeforeEnumComports = on("BeforeEnum");
    M->OnAfterEnumComports = on("AfterEnum");
    M->OnInterfaceConnectionLost = [this](void*) { Events.push_back("ConnectionLost"); };
    M->OnUpdateLastResultMsg = [this](const std::string& text) { Results.push_back(text); };
  }
  // Four good ESCs named after their slot.
  void FourEscs() {
    for (int n = 1; n <= 4; ++n) Rig.Bus.Escs[n] = Esc("ESC" + std::to_string(n));
  }
  std::vector<std::string> SelectedSlots() const {
    std::vector<std::string> out;
    for (int n = 1; n <= 8; ++n)
      if (M->ESCSlot(n).Selected) out.push_back(std::to_string(n));
    return out;
  }

  TFakeRig Rig;
  std::unique_ptr<TTestManager> M;
  std::vector<std::string> Events;
  std::vector<std::string> Results;
};

} // namespace vornix::test
