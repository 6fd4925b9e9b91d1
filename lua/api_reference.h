#pragma once
// The reference of everything scripts can reach, written from the
// registrations themselves: Markdown for people, Lua Language Server
// annotations for editors.
#include <string>
#include <vector>

namespace ostrel::lua {

enum class ApiFormat { Markdown, LuaLs };

// Runs every registration first.
std::string ApiReference(ApiFormat format);
// What the reference cannot say: members whose types are unknown (a
// parameter or result of a class nobody exposed).
std::vector<std::string> ApiProblems();

}  // namespace ostrel::lua
