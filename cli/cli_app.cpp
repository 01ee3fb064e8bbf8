#include "cli/cli_app.h"

#include <iostream>
#include <ostream>

#include "base/app_folders.h"
#include "base/product.h"
#include "base/silent_abort.h"
#include "base/startup.h"
#include "base/text.h"
#include "cli/commands.h"
#include "cli/console_interaction.h"
#include "core/cipher_keys.h"

namespace vornix::cli {

const std::vector<TCliCommand>& CliCommands() {
  static const std::vector<TCliCommand> commands = {
      {"folders", "", "show the folders and the settings file in use", RunFoldersCommand},
      {"ports", "[--ble]", "list ports with friendly names, simulated ports, the HID linker, Bluetooth LE modules",
       RunPortsCommand},
      {"sim",
       "KIND [--pace] [--delay MS] [--loss R] [--corrupt R] [--silent] [--seed N] [--for MS] [--mcu ID] [--rev N] "
       "[--wires 1|2] [--fault NAME] [--unplug-after N]\n"
       "      4way [--escs N] [--profile board|fc|ardu|single|old-protocol|old-interface] [--wires 1|2] [--mcu ID]\n"
       "           [--rev N] [--empty LIST] [--8bit LIST] [--fault NAME] [--fault-after N] [--fault-count N]\n"
       "      fc [--escs N] [--profile btfl|btfl-1.43|btfl-1.41|btfl-f7|inav|old|ardu] [--variant BTFL|INAV|CLFL|ARDU]\n"
       "         [--api X.Y] [--state normal|passthrough|cli|motors-running|armed] [--mcu ID] [--rev N]\n"
       "         [--fault bad-checksum|other-reply-first|error-reply|silence] [--fault-after N] [--fault-count N]",
       "serve a simulated device on a pseudo-terminal", RunSimCommand},
      {"avr", "info|flash|verify --protocol v1|v2 -p PORT [-b N] [--mcu NAME] [IMAGE]",
       "Arduino boards through their STK500 bootloaders", RunAvrCommand},
      {"settings", "decode FILE", "decode a settings section or a flash image; print key=value lines or the decode error",
       RunSettingsCommand},
      {"music", "wav SCRIPT -o OUT.wav [--length L --interval I]", "synthesize a start-up tune", RunMusicCommand},
      {"log", "show FILE.tlg | convert FILE.tlg -o OUT.rtf|OUT.txt", "read a saved message log", RunLogCommand},
      {"hex", "info FILE.hex | bin FILE.hex -o OUT.bin", "describe an Intel HEX file / write its flat image", RunHexCommand},
      {"firmware", "list", "the firmware images known (container, loose files)", RunFirmwareCommand},
      {"update", "check", "ask the server whether a newer release exists", RunUpdateCommand},
  };
  return commands;
}

std::string HelpText() {
  std::string text = "Usage: vornix [options] COMMAND [arguments]\n\nCommands:\n";
  for (const auto& c : CliCommands()) {
    std::string head = std::string("  ") + c.Name + (c.Usage[0] ? std::string(" ") + c.Usage : "");
    // A long usage gets a line of its own, so the summaries stay in one column.
    if (head.size() < 34) head.resize(34, ' ');
    else head += "\n" + std::string(34, ' ');
    text += head + c.Summary + "\n";
  }
  text += "\nOptions:\n"
          "  -i, --interface KIND              4way, usbcom or fc (default: the saved kind)\n"
          "  -p, --port PORT                   serial device, sim:fc, sim:4way, sim:esc, hid or ble:NAME\n"
          "  -b, --baud N                      baud rate\n"
          "  --esc LIST                        ESC slots: 1, 1,3, 2-4 or all\n"
          "  --json                            print one JSON document\n"
          "  -y, --yes                         answer confirmations with yes / OK / ignore\n"
          "  -v                                message log on stderr (repeat for more detail, up to -vvvv)\n"
          "  --home DIR                        base folder for settings and data (also VORNIX_HOME)\n"
          "  --version                         print the product and version\n"
          "  -h, --help                        this text\n"
          "\nExit codes: 0 success, 1 the operation failed, 2 usage error or declined.\n";
  return text;
}

int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string error;
  auto options = ParseCliOptions(args, error);
  if (!options) {
    err << "vornix: " << error << "\n";
    return kExitUsage;
  }
  if (options->ShowVersion) {
    out << ProductName() << " " << ProductVersionText() << "\n";
    return kExitOk;
  }
  if (options->ShowHelp || options->Command.empty() || options->Command == "help") {
    (options->Command.empty() && !options->ShowHelp ? err : out) << HelpText();
    return options->Command.empty() && !options->ShowHelp ? kExitUsage : kExitOk;
  }
  const TCliCommand* command = nullptr;
  for (const auto& c : CliCommands())
    if (options->Command == c.Name) command = &c;
  if (!command) {
    err << "vornix: unknown command \"" << options->Command << "\" (see vornix --help)\n";
    return kExitUsage;
  }
  try {
    if (!GlobalInitialisation(options->Home, &error) || !LoadCipherKeySetting(AppFolders().SettingsFolder, &error)) {
      err << error << "\n";
      return kExitFailed;
    }
    // Questions are asked only where a person sits at the real terminal;
    // an embedding caller's streams (the tests) get the safe answers.
    const bool realStderr = &err == &std::cerr;
    TConsoleInteraction console(std::cin, err, realStderr && ConsoleIsInteractive(), options->Yes,
                                realStderr && StderrIsTerminal());
    TUserInteractionScope interaction(console);
    TConsoleLogSession log(err, &console, options->Verbosity);
    TCliContext context{*options, out, err};
    return command->Run(context);
  } catch (const ESilentAbort&) {
    // The user was told already, or declined.
    return kExitUsage;
  } catch (const std::exception& e) {
    // A fault no command foresaw still ends with a message and an exit code, not an abort.
    err << "vornix: " << options->Command << ": " << TerminalSafeText(e.what()) << "\n";
    return kExitFailed;
  }
}

} // namespace vornix::cli
