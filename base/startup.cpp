/*
 * Sets up the process-wide folders at start and checks that the files the program needs exist in a
 * list of folders.
 */
#include "base/startup.h"

#include <cstdlib>
#include <filesystem>

#include "base/format.h"
#include "base/platform.h"
#include "base/product.h"

namespace vornix {

bool GlobalInitialisation(const std::string& homeOverride, std::string* error, bool createFolders) {
  // Called first so the platform facts are fixed before the folders are resolved.
  Platform();
  TFolderEnvironment env = FolderEnvironment();
  if (!homeOverride.empty()) env.HomeOverride = homeOverride;
  TAppFolders folders = ResolveAppFolders(ProgramFolder(), env);
  // Folders are published before any creation, so a caller passing createFolders false still gets
  // them.
  SetAppFolders(folders);
  if (!createFolders) return true;
  std::string failed;
  if (!CreateDataFolders(folders, &failed)) {
    if (error) *error = FormatMsg("Unable to create folder \"%s\"", failed);
    return false;
  }
  return true;
}

TMandatoryFilesCheck CheckMandatoryFiles(const std::vector<std::string>& folders) {
  TMandatoryFilesCheck check;
  // The loop stops at the first missing name, so at most one warning is produced.
  for (const char* name : {kFirmwareContainerName}) {
    if (FindInFolders(folders, name).empty()) {
      // Line breaks as the expanded messages have them; a folder's name is
      // not a message text, so it does not pass through the escapes.
      std::string warning = std::string("File ") + name + " does not exist.\r\n\r\nLooked in:";
      for (const std::string& folder : folders) warning += "\r\n" + folder;
      check.Warnings.push_back(warning);
      check.Ok = false;
      break;
    }
  }
  if (!check.Ok)
    check.Error =
        FormatMsg("One or more mandatory files do not exist.\\nPlease be sure to extract the whole archive before starting %s",
                  ProductName());
  return check;
}

} // namespace vornix
