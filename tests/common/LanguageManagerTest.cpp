/*
 * Runs LanguageManager against a temporary copy of the shipped language folder. Fixture copies the
 * three language files into a TempDir and can rewrite two of them. Make builds an Environment
 * whose callbacks read the fixture's fields each time they are called, then calls Init on the
 * folder. A test can therefore change languageId, is64, fontsCover or addressTable and call Make
 * again on the same fixture. The cases cover the choice of language and its direction, text lookup
 * and trimming, token substitution, product settings, the address table and its suffixes, and log
 * lines written from forked children.
 */
#include <gtest/gtest.h>

#include "common/LanguageManager.h"
#include "log/Log.h"
#include "platform/TextConvert.h"
#include "platform/UiLanguage.h"
#include "tests/support/TempDir.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// The source tree comes from a compile-time definition; the shipped files are read from there
// rather than from the test's folder.
const std::filesystem::path kSource = VEXMORA_SOURCE_DIR;

std::string Utf16(std::wstring_view text) {
  // The second argument is passed as true, and the resulting bytes are held in a std::string
  // because the file helpers take one.
  const auto bytes = platform::WideToUtf16Le(text, true);
  return std::string(bytes.begin(), bytes.end());
}

// Copies the bytes into the vector form that loadResource returns.
std::vector<std::uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

// A language folder and the world the manager reads, set up per test.
struct Fixture {
  TempDir dir;
  // 1033 is the default identifier, the one the English cases rely on.
  std::uint16_t languageId = 1033;
  bool is64 = true;
  bool fontsCover = true;
  // The raw shipped bytes of the address table; Make serves them as resource 107.
  std::string addressTable = ReadFileBytes(kSource / "resources/address.ini");

  Fixture() {
    // Copying all three files means each test starts from the shipped content and changes only
    // what it names.
    for (const char* name : {"productInfo.ini", "text.ini", "language.ini"}) {
      std::filesystem::copy_file(kSource / "language" / name, dir / name);
    }
  }
  // Prepends the section header, so a body lists only key lines. An empty body gives a PRODUCT
  // section with no keys.
  void Product(std::wstring_view body) {
    WriteFileBytes(dir / "productInfo.ini", Utf16(std::wstring(L"[PRODUCT]\r\n") + body.data()));
  }
  // Replaces the whole text file, so the body must bring its own section header.
  void Texts(std::wstring_view body) { WriteFileBytes(dir / "text.ini", Utf16(body)); }

  LanguageManager Make() {
    LanguageManager::Environment env;
    // Only id 107 answers. The resource name is ignored, and any other id gets an empty vector.
    // Clearing addressTable therefore makes the table empty.
    env.loadResource = [this](std::string_view, std::uint32_t id) {
      return id == 107 ? Bytes(addressTable) : std::vector<std::uint8_t>{};
    };
    // Each lambda captures this, so it reads the field's value at the moment the manager asks.
    env.uiLanguageId = [this] { return languageId; };
    env.isOs64Bit = [this] { return is64; };
    env.productServiceHost = [] { return std::wstring(L"www.vexmora.invalid"); };
    env.fontsCoverLanguage = [this](std::string_view) { return fontsCover; };
    LanguageManager manager(env);
    // The folder is passed as a wide path ending in a slash, with the file names appended to it.
    manager.Init(platform::Utf8ToWide(dir.str()) + L"/");
    return manager;
  }
};

// Hebrew, 1037, is missing from the shipped list and falls to English. German's install text is
// not pinned, so its case skips that check.
TEST(LanguageManager, ChoosesTheLanguageFromTheInterfaceLanguage) {
  struct Case {
    std::uint16_t id;
    const wchar_t* language;
    bool rtl;
    const wchar_t* install;
  } cases[] = {
      {1033, L"English", false, L"Install"},
      {1025, L"Arabic", true, L"\u062A\u062B\u0628\u064A\u062A"},
      {1031, L"German", false, nullptr},
      {1037, L"English", false, L"Install"},  // Hebrew is not in the shipped list
  };
  for (const auto& c : cases) {
    Fixture f;
    f.languageId = c.id;
    const auto m = f.Make();
    EXPECT_EQ(m.GetLanguage(), c.language) << c.id;
    EXPECT_EQ(m.IsRightToLeft(), c.rtl) << c.id;
    if (c.install) {
      EXPECT_EQ(m.GetText(L"STR_INSTALL"), c.install) << c.id;
    }
    // The licence address must carry lang= followed by the chosen language name.
    EXPECT_NE(m.GetLicenceUrl().find(std::wstring(L"lang=") + c.language), std::wstring::npos);
  }
}

// The user's locale as gettext reads it, through the shipped language list: a region the
// list does not name takes its language's row before English.
TEST(LanguageManager, RegionalLocalesTakeTheirLanguage) {
  // Each locale string is turned into an identifier first, so these cases test that mapping and
  // the row choice together.
  const std::pair<const char*, const wchar_t*> cases[] = {
      {"pt_BR.UTF-8", L"Portuguese"}, {"es_MX.UTF-8", L"Spanish"}, {"es_419", L"Spanish"},
      {"fr_CA.UTF-8", L"French"},     {"de_AT.UTF-8", L"German"},  {"zh_SG.UTF-8", L"Chinese"},
      {"zh_HK.UTF-8", L"ChineseTW"},  {"zh_MO", L"ChineseTW"},     {"en_GB.UTF-8", L"English"},
      {"nl_NL.UTF-8", L"English"},
  };
  for (const auto& [locale, language] : cases) {
    Fixture f;
    f.languageId = platform::LanguageIdFromLocale(locale);
    const auto m = f.Make();
    EXPECT_EQ(m.GetLanguage(), language) << locale;
    EXPECT_NE(m.GetLicenceUrl().find(std::wstring(L"lang=") + language), std::wstring::npos)
        << locale;
  }
}

// The language list is replaced with English and Hebrew only. text.ini has no Hebrew section, so
// the texts come out in English while the direction is right to left. The expected licence address
// keeps the query the table already gives and still gets pid=96 and lang=Hebrew appended.
TEST(LanguageManager, HebrewRowIsRightToLeftWithEnglishTextsAndCommonAddresses) {
  Fixture f;
  WriteFileBytes(f.dir / "language.ini", "[Language]\r\n1033=English\r\n1037=Hebrew\r\n");
  f.languageId = 1037;
  const auto m = f.Make();
  EXPECT_EQ(m.GetLanguage(), L"Hebrew");
  EXPECT_TRUE(m.IsRightToLeft());
  EXPECT_EQ(m.GetText(L"STR_HIDE"), L"Hide");
  EXPECT_EQ(m.GetLicenceUrl(),
            L"https://www.vexmora.invalid/producturl?key=license_agreement&lang=English&pid=96"
            L"&pid=96&lang=Hebrew");
}

// For every shipped language, each default key must resolve to non-empty text with no PRODUCT,
// BRAND or COLOR token left, and the licence text must keep its colour markup and the brand.
TEST(LanguageManager, EveryShippedLanguageIsCompleteAndSubstituted) {
  const std::pair<std::uint16_t, const wchar_t*> languages[] = {
      {1033, L"English"},    {2052, L"Chinese"}, {1028, L"ChineseTW"}, {1036, L"French"},
      {1031, L"German"},     {1040, L"Italian"}, {1041, L"Japanese"},  {3082, L"Spanish"},
      {2070, L"Portuguese"}, {1042, L"Korean"},  {1025, L"Arabic"},    {1054, L"Thai"},
      {1057, L"Indonesian"}, {1053, L"Swedish"}, {1049, L"Russian"}};
  for (const auto& [id, name] : languages) {
    Fixture f;
    f.languageId = id;
    const auto m = f.Make();
    ASSERT_EQ(m.GetLanguage(), name);
    int translated = 0;
    // DefaultTexts yields pairs of key and built-in English text, which serve as the list of keys
    // to check.
    for (const auto& [key, english] : LanguageManager::DefaultTexts()) {
      const std::wstring text = m.GetText(key);
      EXPECT_FALSE(text.empty()) << name << " " << platform::WideToUtf8(key);
      for (const wchar_t* token : {L"PRODUCT", L"BRAND", L"COLOR"}) {
        EXPECT_EQ(text.find(token), std::wstring::npos) << name << " " << platform::WideToUtf8(key);
      }
      // A text counts as translated when it differs from the built-in English.
      translated += (text != english) ? 1 : 0;
    }
    if (std::wstring_view(name) != L"English") {
      EXPECT_GE(translated, 14) << name;  // a section that failed to load reads as English
    }
    const std::wstring licence = m.GetText(L"STR_LISENCE");
    EXPECT_NE(licence.find(L"{c #9966FF}"), std::wstring::npos) << name;
    EXPECT_NE(licence.find(L"Vexmora"), std::wstring::npos) << name;
    EXPECT_NE(m.GetText(L"STR_MESSAGEBOX_TITLE").find(L"Vexmora Voxalune"), std::wstring::npos);
  }
}

// These are the values the shipped English section and the shipped defaults give.
TEST(LanguageManager, ShippedEnglishAndFallbacks) {
  Fixture f;
  auto m = f.Make();
  EXPECT_EQ(m.GetText(L"STR_LISENCE"),
            L"I've read and agreed to {c #9966FF}Vexmora License Agreement{/c}");
  EXPECT_EQ(m.GetText(L"STR_STORAGE"), L"Insuficient storage. Storage required:");  // trimmed
  // The no-break space between the two words is kept rather than turned into a plain space.
  EXPECT_EQ(m.GetText(L"STR_START"), L"Start\u00A0Now");
  EXPECT_EQ(m.GetText(L"STR_MESSAGEBOX_TITLE"), L"Vexmora Voxalune Setup");
  EXPECT_EQ(m.GetText(L"NO_SUCH_KEY"), L"");
  EXPECT_EQ(m.GetText(L"NO_SUCH_KEY"), L"");  // a miss inserts nothing
  EXPECT_EQ(m.GetDownloadRatio(), 90);
  EXPECT_EQ(m.GetReadFileTimeout(), 1500);

  // The same fixture is reused: each Make reads languageId afresh.
  f.languageId = 1031;  // German has no STR_MB: the built-in one stays
  EXPECT_EQ(f.Make().GetText(L"STR_MB"), L"MB");
  f.languageId = 1049;
  EXPECT_EQ(f.Make().GetText(L"STR_MB"), L"\u041C\u0411");
}

// Blanks on both sides of "=" are trimmed, so the key still matches and the value has no leading
// space.
TEST(LanguageManager, IndonesianBlanksAroundEqualsAreTrimmed) {
  Fixture f;
  f.Texts(L"[Indonesian]\r\nSTR_INSTALL = Install\r\nSTR_HIDE = Sembunyikan\r\n");
  f.languageId = 1057;
  const auto m = f.Make();
  EXPECT_EQ(m.GetText(L"STR_INSTALL"), L"Install");
  EXPECT_EQ(m.GetText(L"STR_HIDE"), L"Sembunyikan");
}

// PRODUCT, BRAND and COLOR are replaced inside words and only in that case. An inserted product
// name is not searched again for PRODUCT, but its BRAND and COLOR are then replaced, so PRODUCT is
// done first. An empty or missing brand becomes Vexmora. Without productInfo.ini, PRODUCT becomes
// empty.
TEST(LanguageManager, TokenSubstitution) {
  struct Case {
    const wchar_t* name;
    const wchar_t* product;  // productInfo.ini body
    const wchar_t* text;     // STR_X in [English]
    const wchar_t* expected;
  } cases[] = {
      {L"twice", L"STR_PRODUCT_NAME=Voxa\r\n", L"PRODUCT and PRODUCT", L"Voxa and Voxa"},
      {L"self-containing", L"STR_PRODUCT_NAME=PRODUCT X\r\n", L"[PRODUCT]", L"[PRODUCT X]"},
      {L"empty brand", L"STR_BRAND_NAME=\r\n", L"BRAND!", L"Vexmora!"},
      {L"missing brand", L"", L"BRAND", L"Vexmora"},
      {L"chained",
       L"STR_PRODUCT_NAME=My BRAND COLOR\r\nSTR_BRAND_NAME=Acme\r\n"
       L"STR_LISENCE_COLOR=#123456\r\n",
       L"PRODUCT", L"My Acme #123456"},
      {L"inside words", L"STR_PRODUCT_NAME=V\r\n", L"XPRODUCTY", L"XVY"},
      {L"case-sensitive", L"STR_PRODUCT_NAME=V\r\n", L"product", L"product"},
      {L"no product table", nullptr, L"PRODUCT Setup", L" Setup"},
  };
  for (const auto& c : cases) {
    Fixture f;
    if (c.product) {
      f.Product(c.product);
    } else {
      std::filesystem::remove(f.dir / "productInfo.ini");
    }
    // The text file then holds a single English section with the one key STR_X, read under the
    // default English identifier.
    f.Texts(std::wstring(L"[English]\r\nSTR_X=") + c.text + L"\r\n");
    EXPECT_EQ(f.Make().GetText(L"STR_X"), c.expected) << platform::WideToUtf8(c.name);
  }
}

// Run-as-admin is off only for the exact value 0: a missing, empty, 1 or 00 value leaves it on.
// Each non-empty folder name is followed by "/", an empty one is left out, and the exe path is the
// sub-folder followed by the exe name.
TEST(LanguageManager, ProductGetters) {
  struct RunAs {
    const wchar_t* body;
    bool admin;
  } runAs[] = {{L"", true},
               {L"STR_RUN_AS_ADMIN=\r\n", true},
               {L"STR_RUN_AS_ADMIN=1\r\n", true},
               {L"STR_RUN_AS_ADMIN=00\r\n", true},
               {L"STR_RUN_AS_ADMIN=0\r\n", false}};
  for (const auto& c : runAs) {
    Fixture f;
    f.Product(c.body);
    EXPECT_EQ(f.Make().IsRunAsAdmin(), c.admin) << platform::WideToUtf8(c.body);
  }
  struct Folders {
    const wchar_t* body;
    const wchar_t* sub;
    const wchar_t* exe;
  } folders[] = {
      {L"STR_DIR1_NAME=A\r\nSTR_DIR2_NAME=B\r\nSTR_EXE_NAME=p.exe\r\n", L"A/B/", L"A/B/p.exe"},
      {L"STR_DIR1_NAME=\r\nSTR_DIR2_NAME=B\r\nSTR_EXE_NAME=p.exe\r\n", L"B/", L"B/p.exe"},
      {L"STR_EXE_NAME=p.exe\r\n", L"", L"p.exe"},
  };
  for (const auto& c : folders) {
    Fixture f;
    f.Product(c.body);
    const auto m = f.Make();
    EXPECT_EQ(m.GetInstallSubFolder(), c.sub);
    EXPECT_EQ(m.GetProductExePath(), c.exe);
  }
  // The shipped product file gives these values.
  Fixture shipped;
  const auto m = shipped.Make();
  EXPECT_EQ(m.GetProductExePath(), L"Vexmora Voxalune/Voxalune.exe");
  EXPECT_EQ(m.GetExeName(), L"Voxalune.exe");
  EXPECT_EQ(m.GetGATitle(), L"Vexmora Voxalune");
  EXPECT_TRUE(m.IsRunAsAdmin());
}

// With the shipped table, only the install, licence and carousel addresses get pid and lang
// appended; the download address gets nothing. The shipped table has no redirect address and no
// mirrors.
TEST(LanguageManager, AddressTable) {
  Fixture f;
  f.languageId = 1049;
  auto m = f.Make();
  EXPECT_EQ(m.GetDownloadUrl(), L"https://download.vexmora.invalid/vexmora/voxalune_setup_x64.exe");
  EXPECT_EQ(m.GetInstallUrl(),
            L"https://www.vexmora.invalid/producturl?key=installed&pid=96&lang=Russian");
  EXPECT_EQ(m.GetDownloadUrlEx(), L"");
  EXPECT_TRUE(m.GetDownloadMirrors().empty());
  // SetDomain affects later getters and adds custom= only to addresses that contain "key=".
  m.SetDomain(L"com_zelto");
  EXPECT_EQ(m.GetLicenceUrl(),
            L"https://www.vexmora.invalid/producturl?key=license_agreement&pid=96&lang=Russian"
            L"&custom=com_zelto");
  EXPECT_EQ(m.GetDownloadUrl().find(L"custom"), std::wstring::npos);
  EXPECT_EQ(m.GetCarouselUrl(),
            L"https://www.vexmora.invalid/downloader/carousel?pid=96&lang=Russian");

  // Defaults, suffixes, empty overrides, the 32-bit address and the redirect address.
  f.addressTable = Utf16(
      L"; comment\r\n[CommonUrl]\r\nSTR_DOWN_URL = http://d/x86.exe\r\n"
      L"STR_DOWN_URL_X64=http://d/x64.exe\r\nSTR_INSTALL_URL=http://p/?key=installed\r\n"
      L"STR_LICENCE_URL=http://p/licence\r\nSTR_DOWN_URLEX=http://r/?key=down\r\n"
      L"STR_DOWN_MIRRORS= http://m1/x.exe \t http://m2/x.exe\r\n"
      L"[German]\r\nSTR_INSTALL_URL=\r\nSTR_DOWN_URL_X64=http://d/de64.exe\r\n"
      L"STR_DOWN_MIRRORS=http://m3/de.exe\r\n");
  // Mirrors are split on blanks and tabs with the blanks around each one trimmed, and they come
  // from the common section when the language names none.
  f.languageId = 1033;
  EXPECT_EQ(f.Make().GetDownloadMirrors(),
            (std::vector<std::wstring>{L"http://m1/x.exe", L"http://m2/x.exe"}));
  // On 32 bits German has no STR_DOWN_URL of its own, so the common x86 address is used. Its empty
  // STR_INSTALL_URL also falls back to the common value, which then gets German's pid, lang and
  // tag.
  f.languageId = 1031;
  f.is64 = false;
  m = f.Make();
  EXPECT_EQ(m.GetDownloadMirrors(), std::vector<std::wstring>{L"http://m3/de.exe"});
  m.SetDomain(L"tag");
  EXPECT_EQ(m.GetDownloadUrl(), L"http://d/x86.exe");
  EXPECT_EQ(m.GetInstallUrl(), L"http://p/?key=installed&pid=96&lang=German&custom=tag");
  EXPECT_EQ(m.GetLicenceUrl(), L"http://p/licence&pid=96&lang=German");  // no "key=": no tag
  EXPECT_EQ(m.GetDownloadUrlEx(), L"http://r/?key=down&pid=96&lang=German&custom=tag");
  f.is64 = true;
  // On 64 bits German's own x64 address replaces the common one.
  EXPECT_EQ(f.Make().GetDownloadUrl(), L"http://d/de64.exe");

  f.addressTable.clear();  // no resource: every address is empty
  m = f.Make();
  EXPECT_EQ(m.GetDownloadUrl(), L"");
  EXPECT_EQ(m.GetLicenceUrl(), L"");
}

// An empty address or an empty tag is returned unchanged. Otherwise "&custom=" and the tag are
// appended when "key=" appears anywhere in the address, even inside a longer word.
TEST(LanguageManager, AppendCustom) {
  struct Case {
    const wchar_t* address;
    const wchar_t* tag;
    const wchar_t* expected;
  } cases[] = {
      {L"", L"t", L""},
      {L"http://a/?key=x", L"", L"http://a/?key=x"},
      {L"http://a/?key=x", L"t", L"http://a/?key=x&custom=t"},
      {L"http://a/?monkey=x", L"t", L"http://a/?monkey=x&custom=t"},  // "key=" anywhere
      {L"http://a/?k=x", L"t", L"http://a/?k=x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LanguageManager::AppendCustom(c.address, c.tag), c.expected);
  }
}

TEST(LanguageManager, ParseIniTextSkipsEitherByteOrderMark) {
  // Fourteen bytes of UTF-16LE text: a section s holding key k with value v.
  const std::string body("[\0s\0]\0\n\0k\0=\0v\0", 14);
  // FF FE, FE FF and no mark must all parse alike, so the mark is skipped whichever way round it
  // is.
  for (const std::string& mark :
       {std::string("\xFF\xFE"), std::string("\xFE\xFF"), std::string()}) {
    const auto doc = LanguageManager::ParseIniText(Bytes(mark + body));
    EXPECT_EQ(doc.at(L"s").at(L"k"), L"v");
  }
}

// A table without a download address (a UTF-8 file taken as UTF-16, say) is named in the
// log once, in a forked child (the logger is process-wide).
TEST(LanguageManager, LogsATableWithoutADownloadAddress) {
  for (const bool withAddress : {false, true}) {
    Fixture f;
    if (!withAddress) {
      // These bytes would read as a download address in UTF-8, but taken as UTF-16 the table
      // yields none.
      f.addressTable = "[CommonUrl]\nSTR_DOWN_URL=https://h/a.exe\n";  // UTF-8: unreadable
    }
    const std::filesystem::path log = f.dir / "Log";
    // Fast death-test style forks the child directly, so InitLog and the manager's log line stay
    // in the child. The parent reads the file once the child has exited.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
          InitLog(L"test.log", platform::Utf8ToWide(log.string()));
          f.Make();
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::string text = ReadFileBytes(log / "test.log");
    EXPECT_EQ(
        text.find("names no download address (STR_DOWN_URL_X64) for English") != std::string::npos,
        !withAddress)
        << text;
  }
}

// Japanese on a machine whose fonts have no Japanese letters would be drawn as empty boxes:
// the setup speaks English instead and says why, as for a language it does not ship.
TEST(LanguageManager, FallsBackToEnglishWhereNoFontCoversTheLanguage) {
  // A language whose font tag no installed font covers falls to English with a logged reason. A
  // language not in the list logs its identifier instead.
  struct Case {
    std::uint16_t id;
    bool fontsCover;
    const char* language;
    const char* logged;
  } cases[] = {
      {1041, false, "English", "Language Japanese: no installed font covers ja; using English"},
      {1041, true, "Japanese", nullptr},
      {1037, true, "English", "Language 1037 is not shipped; using English"},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.languageId = c.id;
    f.fontsCover = c.fontsCover;
    const std::filesystem::path log = f.dir / "Log";
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
          InitLog(L"test.log", platform::Utf8ToWide(log.string()));
          std::exit(platform::WideToUtf8(f.Make().GetLanguage()) == c.language ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.id << " should give " << c.language;
    const std::string text = ReadFileBytes(log / "test.log");
    if (c.logged != nullptr) {
      EXPECT_NE(text.find(c.logged), std::string::npos) << text;
    } else {
      // When the language is kept, no "using English" line may appear at all.
      EXPECT_EQ(text.find("using English"), std::string::npos) << text;
    }
  }
}

}  // namespace
