#include "platform/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>

namespace nuvra::platform {

Result<std::vector<std::string>> list_font_families() {
  // Reloads only when a font folder or configuration file changed since the
  // last load, so a freshly installed font shows up on the next refresh.
  // (FcInitBringUptoDate would skip the check for 30 seconds after a load.)
  if (!FcConfigUptoDate(nullptr) && !FcInitReinitialize())
    return fail(AppError::io("fontconfig could not load its configuration"));

  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(FcObjectSetBuild(FC_FAMILY, nullptr),
                                                                      FcObjectSetDestroy);
  if (!pattern || !objects) return fail(AppError::io("fontconfig is out of memory"));
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> set(FcFontList(nullptr, pattern.get(), objects.get()),
                                                              FcFontSetDestroy);
  if (!set) return fail(AppError::io("fontconfig could not list the installed fonts"));

  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(set->nfont));
  for (int i = 0; i < set->nfont; ++i) {
    FcChar8* family = nullptr;
    // Index 0 is the font's own family; later values are localised or
    // style-specific aliases ("DejaVu Sans Condensed" beside "DejaVu Sans").
    if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
    std::string name(reinterpret_cast<const char*>(family));
    if (!name.empty()) names.push_back(std::move(name));
  }
  // std::string compares as unsigned bytes: upper case before lower case.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace nuvra::platform
