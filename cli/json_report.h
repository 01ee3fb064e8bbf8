#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <streambuf>
#include <string>

namespace vornix::cli {

// The one document a run with --json prints, whatever becomes of the run.
// The command puts its fields in; the failures are noted as they are told.
// The run prints it once at its end: a failed run's with "ok": false and
// "error", and with what the command had learnt by then.
class TJsonReport {
public:
  // Fields of the command's document, over those put before.
  void Put(const nlohmann::json& fields);
  // A field only a failed run's document gets, unless the command put it.
  void Learn(const std::string& key, nlohmann::json value);
  // A failure, in the words it was told in.
  void NoteError(const std::string& text);
  // What ended the run (a signal) is its whole error, whatever was noted.
  void EndedBy(const std::string& reason) { FErrors = reason; }
  // The document of a run that ended with exitCode, with its line end;
  // empty when a successful run put nothing in (it printed text).
  std::string Text(int exitCode) const;

private:
  nlohmann::json FDoc = nlohmann::json::object();
  nlohmann::json FLearnt = nlohmann::json::object();
  std::string FErrors;
};

// What a command writes on stderr goes on there, and each line of it is
// also a failure noted in the report (only a failed run shows them).
class TErrorNotes final : public std::streambuf {
public:
  TErrorNotes(std::ostream& target, TJsonReport& report) : FTarget(*target.rdbuf()), FReport(report), FStream(this) {}
  ~TErrorNotes() override;
  TErrorNotes(const TErrorNotes&) = delete;
  TErrorNotes& operator=(const TErrorNotes&) = delete;
  std::ostream& Stream() { return FStream; }

protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

private:
  void Take(const char* s, std::streamsize n);

  std::streambuf& FTarget;
  TJsonReport& FReport;
  std::string FLine;
  std::ostream FStream;
};

} // namespace vornix::cli
