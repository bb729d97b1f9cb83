#pragma once

// Internal to ui_standin: the scripted-answer queue and the record shared by
// Dialog.cpp and Script.cpp. Callers hold the dialog mutex.

#include "ui/Dialog.h"
#include "ui/Script.h"

#include <optional>
#include <string>
#include <vector>

namespace ui::detail {

// True in-process scripted mode or with GLARVEX_UI_SCRIPT set.
bool Scripted();
// Takes the next answer from the in-process queue or the answer file.
std::optional<script::Answer> NextScriptedAnswer();

int ResolveDialogAnswer(const DialogRequest& request, const script::Answer& answer);
std::optional<std::vector<std::string>> ResolveOpenAnswer(const script::Answer& answer);

void RecordDialog(const DialogRequest& request, int chosen);
void RecordOpenFile(const OpenFileRequest& request,
                    const std::optional<std::vector<std::string>>& chosen);
// A window and what happened to it: the files dragged onto it, or nothing
// when it was closed.
void RecordWindow(const std::string& title, const std::string& text,
                  const std::optional<std::vector<std::string>>& dragged);

} // namespace ui::detail
