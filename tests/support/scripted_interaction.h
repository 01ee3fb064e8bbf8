#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/user_interaction.h"

namespace vornix::test {

// A user that follows a script: each message box, question and input expected
// in order with its exact text and the answer to give. A prompt the script
// does not expect, or one with another text, fails the test and gets the safe
// answer; expectations still open when the object goes fail it too. Installs
// itself as the process's user interaction for its lifetime.
class TScriptedInteraction : public TUserInteraction {
public:
  TScriptedInteraction();
  ~TScriptedInteraction() override;
  TScriptedInteraction(const TScriptedInteraction&) = delete;
  TScriptedInteraction& operator=(const TScriptedInteraction&) = delete;

  // Texts may be written with the stored escapes ("\\n"); they are compared
  // expanded, as the boxes receive them.
  TScriptedInteraction& ExpectMessage(TMessageKind kind, const std::string& text);
  TScriptedInteraction& ExpectQuestion(TQuestionKind kind, const std::string& text, bool answer);
  // answer nullopt: the person presses Cancel.
  TScriptedInteraction& ExpectInput(const std::string& caption, const std::string& prompt, std::optional<std::string> answer);
  // Fails the test for every expectation not met yet, then forgets them.
  void Verify();
  bool Done() const { return FExpected.empty(); }

  // What the progress display was told, in order: "open", "change", "close".
  std::vector<std::string> ProgressEvents;
  std::vector<TProgressState> ProgressStates;
  // Runs on every progress change, e.g. to cancel at some point.
  std::function<void(const TProgressState&)> OnProgressChanged;
  int ProcessMessagesCalls = 0;

  void ShowMessage(TMessageKind kind, const std::string& text) override;
  bool Ask(TQuestionKind kind, const std::string& text) override;
  bool InputText(const std::string& caption, const std::string& prompt, std::string& value) override;
  void ProgressOpened(const TProgressState& state) override;
  void ProgressChanged(const TProgressState& state) override;
  void ProgressClosed() override;
  void ProcessMessages() override { ++ProcessMessagesCalls; }

private:
  enum class TKind { Message, Question, Input };
  struct TExpectation {
    TKind Kind;
    int SubKind = 0;
    std::string Text;
    std::string Caption;
    bool Answer = false;
    std::optional<std::string> Input;
    std::string Describe() const;
  };
  // The next expectation if it is of this kind and text; else a failure.
  std::optional<TExpectation> Take(TKind kind, int subKind, const std::string& text, const std::string& caption,
                                   const std::string& what);

  std::deque<TExpectation> FExpected;
  TUserInteraction* FPrevious = nullptr;
};

} // namespace vornix::test
