/*
 * Formats the product's version number and returns its name and title, aborting silently when
 * either is empty.
 */
#include "base/product.h"

#include "base/silent_abort.h"

namespace vornix {

std::string ProductVersionText(int version) {
  // Each decimal digit below the thousands is one field: 32812 gives 32, 8, 1 and 2.
  if (version <= 0) return {};
  return std::to_string(version / 1000) + "." + std::to_string((version % 1000) / 100) + "." +
         std::to_string((version % 100) / 10) + "." + std::to_string(version % 10);
}

std::string ProductName() {
  std::string name = kProductName;
  if (name.empty()) throw ESilentAbort("Product name wrong");
  return name;
}

std::string ProductVersionText() {
  std::string text = ProductVersionText(kProductVersion);
  if (text.empty()) throw ESilentAbort("Product version wrong");
  return text;
}

std::string ProductTitle() { return ProductName() + " " + ProductVersionText() + " "; }

} // namespace vornix
