/*
 * Implements the scripted user: Expect* calls append TExpectation entries to a queue, and every
 * prompt override passes through Take, which compares the prompt with the front entry and removes
 * it only on a full match. Failures go through ADD_FAILURE, which does not stop the test, so the
 * code under test goes on with the fallback answer. Progress callbacks only record what they
 * receive. Construction installs the object with SetUserInteraction, and destruction restores the
 * previous one before a last Verify.
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "tests/support/scripted_interaction.h"

namespace vornix::test {

namespace {

// Names used in failure messages; a value outside the enum gives "?". The parameter is an int
// because SubKind is stored as one.
const char* MessageKindName(int kind) {
  switch (static_cast<TMessageKind>(kind)) {
  case TMessageKind::mkError: return "error";
  case TMessageKind::mkInfo: return "info";
  case TMessageKind::mkWarning: return "warning";
  }
  return "?";
}

const char* QuestionKindName(int kind) {
  switch (static_cast<TQuestionKind>(kind)) {
  case TQuestionKind::qkOkCancel: return "OK/Cancel";
  case TQuestionKind::qkYesNo: return "Yes/No";
  case TQuestionKind::qkWarningYesNo: return "warning Yes/No";
  case TQuestionKind::qkAbortIgnore: return "Abort/Ignore";
  }
  return "?";
}

} // namespace

std::string TScriptedInteraction::TExpectation::Describe() const {
  switch (Kind) {
  // For example a Yes/No question "Delete?" is described as: Yes/No question "Delete?".
  case TKind::Message: return std::string(MessageKindName(SubKind)) + " box \"" + Text + "\"";
  case TKind::Question: return std::string(QuestionKindName(SubKind)) + " question \"" + Text + "\"";
  case TKind::Input: return "input \"" + Caption + "\" / \"" + Text + "\"";
  }
  return "?";
}

// SetUserInteraction returns the one it replaces, which the destructor puts back.
TScriptedInteraction::TScriptedInteraction() : FPrevious(SetUserInteraction(this)) {}

TScriptedInteraction::~TScriptedInteraction() {
  SetUserInteraction(FPrevious);
  Verify();
}

TScriptedInteraction& TScriptedInteraction::ExpectMessage(TMessageKind kind, const std::string& text) {
  // Escapes are expanded here, once, so the comparison in Take is against the text the boxes
  // receive; messages carry no caption and no answer.
  FExpected.push_back({TKind::Message, static_cast<int>(kind), ExpandEscapes(text), {}, false, std::nullopt});
  return *this;
}

TScriptedInteraction& TScriptedInteraction::ExpectQuestion(TQuestionKind kind, const std::string& text, bool answer) {
  FExpected.push_back({TKind::Question, static_cast<int>(kind), ExpandEscapes(text), {}, answer, std::nullopt});
  return *this;
}

TScriptedInteraction& TScriptedInteraction::ExpectInput(const std::string& caption, const std::string& prompt,
                                                        std::optional<std::string> answer) {
  // Answer records whether a value was given; the prompt is stored in Text and expanded, while the
  // caption is compared as written.
  FExpected.push_back({TKind::Input, 0, ExpandEscapes(prompt), caption, answer.has_value(), std::move(answer)});
  return *this;
}

void TScriptedInteraction::Verify() {
  for (const auto& e : FExpected) ADD_FAILURE() << "expected but never shown: " << e.Describe();
  // Clearing means the destructor's own Verify does not report again what an explicit Verify
  // already reported.
  FExpected.clear();
}

std::optional<TScriptedInteraction::TExpectation> TScriptedInteraction::Take(TKind kind, int subKind, const std::string& text,
                                                                             const std::string& caption,
                                                                             const std::string& what) {
  // A description of what was actually shown, used only in failure messages.
  TExpectation got{kind, subKind, text, caption, false, std::nullopt};
  if (FExpected.empty()) {
    ADD_FAILURE() << "unexpected " << got.Describe();
    return std::nullopt;
  }
  TExpectation next = FExpected.front();
  // The match is exact on kind, sub-kind, text and caption. On a mismatch the front entry stays
  // queued, so the next prompt is compared with it too, and Verify reports it at the end if it is
  // never met.
  if (next.Kind != kind || next.SubKind != subKind || next.Text != text || next.Caption != caption) {
    ADD_FAILURE() << what << ": expected " << next.Describe() << "\n  but got " << got.Describe();
    return std::nullopt;
  }
  FExpected.pop_front();
  return next;
}

void TScriptedInteraction::ShowMessage(TMessageKind kind, const std::string& text) {
  Take(TKind::Message, static_cast<int>(kind), text, {}, "message box");
}

bool TScriptedInteraction::Ask(TQuestionKind kind, const std::string& text) {
  auto e = Take(TKind::Question, static_cast<int>(kind), text, {}, "question");
  // An unexpected or mismatched question gets SafeAnswer for its kind.
  return e ? e->Answer : SafeAnswer(kind);
}

bool TScriptedInteraction::InputText(const std::string& caption, const std::string& prompt, std::string& value) {
  auto e = Take(TKind::Input, 0, prompt, caption, "input");
  // False both for a failed match and for a scripted Cancel (nullopt); value is left untouched in
  // both cases.
  if (!e || !e->Input) return false;
  value = *e->Input;
  return true;
}

void TScriptedInteraction::ProgressOpened(const TProgressState& state) {
  ProgressEvents.push_back("open");
  ProgressStates.push_back(state);
}

void TScriptedInteraction::ProgressChanged(const TProgressState& state) {
  ProgressEvents.push_back("change");
  ProgressStates.push_back(state);
  // The hook runs after the state is recorded, so a cancel it triggers already sees this change in
  // ProgressStates.
  if (OnProgressChanged) OnProgressChanged(state);
}

void TScriptedInteraction::ProgressClosed() { ProgressEvents.push_back("close"); }

} // namespace vornix::test
