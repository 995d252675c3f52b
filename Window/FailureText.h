// The line a message box adds below its text to say why something failed, in the window's
// language: one text key per group of failure kinds.
#pragma once

#include <string>

#include "common/LanguageManager.h"
#include "download/failure_reason.h"

// The key of the reason's text ("STR_REASON_CONNECT"), or null when the kind has no text of
// its own (none, other).
const wchar_t* FailureTextKey(dl::failure_kind kind);

// The reason's text with "{n}" replaced by its status; empty when the kind has no text.
std::wstring FailureText(const LanguageManager& language, const dl::failure_reason& reason);
