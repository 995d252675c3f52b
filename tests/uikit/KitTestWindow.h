// A window of the kit for tests: it records what reaches its hooks and loads the skin
// from the source tree (or, when asked, from the executable's skin resource).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "uikit/SkinArchive.h"
#include "uikit/WindowImplBase.h"

namespace kit_test {

struct Note {
  std::wstring type;
  std::wstring sender;
  bool operator==(const Note&) const = default;
};

class TestWindow : public ui::WindowImplBase {
 public:
  explicit TestWindow(std::wstring file, bool fromResource = false) : m_file(std::move(file)) {
    if (!fromResource) {
      SetSkinArchive(ui::SkinArchive::FromFolder(VEXMORA_SOURCE_DIR "/skin"));
    }
  }
  std::wstring GetWindowClassName() const override { return L"KitTestWindow"; }
  std::wstring GetSkinFile() override { return m_file; }
  void InitWindow() override { ++initCalls; }
  void Notify(ui::TNotifyUI& msg) override {
    notes.push_back({msg.sType, msg.pSender ? msg.pSender->GetName() : L""});
    if (onNotify) {
      onNotify(msg);
    }
    WindowImplBase::Notify(msg);
  }
  bool OnClose(std::uintptr_t wParam) override {
    closeRequests.push_back(wParam);
    return allowClose;
  }
  void OnDestroy() override { ++destroyCalls; }
  void OnTimer(std::uintptr_t id) override { ticks.push_back(id); }

  // Notifications of one type, as sender names.
  std::vector<std::wstring> Senders(const std::wstring& type) const {
    std::vector<std::wstring> out;
    for (const Note& n : notes) {
      if (n.type == type) {
        out.push_back(n.sender);
      }
    }
    return out;
  }

  std::vector<Note> notes;
  std::function<void(ui::TNotifyUI&)> onNotify;
  std::vector<std::uintptr_t> closeRequests;
  std::vector<std::uintptr_t> ticks;
  bool allowClose = true;
  int initCalls = 0;
  int destroyCalls = 0;

 private:
  std::wstring m_file;
};

// Where tests leave pictures for people to look at.
inline std::filesystem::path ArtefactDir() {
  std::filesystem::path dir = std::filesystem::path(VEXMORA_BINARY_DIR) / "artefacts" / "uikit";
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace kit_test
