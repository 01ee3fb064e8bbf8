/*
 * Checks the combined MCU catalogue: its fixed layout, its lookups by identifier and by name,
 * short AVR name expansion, and the AVR rows against avr-libc's device headers. The catalogue has
 * one "Unknown" row, then AVR rows 1 to 110, then SiLabs rows 111 to 120, then from index 121 the
 * rows of Mcu32Table in their own order. The header check writes a small C file per part and
 * compiles it with avr-gcc to assembly. It then reads the header values back from the emitted data
 * bytes. At most two compilers run at once, and the results are compared only after all have
 * finished.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <sstream>

#include "base/text.h"
#include "core/mcu_catalogue.h"
#include "tests/support/temp_dir.h"

namespace vornix {
namespace {

// Throws on an unknown name, so a case fails with the name instead of indexing the catalogue with
// -1.
const TMCUInfo& Row(std::string_view name) {
  const int index = McuIndexByName(name);
  if (index < 0) throw std::runtime_error("no row " + std::string(name));
  return McuCatalogue()[static_cast<std::size_t>(index)];
}

TEST(McuCatalogue, HasItsSectionsInOrder) {
  const auto rows = McuCatalogue();
  ASSERT_EQ(rows.size(), 133u);
  EXPECT_EQ(rows[0].DeviceName, "Unknown");
  EXPECT_EQ(rows[0].ID, 0);
  EXPECT_EQ(rows[0].Flash + rows[0].EEPROM + rows[0].SRAM + rows[0].Page, 0);
  EXPECT_EQ(rows[1].DeviceName, "ATtiny13");
  EXPECT_EQ(rows[110].DeviceName, "ATmega2561");
  EXPECT_EQ(rows[111].DeviceName, "EFM8BB10F8G_x");
  EXPECT_EQ(rows[120].DeviceName, "C8051F863-GM/IM");
  // The 32-bit section must be Mcu32Table copied row by row, starting at the index the catalogue
  // reports.
  ASSERT_EQ(McuCatalogueFirst32Index(), 121u);
  for (std::size_t i = 0; i < Mcu32Table.size(); ++i) {
    EXPECT_EQ(rows[121 + i].DeviceName, Mcu32Table[i].DeviceName);
    EXPECT_EQ(rows[121 + i].ID, Mcu32Table[i].ID);
    EXPECT_EQ(rows[121 + i].Enc, Mcu32Table[i].Enc);
  }
  for (std::size_t i = 1; i < 121; ++i) {
    const auto& r = rows[i];
    EXPECT_EQ(r.Vornix32Manuf, _NO_MANUF) << r.DeviceName;
    EXPECT_EQ(r.SPSettingSectionFlashLast + r.Enc, 0) << r.DeviceName;
    EXPECT_GT(r.Flash, 0) << r.DeviceName;
    // Every AVR and SiLabs row holds a whole number of pages, e.g. ATmega328P: 32768 / 128 = 256
    // pages.
    EXPECT_EQ(r.Flash % r.Page, 0) << r.DeviceName;
    if (i >= 111) { // SiLabs
      EXPECT_EQ(r.Page, 512) << r.DeviceName;
      EXPECT_EQ(r.EEPROM, 0) << r.DeviceName;
      EXPECT_TRUE(r.SRAM == 256 || r.SRAM == 768) << r.DeviceName;
      EXPECT_TRUE(r.Flash >= 8192 && r.Flash <= 32768) << r.DeviceName;
    } else {
      // AVR identifiers carry 9 in their top nibble, e.g. 0x950F >> 12 = 9.
      EXPECT_EQ(r.ID >> 12, 9) << r.DeviceName;
    }
  }
  // Variants share an identifier; "ATmega48P" stands twice.
  EXPECT_EQ(rows[14].DeviceName, "ATmega48P");
  EXPECT_EQ(rows[15].DeviceName, "ATmega48P");
}

TEST(McuCatalogue, TellingRowsFollowTheDataSheets) {
  struct TCase {
    const char* Name;
    std::uint16_t Id;
    std::int32_t Flash, Page, SRAM, EEPROM;
  };
  const TCase cases[] = {
      {"ATtiny13", 0x9007, 1024, 32, 64, 64},         {"ATmega8", 0x9307, 8192, 64, 1024, 512},
      {"ATmega328P", 0x950F, 32768, 128, 2048, 1024}, {"ATmega2560", 0x9801, 262144, 256, 8192, 4096},
      {"ATmega406", 0x9507, 40960, 128, 2048, 512},   {"AT90CAN32", 0x9581, 32768, 256, 2048, 1024},
  };
  for (const auto& c : cases) {
    const TMCUInfo& r = Row(c.Name);
    EXPECT_EQ(r.ID, c.Id) << c.Name;
    EXPECT_EQ(r.Flash, c.Flash) << c.Name;
    EXPECT_EQ(r.Page, c.Page) << c.Name;
    EXPECT_EQ(r.SRAM, c.SRAM) << c.Name;
    EXPECT_EQ(r.EEPROM, c.EEPROM) << c.Name;
  }
}

// Rows may share an identifier, and the lookup returns the first row that matches: ATmega8 comes
// before ATmega8A, both 0x9307. Identifier 0 finds the "Unknown" row in the whole catalogue. The
// 32-bit lookup searches only its own section, so it gives -1 both for 0 and for an AVR
// identifier.
TEST(McuCatalogue, LooksUpByIdentifierFirstMatchWins) {
  const auto rows = McuCatalogue();
  const int m8 = McuIndexById(0x9307);
  ASSERT_GE(m8, 0);
  EXPECT_EQ(rows[static_cast<std::size_t>(m8)].DeviceName, "ATmega8");
  EXPECT_EQ(rows[static_cast<std::size_t>(m8) + 1].DeviceName, "ATmega8A");
  EXPECT_EQ(McuNameById(0x9307), "ATmega8");
  EXPECT_EQ(McuNameById(0x9584), "AT90PWM324");
  EXPECT_EQ(McuNameById(0x3306), "STM32F051x6");
  EXPECT_EQ(McuNameById(0x1234), "");
  EXPECT_EQ(McuIndexById(0x1234), -1);
  EXPECT_EQ(McuIndexById(0), 0); // the "Unknown" row
  EXPECT_EQ(McuIndexById(0x0D06), 132);
  EXPECT_EQ(Mcu32CatalogueIndexById(0x3306), 123);
  EXPECT_EQ(Mcu32CatalogueIndexById(0x9307), -1);
  EXPECT_EQ(Mcu32CatalogueIndexById(0), -1);
}

// AVR names give a 24-bit value with 0x1E above the identifier, e.g. 0x1E9307, while SiLabs and
// 32-bit names give the bare identifier. Names match regardless of case and accept the short "m"
// form. A trailing space, a bare "m", an unknown name and "Unknown" all give 0.
TEST(McuCatalogue, FindsIdentifiersByName) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"m8", 0x1E9307},
      {"ATmega8A", 0x1E9307},
      {"C8051F330", 0xF330},
      {"m328p", 0x1E950F},
      {"ATMEGA328P", 0x1E950F},
      {"atmega2560", 0x1E9801},
      {"ATtiny13A", 0x1E9007},
      {"ATmega3250P", 0x1E950E},
      {"EFM8BB2xF16G_x", 0xE8B2},
      {"STM32F051x6", 0x3306},
      {"mm32spin05", 0x3606},
      {"m", 0},
      {"", 0},
      {"ATmega9999", 0},
      {"m8 ", 0},
      {"Unknown", 0},
  };
  for (auto [name, id] : cases) EXPECT_EQ(McuIdByName(name), id) << name;
}

// Only "m" or "M" followed by a size is expanded to "ATmega" with its suffix upper-cased; every
// other input, including "" and "t85", comes back unchanged.
TEST(NormaliseAvrName, ExpandsOnlyShortMegaNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"m328p", "ATmega328P"}, {"M8", "ATmega8"},      {"m2560", "ATmega2560"},      {"m16u2", "ATmega16U2"}, {"m", "m"},
      {"mega8", "mega8"},      {"ATmega8", "ATmega8"}, {"MM32SPIN05", "MM32SPIN05"}, {"t85", "t85"},          {"", ""},
  };
  for (auto [in, out] : cases) EXPECT_EQ(NormaliseAvrName(in), out) << in;
}

// What avr-libc's device headers say about one part, as the AVR compiler
// reads them (many values are expressions spread over shared headers).
struct TAvrHeaderFacts {
  long Flash, EEPROM, SRAM, Page, Id;
};

// `dir` is joined to the file name by plain concatenation, so it must end in a separator. The
// fallback defines let parts without SPM_PAGESIZE, RAMSTART or signature bytes still compile; such
// a part reports page 0, RAMSTART 0x60 and identifier 0. The last array element is a marker: it is
// checked after decoding, so a misread or truncated array is rejected.
std::optional<TAvrHeaderFacts> ReadAvrHeaders(const std::string& dir, const std::string& mmcu) {
  const std::string src = dir + mmcu + ".c";
  test::WriteFileText(src, "#include <avr/io.h>\n"
                           "#ifndef SPM_PAGESIZE\n#define SPM_PAGESIZE 0\n#endif\n"
                           "#ifndef RAMSTART\n#define RAMSTART 0x60\n#endif\n"
                           "#ifndef SIGNATURE_0\n#define SIGNATURE_0 0x1E\n#define SIGNATURE_1 0\n#define SIGNATURE_2 0\n#endif\n"
                           "const unsigned long v[] = {FLASHEND, E2END, RAMEND, RAMSTART, SPM_PAGESIZE,\n"
                           "  SIGNATURE_0, SIGNATURE_1, SIGNATURE_2, 0x12345678UL};\n");
  // "-S -o -" sends the assembly to the pipe; the compiler's error messages are discarded, and
  // failure shows only as a non-zero exit status.
  const std::string command = "avr-gcc -mmcu=" + mmcu + " -S -o - " + src + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
  if (pclose(pipe) != 0) return std::nullopt;

  // The array comes out as bytes, least significant first.
  std::vector<std::uint8_t> bytes;
  std::istringstream lines(text);
  std::string line;
  bool inArray = false;
  while (std::getline(lines, line)) {
    // The data follows the line "v:". Each following line is ".byte n" or ".zero n", where ".zero"
    // stands for n zero bytes; the first line of any other shape ends the array.
    if (line == "v:") inArray = true;
    else if (inArray) {
      std::istringstream words(line);
      std::string directive;
      long value = 0;
      if (!(words >> directive >> value)) break;
      if (directive == ".byte") bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
      else if (directive == ".zero") bytes.insert(bytes.end(), static_cast<std::size_t>(value), 0);
      else break;
    }
  }
  // Nine 32-bit values, so exactly 36 bytes; anything else means the assembly was not read as
  // expected.
  if (bytes.size() != 9 * 4) return std::nullopt;
  long v[9];
  for (int i = 0; i < 9; ++i)
    v[i] = bytes[4 * i] | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 | static_cast<long>(bytes[4 * i + 3]) << 24;
  if (v[8] != 0x12345678 || v[5] != 0x1E) return std::nullopt;
  // Sizes are the end addresses plus one, e.g. FLASHEND 0x7FFF gives 32768. SRAM runs from
  // RAMSTART to RAMEND, e.g. 0x8FF - 0x100 + 1 = 2048. The identifier is SIGNATURE_1 and
  // SIGNATURE_2, e.g. 0x95 and 0x0F give 0x950F.
  return TAvrHeaderFacts{v[0] + 1, v[1] + 1, v[2] - v[3] + 1, v[4], v[6] << 8 | v[7]};
}

TEST(McuCatalogue, AvrRowsAgreeWithTheAvrLibcHeaders) {
  ASSERT_TRUE(std::filesystem::exists("/usr/lib/avr/include/avr/io.h")) << "avr-libc is missing (scripts/setup installs it)";
  // Rows whose part the headers know under another name; their own identifier
  // is the predecessor's, so only the sizes are compared.
  const std::pair<const char*, const char*> standIns[] = {
      {"AT90S8515comp", "atmega8515"},
      {"AT90S8535comp", "atmega8535"},
      {"ATmega161comp", "atmega161"},
      {"AT90PWM324", "atmega32m1"},
  };
  // One compile per AVR row: the catalogue index, the -mmcu name, and whether the identifier is
  // compared as well as the sizes.
  struct TJob {
    std::size_t Row;
    std::string Mmcu;
    bool CheckId;
  };
  std::vector<TJob> jobs;
  const auto rows = McuCatalogue();
  for (std::size_t i = 1; i < 111; ++i) {
    // By default the -mmcu name is the row's name in lower case.
    TJob job{i, LowerCase(rows[i].DeviceName), true};
    for (auto [name, mmcu] : standIns)
      if (rows[i].DeviceName == name) job = {i, mmcu, std::string_view(name) == "AT90PWM324"};
    // The second "ATmega3250P" row carries an identifier no header knows.
    if (rows[i].ID == 0x956E) job.CheckId = false;
    // The identifiers are the ones the catalogue has always matched reported
    // signatures against; for these parts avr-libc's header gives another one
    // (mostly the signature of the part without "P"). Any new disagreement fails.
    for (const char* name : {"ATmega165", "ATmega164P", "ATmega329P", "ATmega3290P", "ATmega325P", "ATmega3250P"})
      if (rows[i].DeviceName == name) job.CheckId = false;
    jobs.push_back(job);
  }

  test::TTempDir dir;
  std::vector<std::optional<TAvrHeaderFacts>> facts(jobs.size());
  // Two compilers at a time.
  for (std::size_t i = 0; i < jobs.size(); i += 2) {
    std::future<std::optional<TAvrHeaderFacts>> second;
    // The odd-numbered job runs on its own thread while this thread compiles the even one; get()
    // waits for it before the next pair starts.
    if (i + 1 < jobs.size()) second = std::async(std::launch::async, ReadAvrHeaders, dir.Path(), jobs[i + 1].Mmcu);
    facts[i] = ReadAvrHeaders(dir.Path(), jobs[i].Mmcu);
    if (second.valid()) facts[i + 1] = second.get();
  }
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    const TMCUInfo& r = rows[jobs[k].Row];
    const auto& f = facts[k];
    // A failed compile is reported with the -mmcu name it used, and its row is skipped rather than
    // stopping the loop.
    if (!f) {
      ADD_FAILURE() << r.DeviceName << ": avr-gcc -mmcu=" << jobs[k].Mmcu << " failed";
      continue;
    }
    EXPECT_EQ(r.Flash, f->Flash) << r.DeviceName;
    EXPECT_EQ(r.EEPROM, f->EEPROM) << r.DeviceName;
    EXPECT_EQ(r.SRAM, f->SRAM) << r.DeviceName;
    EXPECT_EQ(r.Page, f->Page) << r.DeviceName;
    // A header without signature bytes (ATmega8HVA) says nothing about the identifier.
    if (jobs[k].CheckId && f->Id != 0) {
      EXPECT_EQ(r.ID, f->Id) << r.DeviceName;
    }
  }
}

} // namespace
} // namespace vornix
