#pragma once
// The engine's logger. The game's start-up switches it off; messages a user must see
// (damaged save data, a missing font) go through UserError, which is never switched off.
#include <string_view>

namespace engine::Log {

void SetEnabled(bool enabled);
bool Enabled();
void Info(std::string_view message);
void Warning(std::string_view message);
void Error(std::string_view message);
// Always written to stderr as one line, whatever SetEnabled says.
void UserError(std::string_view message);
// A fault in the program or its data that must not pass unseen: like UserError, marked.
void Fault(std::string_view message);

}  // namespace engine::Log
