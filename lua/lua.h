#pragma once
// The script binding in one include: the environment, marshalling and the
// registration of host classes.
#include "lua/bind.h"
#include "lua/lua_env.h"
#include "lua/lua_error.h"
#include "lua/lua_ref.h"
#include "lua/object.h"
#include "lua/stack.h"
