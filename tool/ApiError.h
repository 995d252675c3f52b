// The error reporter for failed platform calls.
#pragma once

#include <string>

// Where an error text comes from: the message table of a module of the platform. The port
// has one, that of the platform HTTP layer.
using ErrorTextSource = std::string (*)(int code);

// Writes one log line: "[Thread][<id>] [<context>]call <api> fail <code>, <text>" or, with
// a null context, "[Thread][<id>] call <api> fail <code>, <text>". The text is looked up in
// `source` (a null source or an unknown code leaves it empty).
void ShowApiError(const char* api, int code, ErrorTextSource source, const char* context);
