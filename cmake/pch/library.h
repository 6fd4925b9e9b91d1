// Precompiled once per target (cmake/Ostrel.cmake, OSTREL_PCH): the heavy
// headers most of the project's translation units include. Only what every
// target can reach goes here; the script binding joins where Lua's headers
// are on the include path.
#include <boost/describe.hpp>
#include <boost/json.hpp>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/reflect/json.h"
#if __has_include(<lua.hpp>)
#include "lua/lua.h"
#endif
