// Opens the setup's skin in a real window, without the setup's logic: a quick look at the
// layout files and pictures while they are edited, and a small example of a window built
// on the kit.
//   vexmora-skin-preview [--rtl] [--banner] [--skin FOLDER]
// Without --skin the skin resource (ZIPRES 104) of this executable is used. "Customize
// Installation" opens the path panel, Browse opens the folder chooser, the close button
// asks before it closes, the dots pick a banner page dot.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ResourceBundle.h"
#include "platform/TextConvert.h"
#include "uikit/Container.h"
#include "uikit/Option.h"
#include "uikit/SkinArchive.h"
#include "uikit/WindowImplBase.h"
#include "uikit/gtk/GtkWindowHost.h"

namespace {

class PreviewWindow : public ui::WindowImplBase {
 public:
  PreviewWindow(bool rtl, bool banner) : m_rtl(rtl), m_banner(banner) {}

  std::wstring GetWindowClassName() const override { return L"SkinPreview"; }
  std::wstring GetSkinFile() override { return m_rtl ? L"duilib_rtl.xml" : L"duilib.xml"; }

  void InitWindow() override {
    SetIconResource(platform::kResIdIcon);
    if (auto* agree = FindControl<ui::CCheckBoxUI>(L"chk_agree")) {
      agree->SetCheck(true, false);
    }
    if (auto* edit = FindControl(L"edit_path")) {
      edit->SetText(L"/opt/");
    }
    if (m_banner) {
      FindControl<ui::CTabLayoutUI>(L"switch")->SelectItem(1);
      FindControl(L"buttonLayout")->SetVisible(true);
      for (int i = 3; i < 10; ++i) {
        FindControl(L"option_" + std::to_wstring(i))->SetVisible(false);
      }
    }
  }

  void Notify(ui::TNotifyUI& msg) override {
    const std::wstring& name = msg.pSender->GetName();
    if (msg.sType == ui::kNotifySelectChanged && name == L"chk_fold") {
      const bool open = FindControl<ui::CCheckBoxUI>(L"chk_fold")->GetCheck();
      FindControl(L"bottomLayout")->SetAttribute(L"visible", open ? L"true" : L"false");
      const ui::Size size = GetClientSize();
      ResizeClient({size.cx, size.cy + (open ? 75 : -75)});
    } else if (msg.sType == ui::kNotifyClick && name == L"btn_browse") {
      std::wstring folder;
      if (BrowseForFolder(L"Select a location to install the program", folder)) {
        FindControl(L"edit_path")->SetText(folder);
      }
    } else if (msg.sType == ui::kNotifyClick && name == L"btn_install") {
      FindControl<ui::CTabLayoutUI>(L"switch")->SelectItem(1);
    } else if (msg.sType == ui::kNotifyClick && name == L"btn_hide") {
      FindControl<ui::CTabLayoutUI>(L"switch")->SelectItem(0);
    }
    WindowImplBase::Notify(msg);
  }

  bool OnClose(std::uintptr_t) override {
    unsigned type = ui::MB_YESNO | ui::MB_ICONQUESTION;
    if (m_rtl) {
      type |= ui::MB_RTLREADING | ui::MB_RIGHT | ui::MB_SETFOREGROUND;
    }
    return MessageBox(L"Are you sure you want to quit?", L"Skin preview", type) == ui::IDYES;
  }

 private:
  bool m_rtl;
  bool m_banner;
};

}  // namespace

int main(int argc, char** argv) {
  bool rtl = false;
  bool banner = false;
  std::string skin;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rtl") == 0) {
      rtl = true;
    } else if (std::strcmp(argv[i], "--banner") == 0) {
      banner = true;
    } else if (std::strcmp(argv[i], "--skin") == 0 && i + 1 < argc) {
      skin = argv[++i];
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::printf("usage: %s [--rtl] [--banner] [--skin FOLDER]\n", argv[0]);
      return 0;
    } else {
      std::fprintf(stderr, "usage: %s [--rtl] [--banner] [--skin FOLDER]\n", argv[0]);
      return 2;
    }
  }
  if (!ui::GtkWindowHost::InitGtk()) {
    std::fprintf(stderr, "no display\n");
    return 1;
  }
  ui::GtkWindowHost host;
  PreviewWindow window(rtl, banner);
  if (!skin.empty()) {
    window.SetSkinArchive(ui::SkinArchive::FromFolder(skin));
  }
  if (!window.Create(host, L"Skin preview")) {
    std::fprintf(stderr, "cannot load the skin (see the log)\n");
    return 1;
  }
  window.CenterWindow();
  window.ShowModal();
  return 0;
}
