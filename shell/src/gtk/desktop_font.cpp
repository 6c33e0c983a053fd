/*
 * Reads GTK's interface font setting, takes the family list out of it with Pango and asks
 * fontconfig which installed family matches. A step that yields nothing ends in nullopt, so
 * callers need a fallback. The small deleter types let unique_ptr release the C objects on those
 * early returns.
 */
#include "desktop_font.hpp"

#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>

#include <memory>

namespace shell {

namespace {

struct PatternFree {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

struct DescriptionFree {
  void operator()(PangoFontDescription* description) const { pango_font_description_free(description); }
};

struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};

}  // namespace

std::optional<std::string> desktop_ui_font_family() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return std::nullopt;
  gchar* raw_name = nullptr;
  g_object_get(settings, "gtk-font-name", &raw_name, nullptr);
  std::unique_ptr<gchar, GFree> name(raw_name);
  if (!name) return std::nullopt;
  std::unique_ptr<PangoFontDescription, DescriptionFree> description(pango_font_description_from_string(name.get()));
  // The family text belongs to description, so it is copied into list below while description is
  // alive.
  const char* families = description ? pango_font_description_get_family(description.get()) : nullptr;
  if (families == nullptr || *families == '\0') return std::nullopt;

  // The setting may list several families; fontconfig reads the same comma-separated form.
  Pattern pattern(FcPatternCreate());
  if (!pattern) return std::nullopt;
  std::string list(families);
  // "Noto Sans, Sans" gives "Noto Sans" and then "Sans"; a blank piece, as after a trailing comma,
  // is dropped.
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string family = list.substr(start, end - start);
    family.erase(0, family.find_first_not_of(' '));
    family.erase(family.find_last_not_of(' ') + 1);
    if (!family.empty()) FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    start = end + 1;
  }
  // Both substitutions have to come before FcFontMatch: they add the configured aliases and the
  // default values it matches on.
  if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return std::nullopt;
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
  FcChar8* matched = nullptr;
  if (!match || FcPatternGetString(match.get(), FC_FAMILY, 0, &matched) != FcResultMatch || matched == nullptr)
    return std::nullopt;
  // matched points into match, so the text is copied before the return frees that pattern.
  return std::string(reinterpret_cast<const char*>(matched));
}

}  // namespace shell
