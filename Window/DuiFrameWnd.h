// The setup window: the hub that owns the language tables and reaches every subsystem.
//
// This unit holds the one-time start-up of the process environment (work directory, log,
// language tables). The window itself is built on the UI kit.
#pragma once

#include <string>

#include "common/LanguageManager.h"

class CDuiFrameWnd {
 public:
  CDuiFrameWnd() = default;
  CDuiFrameWnd(const CDuiFrameWnd&) = delete;
  CDuiFrameWnd& operator=(const CDuiFrameWnd&) = delete;

  // Work directory, log, language tables. Only the first call acts; later calls return
  // at once. The flag belongs to the window object (a process has one window), so tests
  // that build several windows get each one initialised.
  void InitEnvironment();
  // Unpacks the language package (RCDATA 105) into the work directory's "language/",
  // overwriting edited copies.
  void LoadResZipFile();
  // STR_MESSAGEBOX_TITLE: the caption of the window and of every message box.
  std::wstring GetWindowTitle() const;

  const std::wstring& WorkDirectory() const { return m_strWorkDir; }
  const LanguageManager& Language() const { return m_LanguageManager; }

 protected:
  std::wstring m_strWorkDir;
  LanguageManager m_LanguageManager;

 private:
  bool m_bEnvironmentReady = false;
};
