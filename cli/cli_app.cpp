/*
 * Holds the command table and the entry point that turns one argument list into an exit code.
 * RunCli parses the global options and runs RunParsed with an error stream that notes each line in
 * the JSON report; under --json it prints that report last, even after a parse failure. RunParsed
 * handles version and help, looks up the command by name, sets up signal handling for port-taking
 * runs, global initialisation, the console and the log session, calls the command, and maps known
 * exceptions to exit codes. The help text is built from the same table.
 */
#include "cli/cli_app.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <ostream>

#include "base/app_folders.h"
#include "base/interrupt.h"
#include "base/main_ini_file.h"
#include "base/product.h"
#include "base/silent_abort.h"
#include "base/startup.h"
#include "base/text.h"
#include "cli/cli_files.h"
#include "cli/commands.h"
#include "cli/console_interaction.h"
#include "cli/stop_signals.h"
#include "core/cipher_keys.h"
#include "firmware/firmware_hex_files.h"
#include "sim/sim_catalog.h"

namespace vornix::cli {

const std::vector<TCliCommand>& CliCommands() {
  // Entries fill the struct's fields in order, and omitted trailing fields keep their defaults, so
  // "update" creates folders and takes no port. music lists get and set as device sub-commands, so
  // those two runs take a port although the command itself does not.
  static const std::vector<TCliCommand> commands = {
      {"folders", "", "show the folders and the settings file in use", RunFoldersCommand, {}, {}, false},
      {"ports",
       "[--ble]",
       "list ports with friendly names, simulated ports, the HID linker, Bluetooth LE modules",
       RunPortsCommand,
       PortsCommandOptions,
       {},
       true,
       true},
      {"info",
       "",
       "connect, find the ESCs, print per slot: MCU, bootloader, firmware, layout, name, flash state",
       RunInfoCommand,
       {},
       {},
       true,
       true},
      {"read",
       "[--out FILE.ini|FILE.ixi]",
       "read settings; print them per ESC as a settings file holds them, or save the file",
       RunReadCommand,
       ReadCommandOptions,
       {},
       true,
       true},
      {"write",
       "--in FILE",
       "load a settings file into the selected ESCs with the usual merge rules, then write",
       RunWriteCommand,
       WriteCommandOptions,
       {},
       true,
       true},
      {"set",
       "KEY=VALUE ...",
       "change parameters (settings-file key names, decimal values) on the selected ESCs and write",
       RunSetCommand,
       {},
       SetCommandDetails,
       true,
       true},
      {"flash",
       "IMAGE.hex | --rev REV [--no-keep-settings]",
       "flash the selected ESCs, keeping their settings; REV: a revision (32.8) or latest of the firmware list",
       RunFlashCommand,
       FlashCommandOptions,
       {},
       true,
       true},
      {"verify",
       "IMAGE.hex | --rev REV",
       "verify the selected ESCs against an image or a revision of the firmware list",
       RunVerifyCommand,
       VerifyCommandOptions,
       {},
       true,
       true},
      {"motors",
       "status|stop|linearity|noise|alt [--set NAME] [--param KEY=VALUE ...] [--motor N | --motors LIST] [--csv FILE]",
       "motor state, a stop, and the measured motor tests through a flight controller (-i fc)",
       RunMotorsCommand,
       MotorsCommandOptions,
       {},
       true,
       true},
      {"rig",
       "flash|verify|write|set|read ... -p PORT -p PORT ... [--watch] [--port-timeout SECONDS]",
       "the same job on several interfaces at once, each port isolated; one report (-i once for all or once per port)",
       RunRigCommand,
       RigCommandOptions,
       {},
       true,
       true},
      {"sim", "KIND [options]", "serve a simulated device on a pseudo-terminal until SIGINT or SIGTERM", RunSimCommand,
       SimCommandOptions, SimCommandDetails, false, false, SimDeviceKindNames},
      {"avr",
       "info|flash|verify --protocol v1|v2 -p PORT [-b N] [--mcu NAME] [IMAGE] | boards | files|make --board B --kind "
       "4way|1wire [--file NAME] [-p PORT] [-b N]",
       "Arduino boards through their STK500 bootloaders; make them interfaces",
       RunAvrCommand,
       AvrCommandOptions,
       {},
       true,
       true},
      {"settings",
       "decode FILE",
       "decode a settings section or a flash image; print key=value lines or the decode error",
       RunSettingsCommand,
       {},
       {},
       false},
      {"music",
       "wav SCRIPT -o OUT.wav [options] | get | set SCRIPT [--length L --interval I | --off]",
       "synthesize a start-up tune (SCRIPT: a tune, or a file holding one or more); read or write the tunes of the "
       "selected ESCs",
       RunMusicCommand,
       MusicCommandOptions,
       {},
       false,
       false,
       {},
       {"get", "set"}},
      {"log",
       "show FILE.tlg | convert FILE.tlg -o OUT.rtf|OUT.txt",
       "read a saved message log",
       RunLogCommand,
       LogCommandOptions,
       {},
       false},
      {"hex",
       "info FILE.hex | bin FILE.hex -o OUT.bin",
       "describe an Intel HEX file / write its flat image",
       RunHexCommand,
       HexCommandOptions,
       {},
       false},
      {"firmware", "list", "the firmware images known (container, loose files)", RunFirmwareCommand, {}, {}, false},
      {"update", "check", "ask the server whether a newer release exists", RunUpdateCommand},
      {"completion", "bash", "print the bash completion script for vornix", RunCompletionCommand, {}, {}, false},
  };
  return commands;
}

namespace {

// Help lines are padded to this width, so every summary starts in the same column.
constexpr std::size_t kSummaryColumn = 34;

std::string CommandLine(const TCliCommand& c) {
  // Usage[0] tests for an empty usage, so a command without one gets no trailing space. "
  // folders" is padded to 34 characters, while the long motors usage overflows that width and its
  // summary moves to the next line, indented by 34.
  std::string head = std::string("  ") + c.Name + (c.Usage[0] ? std::string(" ") + c.Usage : "");
  // A long usage gets a line of its own, so the summaries stay in one column.
  if (head.size() < kSummaryColumn) head.resize(kSummaryColumn, ' ');
  else head += "\n" + std::string(kSummaryColumn, ' ');
  return head + c.Summary + "\n";
}

// Details come first, then the option rows, indented by 4 under the command line.
std::string CommandOptionsText(const TCliCommand& c) {
  std::string text = c.Details ? c.Details() : std::string();
  if (c.Options) text += OptionRowsHelp(c.Options(), 4);
  return text;
}

std::string SharedOptionsText() {
  // Exists only so the shared rows have fields to bind to.
  TCliOptions unused;
  return "\nOptions of every command:\n" + OptionRowsHelp(GlobalOptionRows(unused), 2) +
         "\nExit codes: 0 success, 1 the operation failed, 2 usage error, the run's own confirmation declined, or ended by "
         "SIGINT, SIGTERM or SIGHUP.\n";
}

} // namespace

std::string HelpText() {
  std::string text = "Usage: vornix [options] COMMAND [arguments]\n       vornix COMMAND --help\n\nCommands:\n";
  for (const auto& c : CliCommands()) text += CommandLine(c) + CommandOptionsText(c);
  return text + SharedOptionsText();
}

std::string CommandHelpText(const TCliCommand& command) {
  return std::string("Usage: vornix [options] ") + command.Name + (command.Usage[0] ? std::string(" ") + command.Usage : "") +
         "\n\n" + command.Summary + "\n" + CommandOptionsText(command) + SharedOptionsText();
}

namespace {

// The command line asked for --json; also when it could not be parsed.
bool JsonWanted(const std::vector<std::string>& args, const std::optional<TCliOptions>& options) {
  // After a successful parse the parsed flag decides; otherwise a literal "--json" anywhere in the
  // arguments does, so a parse error is still reported as a document.
  if (options) return options->Json;
  return std::find(args.begin(), args.end(), "--json") != args.end();
}

// One run; what it prints under --json goes into report. err notes each
// line as a failure of the run, rawErr takes what is no failure (the help,
// the log, the console's questions and progress).
int RunParsed(const std::optional<TCliOptions>& options, const std::string& parseError, std::ostream& out, std::ostream& err,
              std::ostream& rawErr, TJsonReport& report) {
  if (!options) {
    err << "vornix: " << parseError << "\n";
    return kExitUsage;
  }
  std::string error;
  // --version takes precedence over help and over any command.
  if (options->ShowVersion) {
    out << ProductName() << " " << ProductVersionText() << "\n";
    return kExitOk;
  }
  if (options->Command.empty()) {
    if (options->ShowHelp) {
      out << HelpText();
      return kExitOk;
    }
    // With no command and no --help, the help goes to rawErr, where it is not noted as a failure;
    // only the one-line complaint is noted.
    rawErr << HelpText();
    err << "vornix: no command given\n";
    return kExitUsage;
  }
  // "help" alone, or "help COMMAND" as "COMMAND --help".
  std::string name = options->Command;
  // Both "help flash" and "flash --help" end in the help of flash, while a bare "help" shows the
  // general help.
  const bool help = options->ShowHelp || name == "help";
  if (name == "help") {
    if (options->Args.empty()) {
      out << HelpText();
      return kExitOk;
    }
    name = options->Args[0];
  }
  const TCliCommand* command = nullptr;
  // The last entry with a matching name wins.
  for (const auto& c : CliCommands())
    if (name == c.Name) command = &c;
  if (!command) {
    err << "vornix: unknown command \"" << TerminalSafeText(name) << "\" (see vornix --help)\n";
    return kExitUsage;
  }
  if (help) {
    out << CommandHelpText(*command);
    return kExitOk;
  }
  // What a run opens for the process (the settings store, the firmware
  // list) goes with it, so the next in-process run with another home starts
  // afresh.
  struct TRunEnd {
    // Runs on every way out of RunParsed after this point, early returns and caught exceptions
    // included. Declared before the try, so it runs after the console, the log session and the
    // signal handlers are gone.
    ~TRunEnd() {
      CloseSettingsStore();
      FreeFirmwareHexFiles();
    }
  } runEnd;
  const auto& device = command->DeviceSubcommands;
  // A command with device sub-commands takes a port when its first argument is one of them: "music
  // get" does, "music wav" does not.
  const bool takesPort =
      command->TakesPort || (!options->Args.empty() && std::find(device.begin(), device.end(), options->Args[0]) != device.end());
  try {
    std::optional<TStopSignals> stopSignals;
    // stopSignals lives only inside the try block, so it is destroyed before any catch handler
    // runs.
    if (takesPort) stopSignals.emplace();
    // Folders are made for commands that ask for them and for every port-taking run; a failure of
    // either step goes to err and exits with the failure code.
    if (!GlobalInitialisation(options->Home, &error, command->CreatesFolders || takesPort) ||
        !LoadCipherKeySetting(AppFolders().SettingsFolder, &error)) {
      err << error << "\n";
      return kExitFailed;
    }
    // Simulated ports are registered only for runs that may open a port.
    if (takesPort) RegisterMissingSimPorts();
    // Questions are asked only where a person sits at the real terminal;
    // an embedding caller's streams (the tests) get the safe answers.
    const bool realStderr = &rawErr == &std::cerr;
    // The test compares addresses, so any stream other than std::cerr itself, even one writing to
    // the same place, counts as not the real terminal; options->Yes is passed on in both cases.
    TConsoleInteraction console(std::cin, rawErr, realStderr && ConsoleIsInteractive(), options->Yes,
                                realStderr && ProgressWanted());
    // Failures the console reports are noted in the report just like lines written to err.
    console.OnFailure = [&report](const std::string& text) { report.NoteError(text); };
    // The scope, log session and context are declared in this order, so they are torn down in
    // reverse once Run returns or throws.
    TUserInteractionScope interaction(console);
    TConsoleLogSession log(rawErr, &console, options->Verbosity);
    TCliContext context{*options, out, err, report, &console};
    return command->Run(context);
  } catch (const EInterrupted& e) {
    // The port was closed on the way here.
    rawErr << "vornix: " << e.what() << "\n";
    // The interruption is recorded as how the run ended and is printed on rawErr, so it does not
    // also appear as an error line.
    report.EndedBy(e.what());
    return kExitInterrupted;
  } catch (const EDeclined&) {
    // A declined confirmation maps to the usage code, like the explicit declines in the avr
    // commands.
    return kExitUsage;
  } catch (const ESilentAbort&) {
    // What went wrong was shown already.
    return kExitFailed;
  } catch (const std::exception& e) {
    // A fault no command foresaw still ends with a message and an exit code, not an abort.
    err << "vornix: " << options->Command << ": " << TerminalSafeText(e.what()) << "\n";
    return kExitFailed;
  }
}

} // namespace

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string parseError;
  const auto options = ParseCliOptions(args, parseError);
  const bool json = JsonWanted(args, options);
  TJsonReport report;
  int code;
  {
    // Two views of err: notes.Stream() notes each line as a failure, while the plain err passed as
    // rawErr does not; the block closes the notes stream before the report is written.
    TErrorNotes notes(err, report);
    code = RunParsed(options, parseError, out, notes.Stream(), err, report);
  }
  // One document, also for a run that failed before its command began.
  if (json) out << report.Text(code);
  return code;
}

} // namespace vornix::cli
