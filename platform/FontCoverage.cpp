/*
 * Asks fontconfig whether any installed font lists a language in its coverage. The tag is
 * normalized and put into a language set on a pattern, and the fonts matching that pattern are
 * counted. Each fontconfig object is held by a unique_ptr whose deleter calls that object's own
 * destroy function, so every early return frees them.
 */
#include "platform/FontCoverage.h"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <string>

namespace platform {

namespace {

// Takes the destroy function as a template value, so one deleter type serves every kind of
// fontconfig object.
template <auto Destroy>
struct FcDeleter {
  template <typename T>
  void operator()(T* p) const {
    Destroy(p);
  }
};

}  // namespace

bool FontsCoverLanguage(std::string_view tag) {
  if (tag.empty() || FcInit() == FcFalse) {
    return false;
  }
  const std::string text(tag);
  std::unique_ptr<FcChar8, FcDeleter<FcStrFree>> lang(
      FcLangNormalize(reinterpret_cast<const FcChar8*>(text.c_str())));
  if (!lang) {
    return false;
  }
  std::unique_ptr<FcLangSet, FcDeleter<FcLangSetDestroy>> wanted(FcLangSetCreate());
  std::unique_ptr<FcPattern, FcDeleter<FcPatternDestroy>> pattern(FcPatternCreate());
  std::unique_ptr<FcObjectSet, FcDeleter<FcObjectSetDestroy>> objects(
      FcObjectSetBuild(FC_FAMILY, nullptr));
  if (!wanted || !pattern || !objects || FcLangSetAdd(wanted.get(), lang.get()) == FcFalse ||
      FcPatternAddLangSet(pattern.get(), FC_LANG, wanted.get()) == FcFalse) {
    return false;
  }
  // A font matches when its language set contains the wanted language.
  std::unique_ptr<FcFontSet, FcDeleter<FcFontSetDestroy>> fonts(
      FcFontList(nullptr, pattern.get(), objects.get()));
  return fonts && fonts->nfont > 0;
}

}  // namespace platform
