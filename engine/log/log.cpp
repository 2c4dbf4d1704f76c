/*
 * Writes log messages to stderr: the levelled calls share Write and its on/off flag, while Fault
 * goes through UserError and so bypasses that flag.
 */
#include "engine/log/log.h"

#include <cstdio>
#include <string>

namespace engine::Log {
namespace {
bool g_enabled = true;

void Write(const char* level, std::string_view message) {
    if (!g_enabled) return;
    // A string_view need not be null-terminated, so the precision bounds the read; an embedded
    // null still ends the text early.
    std::fprintf(stderr, "[%s] %.*s\n", level, static_cast<int>(message.size()), message.data());
}
}  // namespace

void SetEnabled(bool enabled) { g_enabled = enabled; }
bool Enabled() { return g_enabled; }
void Info(std::string_view message) { Write("info", message); }
void Warning(std::string_view message) { Write("warning", message); }
void Error(std::string_view message) { Write("error", message); }
void UserError(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
}
void Fault(std::string_view message) { UserError("[fault] " + std::string(message)); }

}  // namespace engine::Log
