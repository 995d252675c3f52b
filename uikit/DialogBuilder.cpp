/*
 * Turns a skin XML file from a SkinArchive into a tree of controls and pushes window settings and
 * fonts into the paint manager. Create makes a Builder that shares the caller's error string.
 * BuildFile loads and parses one file, reads a <Window> root through ReadWindow and then builds
 * its first control. BuildNode recurses over elements, creating controls through CreateControl,
 * applying attributes and expanding <Include> by calling BuildFile again one level deeper. A null
 * control with an empty error means a skipped element; any non-empty error aborts the whole build,
 * and the partly built subtree is freed as each unique_ptr unwinds.
 */
#include "uikit/DialogBuilder.h"

#include <pugixml.hpp>

#include <cstring>

#include "log/Log.h"
#include "platform/TextConvert.h"
#include "uikit/Button.h"
#include "uikit/Container.h"
#include "uikit/Edit.h"
#include "uikit/Label.h"
#include "uikit/Option.h"
#include "uikit/PaintManager.h"
#include "uikit/Progress.h"
#include "uikit/SkinArchive.h"

namespace ui {
namespace {

// Depth 0 is the file passed to Create, so include chains up to 8 files below it are accepted.
constexpr int kMaxIncludeDepth = 8;

std::wstring Wide(const char* s) {
  // pugixml hands out UTF-8, while controls take wide strings.
  return platform::Utf8ToWide(s);
}

class Builder {
 public:
  // Holds references only, so the skin, manager and error string must outlive the Builder.
  Builder(const SkinArchive& skin, CPaintManagerUI& manager, std::string& error)
      : m_skin(skin), m_manager(manager), m_error(error) {}

  bool Load(const std::wstring& file, pugi::xml_document& doc) {
    auto bytes = m_skin.Read(file);
    if (!bytes) {
      m_error = "skin file not found: " + platform::WideToUtf8(file);
      return false;
    }
    const pugi::xml_parse_result result =
        doc.load_buffer(bytes->data(), bytes->size(), pugi::parse_default, pugi::encoding_auto);
    if (!result) {
      m_error = "skin file " + platform::WideToUtf8(file) + ": " + result.description() +
                " at offset " + std::to_string(result.offset);
      return false;
    }
    return true;
  }

  // The root control of `file`. `depth` counts the includes that led here.
  std::unique_ptr<CControlUI> BuildFile(const std::wstring& file, int depth) {
    if (depth > kMaxIncludeDepth) {
      m_error = "skin includes nest too deep at " + platform::WideToUtf8(file);
      return nullptr;
    }
    pugi::xml_document doc;
    if (!Load(file, doc)) {
      return nullptr;
    }
    pugi::xml_node root = doc.document_element();
    if (std::strcmp(root.name(), "Window") == 0) {
      // Window attributes are applied only for the top-level file, so an included file's <Window>
      // cannot resize or restyle the window, though its fonts are still added.
      ReadWindow(root, depth == 0);
      for (pugi::xml_node child : root.children()) {
        if (child.type() != pugi::node_element || IsResourceTag(child.name())) {
          continue;
        }
        // The first element that builds becomes the root and its later siblings are not built; an
        // unknown tag gives null with no error and the loop moves on.
        auto control = BuildNode(child, depth);
        if (control || !m_error.empty()) {
          return control;
        }
      }
      m_error = "skin file " + platform::WideToUtf8(file) + " holds no control";
      return nullptr;
    }
    auto control = BuildNode(root, depth);
    // A non-Window root with an unknown tag is an error, since the file then yields nothing.
    if (!control && m_error.empty()) {
      m_error = "skin file " + platform::WideToUtf8(file) + " holds no control";
    }
    return control;
  }

 private:
  static bool IsResourceTag(const char* name) {
    return std::strcmp(name, "Font") == 0 || std::strcmp(name, "Image") == 0 ||
           std::strcmp(name, "Default") == 0;
  }

  void ReadWindow(pugi::xml_node window, bool topLevel) {
    if (topLevel) {
      for (pugi::xml_attribute a : window.attributes()) {
        const std::wstring value = Wide(a.value());
        if (std::strcmp(a.name(), "size") == 0) {
          m_manager.SetInitSize(ParseSize(value));
        } else if (std::strcmp(a.name(), "caption") == 0) {
          m_manager.SetCaptionRect(ParseRect(value));
        } else if (std::strcmp(a.name(), "sizebox") == 0) {
          m_manager.SetSizeBox(ParseRect(value));
        } else if (std::strcmp(a.name(), "focusring") == 0) {
          m_manager.SetFocusRingColor(ParseColor(value).value_or(Color{}));
        } else if (std::strcmp(a.name(), "defaultfontcolor") == 0) {
          if (auto c = ParseColor(value)) {
            m_manager.SetDefaultTextColor(*c);
          }
        }
      }
    }
    for (pugi::xml_node font : window.children("Font")) {
      FontSpec face;
      // Defaults for missing attributes: family Segoe UI, size 12, id -1.
      face.family = Wide(font.attribute("name").as_string("Segoe UI"));
      face.size = font.attribute("size").as_int(12);
      face.bold = ParseBool(Wide(font.attribute("bold").as_string()));
      face.italic = ParseBool(Wide(font.attribute("italic").as_string()));
      face.underline = ParseBool(Wide(font.attribute("underline").as_string()));
      const bool isDefault = ParseBool(Wide(font.attribute("default").as_string()));
      m_manager.AddFont(font.attribute("id").as_int(-1), face, isDefault);
    }
  }

  // Null when the node is skipped (unknown tag) or on an error (m_error set).
  std::unique_ptr<CControlUI> BuildNode(pugi::xml_node node, int depth) {
    auto control = CDialogBuilder::CreateControl(node.name());
    if (!control) {
      LOG_INFO("ui: unknown skin element <%s> skipped", node.name());
      return nullptr;
    }
    for (pugi::xml_attribute a : node.attributes()) {
      // Attributes apply in document order, so a pos after width resets the fixed width that width
      // set.
      control->SetAttribute(Wide(a.name()), Wide(a.value()));
    }
    // Only CContainerUI and its subclasses accept children.
    auto* container = dynamic_cast<CContainerUI*>(control.get());
    for (pugi::xml_node child : node.children()) {
      if (child.type() != pugi::node_element) {
        continue;
      }
      if (container == nullptr) {
        // Children of a non-container, <Include> among them, are logged and dropped.
        LOG_INFO("ui: <%s> inside <%s> ignored: not a container", child.name(), node.name());
        continue;
      }
      if (std::strcmp(child.name(), "Include") == 0) {
        const std::wstring source = Wide(child.attribute("source").as_string());
        // A missing or non-positive count gives one copy; each copy rereads and reparses the file
        // into independent controls.
        const int count = std::max(1, child.attribute("count").as_int(1));
        for (int i = 0; i < count; ++i) {
          // Only includes raise the depth; ordinary nesting keeps it, because it cannot loop back
          // to a file.
          auto included = BuildFile(source, depth + 1);
          if (!included) {
            return nullptr;
          }
          container->Add(std::move(included));
        }
        continue;
      }
      auto built = BuildNode(child, depth);
      if (built) {
        container->Add(std::move(built));
      } else if (!m_error.empty()) {
        return nullptr;
      }
    }
    return control;
  }

  const SkinArchive& m_skin;
  CPaintManagerUI& m_manager;
  std::string& m_error;
};

}  // namespace

// Tags match exactly and case-sensitively; a control type missing from this list cannot appear in
// a skin.
std::unique_ptr<CControlUI> CDialogBuilder::CreateControl(std::string_view tag) {
  if (tag == "Control") {
    return std::make_unique<CControlUI>();
  }
  if (tag == "Container") {
    return std::make_unique<CContainerUI>();
  }
  if (tag == "VerticalLayout") {
    return std::make_unique<CVerticalLayoutUI>();
  }
  if (tag == "HorizontalLayout") {
    return std::make_unique<CHorizontalLayoutUI>();
  }
  if (tag == "TabLayout") {
    return std::make_unique<CTabLayoutUI>();
  }
  if (tag == "Label") {
    return std::make_unique<CLabelUI>();
  }
  if (tag == "Text") {
    return std::make_unique<CTextUI>();
  }
  if (tag == "Button") {
    return std::make_unique<CButtonUI>();
  }
  if (tag == "Option") {
    return std::make_unique<COptionUI>();
  }
  if (tag == "CheckBox") {
    return std::make_unique<CCheckBoxUI>();
  }
  if (tag == "Edit") {
    return std::make_unique<CEditUI>();
  }
  if (tag == "Progress") {
    return std::make_unique<CProgressUI>();
  }
  return nullptr;
}

std::unique_ptr<CControlUI> CDialogBuilder::Create(const SkinArchive& skin,
                                                   const std::wstring& file,
                                                   CPaintManagerUI& manager, std::string& error) {
  error.clear();
  Builder builder(skin, manager, error);
  auto root = builder.BuildFile(file, 0);
  // Any recorded error yields null, whatever BuildFile returned.
  if (!error.empty()) {
    return nullptr;
  }
  return root;
}

}  // namespace ui
