#pragma once

#include <map>
#include <string>
#include <vector>

namespace vornix {

// One parameter of a measured motor test as its INI key and its control's
// range; a flag is 0 or 1.
struct TParamSpec {
  std::string Key;
  int Min = 0, Max = 0;
  bool Flag = false;
};
using TParamValues = std::map<std::string, int>;

// A parameter kept in a test's own struct, read and written through the
// table of its test.
template <class P> struct TParamField {
  TParamSpec Spec;
  int (*Get)(const P&);
  void (*Set)(P&, int);
};

template <class P> TParamValues ValuesOf(const std::vector<TParamField<P>>& fields, const P& params) {
  TParamValues values;
  for (const auto& f : fields) values[f.Spec.Key] = f.Get(params);
  return values;
}

template <class P> void ApplyValues(const std::vector<TParamField<P>>& fields, const TParamValues& values, P& params) {
  for (const auto& f : fields)
    if (auto v = values.find(f.Spec.Key); v != values.end()) f.Set(params, v->second);
}

template <class P> std::vector<TParamSpec> SpecsOf(const std::vector<TParamField<P>>& fields) {
  std::vector<TParamSpec> specs;
  for (const auto& f : fields) specs.push_back(f.Spec);
  return specs;
}

// A value as written in a set's file or on the command line: decimal
// digits with an optional sign (a flag also "true"/"false"), clamped into
// the range; false when it is not such a value.
bool ParseParamValue(const TParamSpec& spec, const std::string& text, int& value);

// The named parameter sets of one measured motor test, one INI section per
// set, kept in a file of the settings folder.
class TTestParamSets {
public:
  TTestParamSets(std::string fileName, std::vector<TParamSpec> specs);

  // A name that makes one INI section: not empty, no brackets, "=" or
  // control characters, no blanks around it.
  static bool ValidName(const std::string& name);

  std::vector<std::string> Names() const;
  bool Exists(const std::string& name) const;
  // Writes every key of the set; false (with the reason) when the name is
  // not valid or the file cannot be written.
  bool Store(const std::string& name, const TParamValues& values, std::string& error);
  // Sets the keys found with a valid value; the others keep what values
  // held. False when there is no such set.
  bool Restore(const std::string& name, TParamValues& values) const;
  bool Delete(const std::string& name, std::string& error);

private:
  std::string FFileName;
  std::vector<TParamSpec> FSpecs;
};

} // namespace vornix
