/*
 * Checks the page's JSON member by member and copies it into a SaveDialogOptions that starts with
 * the defaults. Title, default path and filters are read in that order, and the first member of a
 * wrong type ends the reading with a refusal that names its place, such as `filters[0].name`.
 */
#include "host/save_dialog_options.hpp"

#include <fmt/format.h>

namespace nuvra {

namespace {

using Refusal = std::unexpected<std::string>;

Refusal refuse(std::string_view where, const json& v, std::string_view expected) {
  std::string at = where.empty() ? std::string() : fmt::format("`{}`: ", where);
  return Refusal(fmt::format("invalid args `options` for command `plugin:dialog|save`: {}invalid type: {}, expected {}",
                             at, describe_json_value(v), expected));
}

// Reads an optional string member: absent and null leave OUT as it is.
std::optional<Refusal> read_string(const json& o, std::string_view key, std::string_view where, std::string& out) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return refuse(where, *it, "a string");
  out = it->get<std::string>();
  return std::nullopt;
}

}  // namespace

std::expected<SaveDialogOptions, std::string> decode_save_dialog_options(const json& args) {
  const json* o = &args;
  // Without "options", or with it null, the arguments themselves are read as the options. On a
  // value that is not an object find gives end(), so it reaches the check below.
  if (auto it = args.find("options"); it != args.end() && !it->is_null()) o = &*it;
  if (!o->is_object()) return refuse("", *o, "a map");

  SaveDialogOptions out;
  if (auto r = read_string(*o, "title", "title", out.title)) return *r;
  std::string path;
  if (auto r = read_string(*o, "defaultPath", "defaultPath", path)) return *r;
  // read_string leaves the path empty both for an absent member and for "", so the member is
  // looked at again: "" is kept as a path, absent or null leaves none. contains must come first,
  // since [] on a const object needs the key to exist.
  if (o->contains("defaultPath") && (*o)["defaultPath"].is_string()) out.default_path = std::move(path);

  auto filters = o->find("filters");
  if (filters == o->end() || filters->is_null()) return out;
  if (!filters->is_array()) return refuse("filters", *filters, "a sequence");
  for (size_t i = 0; i < filters->size(); ++i) {
    const json& f = (*filters)[i];
    const std::string at = fmt::format("filters[{}]", i);
    if (!f.is_object()) return refuse(at, f, "a map");
    SaveDialogFilter filter;
    if (auto r = read_string(f, "name", at + ".name", filter.name)) return *r;
    auto exts = f.find("extensions");
    if (exts != f.end() && !exts->is_null()) {
      if (!exts->is_array()) return refuse(at + ".extensions", *exts, "a sequence");
      for (size_t j = 0; j < exts->size(); ++j) {
        const json& e = (*exts)[j];
        if (!e.is_string()) return refuse(fmt::format("{}.extensions[{}]", at, j), e, "a string");
        filter.extensions.push_back(e.get<std::string>());
      }
    }
    // A filter without a name or extensions is still added, with those parts empty.
    out.filters.push_back(std::move(filter));
  }
  return out;
}

}  // namespace nuvra
